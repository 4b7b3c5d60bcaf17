// What the journal needs from the platform (journal_file_win.cpp,
// journal_file_posix.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace vardelo::journal {

// The file VARDELO_JOURNAL names, opened for appending in binary mode;
// nullptr when the variable is unset or empty or the file cannot be opened.
std::FILE* open_journal_file();

// "AAAA-MM-JJ HH:MM:SS.mmm", local time.
std::string local_timestamp();

// This process's identifier.
unsigned long process_id();

}  // namespace vardelo::journal
