// The diagnostics journal: off unless the variable VARDELO_JOURNAL names a
// file when the library loads. Then every event of interest (the probe, the
// question and its answer, the port opened, each exchange, each refusal) is
// appended to it as one line of UTF-8 French:
//     2026-12-22 09:15:02.417 échange : voie 0, commande « A » envoyée, attente 300 ms
// The journal never changes what the library does and never makes it wait:
// a file it cannot open, or that is not a regular file, is ignored. Its
// words are in base/journal_messages.h, which vardelo-host reads them with.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/journal_messages.h"

namespace vardelo::journal {

// Opens the file VARDELO_JOURNAL names, for appending; nothing when unset.
void open();
void close();

bool enabled();

// One line: local time, the category, " : ", the message (UTF-8), written
// whole in one write.
void write(std::string_view category, std::string_view message);

// The parts one after the other, for messages made of journal_text words.
std::string joined(std::initializer_list<std::string_view> parts);

// A text from outside between « », bytes shown as they are when printable
// ASCII, else as \r, \n, \t or \xHH: what the scale sent, exactly.
std::string quoted_bytes(std::string_view bytes);

// A name the user typed (Windows-1252) between « », in UTF-8.
std::string quoted_name(std::string_view windows1252);

// A number of milliseconds with one decimal: "302.1".
std::string milliseconds(double ms);

}  // namespace vardelo::journal
