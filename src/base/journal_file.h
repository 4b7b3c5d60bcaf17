// What the journal needs from the platform (journal_file_win.cpp,
// journal_file_posix.cpp).
#pragma once

#include <cstdio>

namespace vardelo::journal {

// The file VARDELO_JOURNAL names, opened for appending in binary mode;
// nullptr when the variable is unset or empty or the file cannot be opened.
std::FILE* open_journal_file();

// The local time, to the millisecond.
struct local_time {
    int year, month, day, hour, minute, second, millisecond;
};
local_time local_time_now();

// This process's identifier.
unsigned long process_id();

}  // namespace vardelo::journal
