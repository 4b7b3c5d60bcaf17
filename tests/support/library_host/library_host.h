// What every test host of the library needs from its platform, written once:
// the ABI, end-to-end, lifecycle and floating-point hosts load the library as
// a data-acquisition program does, find its exports by name, and play the
// user at its port question. A host shares no header with the library: it
// declares what it calls. One file per platform (library_host_posix.cpp,
// library_host_win.cpp); the library's clock, which only some hosts move,
// is in library_clock.h.
#pragma once

#include <functional>
#include <string>

namespace library_host {

// Loads the library as a host does: a path, or a bare file name the system
// looks up (beside the program on Windows). nullptr when it cannot, and why
// in `why` when given.
void* load_library(const char* path, std::string* why = nullptr);
void* find_export(void* library, const char* name);
// Whether the system took the unload.
bool unload_library(void* library);

// The monotonic clock, in milliseconds, and a sleep, as the host sees them.
double clock_ms();
void sleep_ms(int ms);

// Where the library would ask its port question in this process's
// surroundings: in a window (a display is set), on the controlling terminal
// (Linux), or nowhere: it ends by itself, as a cancel.
enum class question_place { nowhere, window, terminal };
question_place port_question_place();

// The title of the port question's window, as its user sees it.
inline constexpr const char* port_question_title = "Choix du port de communication pour Arduino+SEN0160";

// The user at the port question, played by a thread of the host from start
// until stop: it waits for the question's window and, once the window shows
// with its field and buttons, notes its message and types `answer` and OK,
// or, when `answer` is empty, closes it (a cancel), again for as long as one
// shows. Only Windows asks in a window on the host's side; on Linux the
// question is a window only with a display, where closing it sends Escape
// (xdotool), and an answer is typed by the test that holds the host's
// terminal. stop returns what was seen.
void start_port_question_user(const std::string& answer);
struct port_question_seen {
    bool shown = false;
    std::string message;  // Windows: the question's text
};
port_question_seen stop_port_question_user();

// Has `call` run by a window procedure of this thread while the port
// question's message loop runs, as a host's own window would call the
// library. False where the question runs no loop of the host's thread
// (anywhere but Windows).
bool call_during_port_question(std::function<void()> call);

}  // namespace library_host
