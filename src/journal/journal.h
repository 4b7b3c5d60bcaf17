// The diagnostics journal: off unless the variable VARDELO_JOURNAL names a
// file when the library loads. Then every event of interest (the probe, the
// question and its answer, the port opened, each exchange, each refusal) is
// appended to it as one line of UTF-8 French:
//     2026-12-22 09:15:02.417 échange : voie 0, commande « A » envoyée, attente 300 ms
// The journal never changes what the library does and never makes it wait:
// a file it cannot open, or that is not a regular file, is ignored. Its
// lines are the kinds of journal_lines.h, which vardelo-host reads back.
#pragma once

#include "journal/journal_lines.h"

namespace vardelo::journal {

// Opens the file VARDELO_JOURNAL names, for appending; nothing when unset.
void open();
void close();

bool enabled();

// One line: the local time, its category, " : ", its message, written
// whole in one write.
void write(const line_text& text);

// A line of the contract, built only when the journal is kept.
template <typename kind>
void write(const kind& fields) {
    if (enabled()) write(text_of(fields));
}

}  // namespace vardelo::journal
