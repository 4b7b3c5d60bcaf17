#include "base/journal.h"

#include <cstdio>

#include "base/decimal_text.h"
#include "base/journal_file.h"
#include "base/windows1252.h"

namespace vardelo::journal {

namespace {

std::FILE* journal_file = nullptr;

// "AAAA-MM-JJ HH:MM:SS.mmm".
std::string timestamp(const local_time& t) {
    using decimal::integer_text;
    return integer_text(t.year, 4) + "-" + integer_text(t.month, 2) + "-" + integer_text(t.day, 2) + " " +
           integer_text(t.hour, 2) + ":" + integer_text(t.minute, 2) + ":" + integer_text(t.second, 2) + "." +
           integer_text(t.millisecond, 3);
}

}  // namespace

void open() {
    if (journal_file == nullptr) journal_file = open_journal_file();
}

void close() {
    if (journal_file == nullptr) return;
    std::fclose(journal_file);
    journal_file = nullptr;
}

bool enabled() { return journal_file != nullptr; }

void write(std::string_view category, std::string_view message) {
    if (journal_file == nullptr) return;
    std::string line = timestamp(local_time_now());
    line.append(" ").append(category).append(" : ").append(message).append("\n");
    // Flushed at once: a host that crashes later still leaves the line.
    std::fwrite(line.data(), 1, line.size(), journal_file);
    std::fflush(journal_file);
}

std::string quoted_bytes(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "\xC2\xAB ";  // «
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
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

std::string milliseconds(double ms) { return decimal::fixed_text(ms, 1, decimal::tie_rule::to_even); }

}  // namespace vardelo::journal
