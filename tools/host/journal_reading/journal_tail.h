// The file the driver writes its journal to, on the tool's side: chosen
// before the first call of any export (the driver looks at VARDELO_JOURNAL
// when it loads), read as it grows, and removed at the end when it was the
// tool's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal_reading/journal_reader.h"

namespace vardelo_host {

// Reads the complete lines appended to a file after a given point; a line
// still being written is kept for the next call.
class journal_tail final : public journal_source {
  public:
    journal_tail() = default;  // no file: no lines
    journal_tail(std::string path, std::uintmax_t start) : path_(std::move(path)), offset_(start), active_(true) {}
    std::vector<journal_line> new_lines() override;

  private:
    std::string path_;
    std::uintmax_t offset_ = 0;
    bool active_ = false;
    std::string partial_;
};

// The user's journal when --journal or VARDELO_JOURNAL names a file (the
// option set in VARDELO_JOURNAL for the driver), read from its end as it
// is now; otherwise, or when the named file cannot be written, a private
// temporary file, named in VARDELO_JOURNAL for the driver and removed when
// this object goes.
class driver_journal {
  public:
    explicit driver_journal(const std::optional<std::string>& named_by_option = std::nullopt);
    ~driver_journal();
    driver_journal(const driver_journal&) = delete;
    driver_journal& operator=(const driver_journal&) = delete;

    journal_source& source() { return tail_; }
    // Why the journal the user named is not the one kept; empty when it is.
    const std::string& refusal() const { return refusal_; }

  private:
    std::string own_file_;  // empty when the file is the user's
    std::string refusal_;
    journal_tail tail_;
};

// Why the driver could not keep its journal in this file (a folder that
// does not exist, a FIFO, no right to write); empty when it can. Only a
// regular file is ever opened, so that nothing here can wait.
std::string journal_file_problem(const std::string& path);

// The size of the file, 0 when it does not exist.
std::uintmax_t file_size_or_zero(const std::string& path);

}  // namespace vardelo_host
