// The tool's text conversions are the library's own Windows-1252 text
// (src/base/windows1252.h), used here under the tool's namespace.
#pragma once

#include "base/windows1252.h"

namespace vardelo_host {

using vardelo::text::utf16_to_utf8;
using vardelo::text::utf8_length;
using vardelo::text::utf8_prefix;
using vardelo::text::utf8_to_utf16;
using vardelo::text::utf8_to_windows1252;
using vardelo::text::windows1252_to_utf8;

}  // namespace vardelo_host
