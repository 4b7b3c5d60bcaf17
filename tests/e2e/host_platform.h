// What the end-to-end host needs from its platform: load a library, find a
// name in it, and (on Windows) answer the port question from a thread.
#pragma once

#include <functional>
#include <string>

void* load_library(const char* path);
void* find_export(void* library, const char* name);
void unload_library(void* library);
double host_clock_ms();
void host_sleep_ms(int ms);

// Starts a thread that waits for the port question, notes its message and
// answers it with `answer` (OK), or cancels it when `answer` is "<cancel>".
// A no-op where the question is asked on the terminal.
void answer_port_question_in_background(const std::string& answer);
// The message the question showed, once answered ("" if never seen).
std::string port_question_message();

// Has `call` run by a window procedure of this thread while the port
// question's message loop runs, as a host's own window would call the
// library. False where the question runs no loop of the host's thread.
bool call_during_port_question(std::function<void()> call);
