// The few words of the journal that its builder, its reader and
// vardelo-host all use, in a file of their own: a program that only reads
// the journal carries no builder.
#include "base/decimal_text.h"
#include "journal/journal_layout.h"
#include "journal/journal_lines.h"

namespace vardelo::journal {

std::string_view question_end_words(question_end why) {
    for (const auto& entry : layout::question_ends) {
        if (entry.value == why) return entry.words;
    }
    return {};
}

std::string letter_of_channel(std::int64_t channel) {
    return std::string(1, static_cast<char>('A' + (channel >= 0 && channel < 26 ? channel : 0)));
}

std::string milliseconds(double ms) { return decimal::fixed_text(ms, 1, decimal::tie_rule::to_even); }

}  // namespace vardelo::journal
