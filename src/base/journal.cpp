#include "base/journal.h"

#include <charconv>
#include <cstdio>

#include "base/journal_file.h"
#include "base/windows1252.h"

namespace vardelo::journal {

namespace {

std::FILE* journal_file = nullptr;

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
    std::string line = local_timestamp();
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

std::string milliseconds(double ms) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, ms, std::chars_format::fixed, 1);
    return std::string(digits, result.ptr);
}

}  // namespace vardelo::journal
