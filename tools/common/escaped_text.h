// The notation of the simulators' command lines and logs: bytes written with
// the escapes \r \n \t \\ \" and \xHH, so that every byte shows; the
// journal's notation (src/base/escaped_bytes), between double quotes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace escaped_text {

// "\r\n" and the like (\r \n \t \\ \xHH) turned into the bytes they stand
// for; nothing on a malformed escape.
std::optional<std::string> unescape(std::string_view text);

// The bytes between double quotes, every one shown: printable ASCII as it
// is, the others escaped.
std::string quoted(std::string_view bytes);

}  // namespace escaped_text
