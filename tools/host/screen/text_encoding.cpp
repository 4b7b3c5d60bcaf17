/*
 * Converts between UTF-8, UTF-16 and Windows-1252, and measures and cuts UTF-8 text by characters.
 * What reads UTF-8 here goes through next_code_point, which moves on by at least one byte even on
 * malformed input, so the loops over it end. Nothing fails: what cannot be read or written becomes
 * a replacement character or "?".
 */
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

using vardelo::text::append_utf8;
using vardelo::text::replacement_character;
using vardelo::text::windows1252_code_point;

// Reads one code point at text[pos]; advances pos. Malformed input yields
// replacement_character and consumes one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t continuation_count = 0;
    char32_t c = 0;
    // The least value that needs this many bytes. A smaller result is an overlong form, such as C0
    // 80 for 0, and is refused below.
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        continuation_count = 1;
        c = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation_count = 2;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation_count = 3;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++pos;
        return replacement_character;
    }
    // pos + continuation_count is the index of the last byte needed, so it must lie inside the
    // text.
    if (pos + continuation_count >= text.size()) {  // truncated sequence
        ++pos;
        return replacement_character;
    }
    for (std::size_t i = 1; i <= continuation_count; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if ((byte & 0xC0) != 0x80) {
            // Only the lead byte is given up: the byte that broke the sequence may begin a valid
            // character and is read again next time.
            ++pos;
            return replacement_character;
        }
        // Each continuation byte adds 6 bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9,
        // "é".
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < smallest || c > 0x10FFFF) {
        ++pos;
        return replacement_character;
    }
    pos += continuation_count + 1;
    return c;
}

// The Windows-1252 byte for c, or '?' when it has none.
char windows1252_byte_of(char32_t c) {
    // In these two ranges the byte equals the code point; only 0x80 to 0x9F need the search below.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte) {
        // The second test makes malformed input come out as "?", even if the table gives
        // replacement_character for some byte.
        if (windows1252_code_point(static_cast<unsigned char>(byte)) == c && c != replacement_character) {
            return static_cast<char>(byte);
        }
    }
    return '?';
}

}  // namespace

std::string utf8_to_windows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out += windows1252_byte_of(next_code_point(text, pos));
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (c >= 0x10000) {
            // A code point above U+FFFF is split into two halves of 10 bits. U+1F600 leaves
            // 0xF600, which gives 0xD83D and 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The size is checked before the next unit is read, so a high half at the very end falls
        // to the branch for lone halves.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here; without this step it would be read again as a lone
            // one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement_character;  // a lone half of a pair
        }
        append_utf8(out, c);
    }
    return out;
}

// Counts a malformed byte as one character, just as utf8_prefix does, so lengths and cuts agree.
std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

// Returns a view into text, so it is valid only as long as that text. It ends between characters,
// and a count beyond the end gives the whole text.
std::string_view utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) next_code_point(text, pos);
    return text.substr(0, pos);
}

}  // namespace vardelo_host
