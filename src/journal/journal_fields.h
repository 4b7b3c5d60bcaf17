// A journal line's fields as texts, for what is not C++: the tests' scripts
// read the journal and make its lines through tools/journal_lines, which
// speaks in these. Each kind has its name (its struct's, "command_sent")
// and its fields in the order its layout gives them: a number in decimals,
// a time with one decimal, a reply's bytes in the escaped notation of
// base/escaped_bytes, an enumerator by its name ("terminal"), a text as it
// is. A letter the layout takes from a channel is no field of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_lines.h"

namespace vardelo::journal {

std::string_view kind_name(const line& any);
std::vector<std::string> field_texts(const line& any);

// The line of that kind with those fields; nothing when the kind is
// unknown, or the fields are not its own (too few, too many, a number that
// is none, a malformed escape, an unknown enumerator).
std::optional<line> line_from_fields(std::string_view kind, const std::vector<std::string>& fields);

}  // namespace vardelo::journal
