// The two ways the port question is asked on Linux, chosen in
// port_choice_posix.cpp: a window on the X display, or a question on the
// controlling terminal.
#pragma once

#include <optional>
#include <string>

namespace vardelo::port_choice {

// The question in a window of its own on the display named by DISPLAY,
// through libX11 loaded at run time. nullopt when no display can be reached
// (no libX11, or the connection is refused); otherwise the answer, "" for a
// cancel.
std::optional<std::string> ask_on_x_display(const char* title, const char* message);

// The question on the terminal open as `terminal` (read and written, never
// closed here), in line mode. Returns the line typed before Enter, without
// its end; "" at end of input or when the terminal fails.
std::string ask_on_terminal(int terminal, const char* title, const char* message);

}  // namespace vardelo::port_choice
