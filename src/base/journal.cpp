/*
 * Gates journal lines on one flag and builds the text that goes into them. open() sets the flag
 * only when the platform layer took the file, and until then write() returns before reading the
 * clock or building a line. The flag and the platform's file handle change together, with no
 * locking here. The remaining functions are pure formatting and work with the journal closed.
 */
#include "base/journal.h"

#include "base/decimal_text.h"
#include "base/journal_file.h"
#include "base/windows1252.h"

namespace vardelo::journal {

namespace {

bool journal_open = false;

// "AAAA-MM-JJ HH:MM:SS.mmm".
std::string timestamp(const local_time& t) {
    using decimal::integer_text;
    return integer_text(t.year, 4) + "-" + integer_text(t.month, 2) + "-" + integer_text(t.day, 2) + " " +
           integer_text(t.hour, 2) + ":" + integer_text(t.minute, 2) + ":" + integer_text(t.second, 2) + "." +
           integer_text(t.millisecond, 3);
}

}  // namespace

void open() {
    // A failed open leaves the flag false, so a later call tries again.
    if (!journal_open) journal_open = open_journal_file();
}

void close() {
    if (!journal_open) return;
    close_journal_file();
    journal_open = false;
}

bool enabled() { return journal_open; }

void write(std::string_view category, std::string_view message) {
    if (!journal_open) return;
    // Written at once, unbuffered: a host that crashes later still leaves it.
    append_journal_line(joined({timestamp(local_time_now()), " ", category, " : ", message, line_end()}));
}

// The result owns its bytes, so parts may view temporaries that die with the calling expression.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) text.append(part);
    return text;
}

std::string quoted_bytes(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "\xC2\xAB ";  // «
    for (const char c : bytes) {
        // Unsigned, since a negative char would index outside hex: 0xE9 gives 14 and 9, written
        // \xE9.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            // Doubled, so a backslash received never reads as an escape.
            case '\\': text += "\\\\"; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    text += "\\x";
                    text += hex[byte >> 4];
                    text += hex[byte & 0x0F];
                }
        }
    }
    text += " \xC2\xBB";  // »
    return text;
}

std::string quoted_name(std::string_view windows1252) {
    return "\xC2\xAB " + text::windows1252_to_utf8(windows1252) + " \xC2\xBB";
}

// Exact ties go to the even digit: 0.25 gives "0.2", 0.75 gives "0.8".
std::string milliseconds(double ms) { return decimal::fixed_text(ms, 1, decimal::tie_rule::to_even); }

}  // namespace vardelo::journal
