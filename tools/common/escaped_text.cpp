/*
 * Converts between bytes and their escaped text through the base library's functions, with the
 * double quote passed as quoted's delimiter.
 */
#include "escaped_text.h"

#include "base/escaped_bytes.h"

namespace escaped_text {

std::optional<std::string> unescape(std::string_view text) { return vardelo::text::unescaped_bytes(text); }

std::string quoted(std::string_view bytes) {
    std::string text = "\"";
    text += vardelo::text::escaped_bytes(bytes, '"');
    text += '"';
    return text;
}

}  // namespace escaped_text
