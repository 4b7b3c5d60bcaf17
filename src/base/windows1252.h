// The library's texts are Windows-1252; the places that speak UTF-8 (X11
// window properties, the diagnostics journal) take them through here. The
// host tool builds its own conversions on the two pieces below
// (tools/host/text_encoding).
#pragma once

#include <string>
#include <string_view>

namespace vardelo::text {

// Every byte maps to one character; the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string windows1252_to_utf8(std::string_view text);

inline constexpr char32_t replacement_character = 0xFFFD;

// The character a Windows-1252 byte stands for (U+FFFD for the undefined five).
char32_t windows1252_code_point(unsigned char byte);

// Appends the UTF-8 bytes of a character.
void append_utf8(std::string& out, char32_t c);

}  // namespace vardelo::text
