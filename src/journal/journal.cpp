#include "journal/journal.h"

#include "journal/journal_file.h"

namespace vardelo::journal {

namespace {

bool journal_open = false;

}  // namespace

void open() {
    if (!journal_open) journal_open = open_journal_file();
}

void close() {
    if (!journal_open) return;
    close_journal_file();
    journal_open = false;
}

bool enabled() { return journal_open; }

void write(const line_text& text) {
    if (!journal_open) return;
    // Written at once, unbuffered: a host that crashes later still leaves it.
    append_journal_line(framed_line(local_time_now(), text, line_end()));
}

}  // namespace vardelo::journal
