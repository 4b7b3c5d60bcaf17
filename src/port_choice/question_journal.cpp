/*
 * Turns the stages of the port question into journal lines of one category. Nothing is kept
 * between calls, so the caller decides the order and pairing of the lines.
 */
#include "port_choice/question_journal.h"

#include "base/journal.h"

namespace vardelo::port_choice {

namespace words = journal_text;

void journal_asked(std::string_view where, std::string_view message) {
    // Leaves before the message is quoted and the line joined.
    if (!journal::enabled()) return;
    journal::write(words::question_category,
                   journal::joined({words::asked, " ", where, " (", journal::quoted_name(message), ")"}));
}

void journal_answer(const std::string& answer) {
    // An empty string stands for cancellation, so an empty reply cannot be told apart from it.
    if (answer.empty()) {
        journal::write(words::question_category, words::cancelled);
    } else {
        journal::write(words::question_category, journal::joined({words::answer, " ", journal::quoted_name(answer)}));
    }
}

void journal_not_asked(std::string_view why) {
    journal::write(words::question_category, journal::joined({why, ", ", words::cancelled}));
}

}  // namespace vardelo::port_choice
