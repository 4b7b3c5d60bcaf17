/*
 * Follows the driver's journal by remembering how far it has been read. The constructor takes a
 * journal already named in the environment and skips what it holds, or else makes a temporary one
 * and names it there. The destructor removes only a file made here.
 */
#include "journal_file.h"

#include "environment.h"
#include "file_access.h"

namespace vardelo_host {

std::uintmax_t file_size_or_zero(const std::string& path) { return regular_file_size(path).value_or(0); }

std::vector<JournalLine> JournalTail::new_lines() {
  std::vector<JournalLine> lines;
  if (!active_) return lines;
  const auto added = file_content_from(path_, offset_);
  if (!added) return lines;
  offset_ += added->size();
  partial_ += *added;
  std::size_t start = 0;
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
    if (auto line = parse_journal_line(std::string_view(partial_).substr(start, end - start))) {
      lines.push_back(std::move(*line));
    }
    start = end + 1;
  }
  // An unfinished line waits for the next call: after "a\nbc", start is 2 and "bc" stays until its
  // newline comes.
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
  if (!own_file_.empty()) remove_file(own_file_);
}

}  // namespace vardelo_host
