/*
 * Converts between typed escapes and raw bytes. unescape copies the text in one pass and gives up
 * entirely at the first malformed escape, so no partial result gets out. quoted accepts any bytes
 * and cannot fail.
 */
#include "escaped_text.h"

#include <charconv>
#include <cstdio>

namespace escaped_text {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<std::string> unescape(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                // Exactly two hexadecimal digits follow.
                if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) {
                    return std::nullopt;
                }
                // Both digits were checked above, so the conversion cannot fail: "\x41" gives 65,
                // the byte 'A'.
                unsigned value = 0;
                std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
                bytes += static_cast<char>(value);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return bytes;
}

std::string quoted(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        // A plain char may be signed; without this, 0xE9 could become negative and print as more
        // than two digits.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\\': text += "\\\\"; break;
            case '"': text += "\\\""; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    // Backslash, x, two digits and the closing zero.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    text += hex;
                }
        }
    }
    return text + "\"";
}

}  // namespace escaped_text
