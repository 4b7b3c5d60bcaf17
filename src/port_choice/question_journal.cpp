/*
 * Turns the steps of the port question into typed journal records, converting the message and the
 * answer from Windows-1252 to UTF-8 only while the journal is enabled.
 */
#include "port_choice/question_journal.h"

#include "base/windows1252.h"
#include "journal/journal.h"

namespace vardelo::port_choice {

void journal_asked(journal::question_place where, std::string_view message) {
    if (!journal::enabled()) return;
    journal::write(journal::question_asked{where, text::windows1252_to_utf8(message)});
}

void journal_answer(const std::string& answer) {
    if (answer.empty()) {
        // Carries no text, so there is no conversion for an enabled() test to spare.
        journal::write(journal::question_cancelled{});
    } else if (journal::enabled()) {
        journal::write(journal::question_answered{text::windows1252_to_utf8(answer)});
    }
}

void journal_not_asked(journal::question_end why) { journal::write(journal::question_ended{why}); }

}  // namespace vardelo::port_choice
