// The tool's terminal: output in UTF-8 whatever the platform wants, the live
// screen when stdout is a terminal, Ctrl-C, and the console window's end. One file per platform
// (console_posix.cpp, console_win.cpp).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen/live_screen.h"

namespace vardelo_host {

// Writes UTF-8 text at once (unbuffered, so that it stays in order with what
// the driver itself may print).
void write_stdout(std::string_view utf8);
void write_stderr(std::string_view utf8);

// "vardelo-host : " and the message, on its own line on stderr.
void write_error(std::string_view message);

// A command-line argument as UTF-8.
std::string argument_text(const char* argument);

// True when a person can answer the tool's questions: its input is a
// terminal (a console on Windows).
bool can_answer();

// One line of the tool's input, without its line end, in UTF-8; nullopt at
// the end of the input.
std::optional<std::string> read_input_line();

// Shows the prompt, then reads the answer (read_input_line); an answer
// that does not come from a terminal is shown after the prompt.
std::optional<std::string> ask(std::string_view prompt);

// A screen to redraw the live table on when stdout is a terminal that can
// do it (ANSI movements on POSIX, the console's cursor calls on Windows);
// nullptr otherwise, and then the tool prints plain lines.
std::unique_ptr<live_screen> open_live_screen();

// True when the console window was made for the tool alone and will close
// with it (a double-click in the file explorer): then the tool waits for
// Enter before it ends, so that what it printed can be read.
bool console_closes_with_tool();
// True when a person can see the tool and stop it: a controlling terminal
// on POSIX (none after a file manager's double-click), always on Windows,
// where the tool has a console of its own when started from the explorer.
bool can_be_watched();

// Shows the prompt, then waits for Enter.
void wait_for_enter(std::string_view prompt);

// While an interrupt_watch exists, Ctrl-C (and a termination request) does not
// end the process: it is recorded and ends the current wait.
class interrupt_watch {
  public:
    interrupt_watch();
    ~interrupt_watch();
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    // Waits for the duration; false at once when an interrupt came or comes.
    bool wait_for(std::chrono::milliseconds duration);
    bool interrupted() const;
};

}  // namespace vardelo_host
