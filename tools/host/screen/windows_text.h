// UTF-8 to and from the wide text of Windows' calls, for the *_win.cpp
// files; the conversions themselves are in text_encoding.
#pragma once

#include <string>
#include <string_view>

#include "screen/text_encoding.h"

namespace vardelo_host {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

inline std::wstring wide_text(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

inline std::string utf8_text(std::wstring_view wide) { return utf16_to_utf8(std::u16string(wide.begin(), wide.end())); }

}  // namespace vardelo_host
