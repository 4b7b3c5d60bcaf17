// Bytes written so that every one shows: printable ASCII as it is, the
// others as the escapes \r, \n, \t, \\ and \xHH. The one notation of the
// diagnostics journal (a reply between « ») and of the simulators' command
// lines and logs (between double quotes, tools/common/escaped_text). It
// builds alone, with nothing else of base/: the simulators take this file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardelo::text {

// The bytes escaped; `quote`, when given, is escaped too (\").
std::string escaped_bytes(std::string_view bytes, char quote = 0);

// The bytes an escaped text stands for (\r \n \t \\ \xHH, two hexadecimal
// digits); nothing on a malformed escape.
std::optional<std::string> unescaped_bytes(std::string_view text);

}  // namespace vardelo::text
