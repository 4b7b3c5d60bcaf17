#include "journal_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "environment.h"

namespace vardelo_host {
namespace {

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::uintmax_t file_size_or_zero(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_of(path), error);
  return error ? 0 : size;
}

std::vector<JournalLine> JournalTail::new_lines() {
  std::vector<JournalLine> lines;
  if (!active_) return lines;
  std::ifstream file(path_of(path_), std::ios::binary);
  if (!file) return lines;
  file.seekg(static_cast<std::streamoff>(offset_));
  std::string added((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  offset_ += added.size();
  partial_ += added;
  std::size_t start = 0;
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
    if (auto line = parse_journal_line(std::string_view(partial_).substr(start, end - start))) {
      lines.push_back(std::move(*line));
    }
    start = end + 1;
  }
  partial_.erase(0, start);
  return lines;
}

DriverJournal::DriverJournal() {
  const auto named = environment_value(journal_variable.data());
  if (named && !named->empty()) {
    tail_ = JournalTail(*named, file_size_or_zero(*named));
    return;
  }
  const auto own = create_private_temporary_file();
  if (!own || !set_environment_value(journal_variable.data(), *own)) return;
  own_file_ = *own;
  tail_ = JournalTail(own_file_, 0);
}

DriverJournal::~DriverJournal() {
  if (own_file_.empty()) return;
  std::error_code error;
  std::filesystem::remove(path_of(own_file_), error);
}

}  // namespace vardelo_host
