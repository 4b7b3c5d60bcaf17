// The terminal side of a simulated board (POSIX): a pseudo-terminal in raw
// mode that the library opens as the board's serial port, an optional link
// to it under a name of the test's choosing, the stop signals, the control
// commands on standard input, and the writer that hands the board's bytes
// over at the line's pace. Each call
// that can fail returns why ("" when it did not), for the program to print.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// Whether the simulator keeps its own hold on the slave side of a new
// pseudo-terminal: kept, the line never hangs up between the opens of
// others; released, the opens of others can be watched (each shows as an
// event on the slave's path) and the master reads EIO while nobody has it open.
enum class slave_hold { keep, release };

// A new pseudo-terminal, raw from the start: `line_fd` the master (non-
// blocking), `path` the slave, `held_slave` the slave when kept.
std::string open_new_pty(terminal& t, slave_hold hold = slave_hold::keep);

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

// A standard stream closed at start is opened on /dev/null, so that a
// terminal opened later never takes its number and is taken for the
// control channel or the output.
void keep_standard_streams_open();

// Control commands, one a line, on standard input.
struct control_input {
    bool open = true;     // false once standard input ended: no more commands
    std::string pending;  // the start of a line not ended yet
};

// Whether standard input has something to read or has ended, without waiting.
bool control_input_ready(const control_input& input);

// One read of standard input, which is ready (control_input_ready, or a
// poll of STDIN_FILENO): the complete lines it ended (control_lines).
std::vector<std::string> read_control_lines(control_input& input);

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
