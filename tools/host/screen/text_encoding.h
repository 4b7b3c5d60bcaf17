// The tool's text conversions: the driver's Windows-1252 texts to the UTF-8
// the tool works in (the library's own conversion, src/base/windows1252.h),
// and UTF-8 to the console's Windows-1252 and Windows' wide text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/windows1252.h"

namespace vardelo_host {

using vardelo::text::windows1252_to_utf8;

// Characters Windows-1252 cannot hold, and malformed UTF-8, become "?".
std::string utf8_to_windows1252(std::string_view text);

// UTF-16, the text of Windows' wide calls; malformed input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Number of characters (code points) in UTF-8 text, for column alignment.
std::size_t utf8_length(std::string_view text);

// The first count characters (code points) of UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

}  // namespace vardelo_host
