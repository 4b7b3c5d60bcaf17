// The terminal side of a simulated board (POSIX): a pseudo-terminal in raw
// mode that the library opens as the board's serial port, an optional link
// to it under a name of the test's choosing, the stop signals, and the
// writer that hands the board's bytes over at the line's pace. Each call
// that can fail returns why ("" when it did not), for the program to print.
#pragma once

#include <cstddef>
#include <string>

#include "line_pace.h"

namespace simulated_line {

struct terminal {
    int line_fd = -1;     // where the board reads and writes: the pty master, or a given device
    int held_slave = -1;  // our own hold on the pty slave, so that it never hangs up
    std::string path;     // what the library opens
    std::string link_path;
};

// Raw (no echo, no line editing, bytes unchanged both ways), 9600 baud,
// receiver on, modem lines ignored.
bool make_raw(int fd);

// A new pseudo-terminal, raw from the start: `line_fd` the master (non-
// blocking), `held_slave` and `path` the slave.
std::string open_new_pty(terminal& t);

// An existing terminal given by path, made raw: the board answers on it.
std::string open_device(terminal& t, const std::string& path);

// `link_path` made a symbolic link to the terminal. A link left behind by
// an earlier run is replaced; anything else there stays, and is an error.
std::string make_link(terminal& t, const std::string& link_path);

// Removes the link, then closes the terminal: closing the master hangs up
// every opener of the slave, as a pulled cable does.
void close_terminal(terminal& t);

// Whether the other side has bytes it has not read yet.
bool unread_bytes(const terminal& t);

// SIGTERM and SIGINT are written, as their number, to a pipe that the main
// loop polls (stop_signal_fd) or looks at (take_stop_signal); SIGPIPE is
// ignored, for whoever reads our standard output may stop after one line.
bool install_stop_signals();
int stop_signal_fd();
// The number of a stop signal that came, 0 when none did; never waits.
int take_stop_signal();

// Nanoseconds on the monotonic clock since the first call.
long long monotonic_ns();

struct write_outcome {
    std::size_t written = 0;
    bool refused = false;  // bytes had arrived and the terminal took none of them
};

// Writes to `fd` the bytes of `line` that have arrived by `now_ns`. The
// caller takes the `written` ones off the line (line_pace::taken), with
// whatever it counts of them.
write_outcome write_arrived(int fd, const line_pace::paced_line& line, long long now_ns);

}  // namespace simulated_line
