// What the board program balance_sen0160 answers to a letter when it has
// no mass to give ("B:absent"), and what a teacher does about it, in the
// user guide's words: for the explanation of a failed reading and for the
// reading the tool asks of the board itself.
#pragma once

#include <span>
#include <string_view>

namespace vardelo_host {

struct board_word {
    std::string_view word;    // after "A:"
    std::string_view brief;   // a few words
    std::string_view detail;  // what it means and what to check
};

std::span<const board_word> board_words();

// The word of an answer to a letter, "B:absent" (its line end left out);
// nullptr for a mass or an answer that is not one of the words.
const board_word* board_word_of(std::string_view answer);

}  // namespace vardelo_host
