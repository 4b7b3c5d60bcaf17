/*
 * Turns bytes into printable ASCII and back, one byte at a time, with no state kept between calls.
 * Writing accepts any byte, while reading stops at the first malformed escape and drops what it
 * had decoded. Hexadecimal digits are written in upper case but read in either.
 */
#include "base/escaped_bytes.h"

namespace vardelo::text {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string escaped_bytes(std::string_view bytes, char quote) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and index hex_digits out of
        // range; unsigned, it gives \xE9.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\\': text += "\\\\"; break;
            default:
                // A zero quote means none, so a NUL byte still comes out as \x00.
                if (quote != 0 && c == quote) {
                    text += '\\';
                    text += c;
                } else if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    text += "\\x";
                    text += hex_digits[byte >> 4];
                    text += hex_digits[byte & 0x0F];
                }
        }
    }
    return text;
}

std::optional<std::string> unescaped_bytes(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash ending the text has none and
        // is refused.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                // Exactly two hexadecimal digits follow.
                if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
                    return std::nullopt;
                }
                // For \x41 this is 4 * 16 + 1 = 65, the letter A.
                bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace vardelo::text
