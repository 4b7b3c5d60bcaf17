// Conversions between the library's Windows-1252 texts and UTF-8, for the
// places that speak UTF-8: X11 window properties, the host tool's terminal,
// the diagnostics journal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vardelo::text {

// Every byte maps to one character; the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string windows1252_to_utf8(std::string_view text);

// Characters Windows-1252 cannot hold, and malformed UTF-8, become "?".
std::string utf8_to_windows1252(std::string_view text);

// UTF-16, the text of Windows' wide calls; malformed input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Number of characters (code points) in UTF-8 text, for column alignment.
std::size_t utf8_length(std::string_view text);

// The first count characters (code points) of UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

}  // namespace vardelo::text
