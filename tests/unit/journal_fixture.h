// A diagnostics journal written to a file of the test's own, for the time of
// one test: the variable VARDELO_JOURNAL set, the journal opened, and the
// lines read back without their timestamps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace vardelo_test {

inline void set_journal_variable(const char* value) {
#ifdef _WIN32
    // Also the process environment block, where the library looks.
    _putenv_s("VARDELO_JOURNAL", value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv("VARDELO_JOURNAL", value, 1);
    } else {
        unsetenv("VARDELO_JOURNAL");
    }
#endif
}

class journal_file {
  public:
    explicit journal_file(std::string path) : path_(std::move(path)) {
        std::remove(path_.c_str());
        set_journal_variable(path_.c_str());
        vardelo::journal::open();
    }
    ~journal_file() {
        vardelo::journal::close();
        set_journal_variable(nullptr);
        std::remove(path_.c_str());
    }
    journal_file(const journal_file&) = delete;
    journal_file& operator=(const journal_file&) = delete;

    // Every line as written, timestamp included, less its line end.
    std::vector<std::string> raw_lines() const {
        std::ifstream file(path_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows line end
            lines.push_back(line);
        }
        return lines;
    }
    // "category : message", the timestamp (the first 24 characters) left out.
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : raw_lines()) lines.push_back(line.size() > 24 ? line.substr(24) : line);
        return lines;
    }
    // Whether a line starts with the text (after its timestamp).
    bool has_line_starting(const std::string& start) const {
        for (const std::string& line : lines()) {
            if (line.compare(0, start.size(), start) == 0) return true;
        }
        return false;
    }
    const std::string& path() const { return path_; }
    // The file's bytes as they are, line ends included.
    std::string bytes() const {
        std::ifstream file(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};

}  // namespace vardelo_test
