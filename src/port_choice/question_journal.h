// What the port question writes in the diagnostics journal: where it was
// asked, and how it ended.
#pragma once

#include <string>
#include <string_view>

#include "journal/journal_lines.h"

namespace vardelo::port_choice {

// "question : posée <where> (« message »)"; the message in Windows-1252.
void journal_asked(journal::question_place where, std::string_view message);

// "question : réponse « ... »", or "question : annulée" for an empty answer.
void journal_answer(const std::string& answer);

// "question : <why>, annulée": the question ended before anyone answered.
void journal_not_asked(journal::question_end why);

}  // namespace vardelo::port_choice
