// Any line of the journal built, whatever its kind: in a file of its own,
// so that the library, which always names the kind it writes, carries no
// code for the variant.
#include "journal/journal_lines.h"

namespace vardelo::journal {

line_text text_of(const line& any) {
    return std::visit([](const auto& fields) { return text_of(fields); }, any);
}

}  // namespace vardelo::journal
