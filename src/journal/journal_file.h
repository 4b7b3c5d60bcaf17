// What the journal needs from the platform (journal_file_win.cpp,
// journal_file_posix.cpp).
#pragma once

#include <string>
#include <string_view>

#include "journal/journal_lines.h"

namespace vardelo::journal {

// Opens the file VARDELO_JOURNAL names for appending, without ever waiting:
// only a regular file (or a new one) is taken, never a folder, a FIFO or a
// device, whose open or writes could hold the host. False when the
// variable is unset or empty, or the file is refused or cannot be opened.
bool open_journal_file();
void close_journal_file();

// Appends a whole line, line end included, in one write that never waits,
// so that lines of several hosts on one journal never mix.
void append_journal_line(std::string_view line);

// "\r\n" on Windows, where Notepad reads the journal; "\n" elsewhere.
std::string_view line_end();

// The local time, to the millisecond.
local_time local_time_now();

// This process's identifier.
unsigned long process_id();

// The library's own file and the host's program, UTF-8; "?" when unknown.
std::string library_file_path();
std::string host_program_path();

}  // namespace vardelo::journal
