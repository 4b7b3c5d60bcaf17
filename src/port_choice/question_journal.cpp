#include "port_choice/question_journal.h"

#include "base/journal.h"

namespace vardelo::port_choice {

void journal_asked(std::string_view where, std::string_view message) {
    if (!journal::enabled()) return;
    journal::write("question", "posée " + std::string(where) + " (" + journal::quoted_name(message) + ")");
}

void journal_answer(const std::string& answer) {
    if (answer.empty()) {
        journal::write("question", "annulée");
    } else {
        journal::write("question", "réponse " + journal::quoted_name(answer));
    }
}

void journal_not_asked(std::string_view why) { journal::write("question", std::string(why) + ", annulée"); }

}  // namespace vardelo::port_choice
