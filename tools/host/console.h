// The tool's terminal: output in UTF-8 whatever the platform wants, whether
// stdout is a terminal, and Ctrl-C. One file per platform
// (console_posix.cpp, console_win.cpp).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vardelo_host {

// Writes UTF-8 text at once (unbuffered, so that it stays in order with what
// the driver itself may print).
void write_stdout(std::string_view utf8);
void write_stderr(std::string_view utf8);

// A command-line argument as UTF-8.
std::string argument_text(const char* argument);

// True when stdout is a terminal that can redraw in place; prepares it for
// that (cursor movements). restore_terminal undoes the preparation.
bool prepare_live_terminal();
void restore_terminal();

// While an InterruptWatch exists, Ctrl-C (and a termination request) does not
// end the process: it is recorded and ends the current wait.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Waits for the duration; false at once when an interrupt came or comes.
  bool wait_for(std::chrono::milliseconds duration);
  bool interrupted() const;
};

}  // namespace vardelo_host
