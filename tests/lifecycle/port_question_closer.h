// Plays the user who closes the library's port question: a thread of the
// host looks for the question's window from just before the call that asks
// it, and closes it once it shows. One file per platform.
#pragma once

inline constexpr const char* port_question_title = "Choix du port de communication pour Arduino+SEN0160";

void start_closing_port_question();
// Ends the closer: whether it found the question's window and closed it.
bool port_question_closed();
