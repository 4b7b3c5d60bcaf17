/*
 * Turns Windows-1252 text into UTF-8 one byte at a time: a byte first becomes a code point, by
 * table or unchanged, and the code point is then appended as one to four bytes.
 */
#include "base/windows1252.h"

#include <array>

namespace vardelo::text {
namespace {

// Windows-1252 differs from ISO-8859-1 only in 0x80..0x9F.
constexpr std::array<char32_t, 32> high_control_range = {
    0x20AC,
    replacement_character,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    replacement_character,
    0x017D,
    replacement_character,
    replacement_character,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    replacement_character,
    0x017E,
    0x0178,
};

}  // namespace

char32_t windows1252_code_point(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return high_control_range[byte - 0x80];
    }
    // Outside that range the byte is its own code point: 0xE9 is U+00E9.
    return byte;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte takes the bits above the low six: U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0x10000) {
        // No Windows-1252 byte leads here, since the table goes no higher than U+FFFD.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string windows1252_to_utf8(std::string_view text) {
    std::string out;
    // A lower bound: a byte from 0x80 up grows to two or three.
    out.reserve(text.size());
    for (const char byte : text) {
        append_utf8(out, windows1252_code_point(static_cast<unsigned char>(byte)));
    }
    return out;
}

}  // namespace vardelo::text
