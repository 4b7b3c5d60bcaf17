// Helpers shared by the serial tests of every platform: reading what a port
// receives, and following the scale simulator's log. Every wait has a
// deadline and ends as soon as its condition holds.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_link.h"

namespace serial_test {

using test_clock = std::chrono::steady_clock;

// Long enough for a loaded machine; never what a passing test waits for.
inline constexpr int patience_ms = 10000;

// Reads from a port, one byte at a time as the library does,
// until the text ends with `ending` or the deadline passes.
std::string read_until(vardelo::serial::port& port, std::string_view ending, int timeout_ms = patience_ms);

// Reads until `count` bytes came or the deadline passes.
std::string read_count(vardelo::serial::port& port, size_t count, int timeout_ms = patience_ms);

// Waits until the port reports at least `count` bytes waiting; returns the
// last count seen.
int wait_for_waiting(vardelo::serial::port& port, int count, int timeout_ms = patience_ms);

// Reads whatever is waiting now, without waiting for more.
std::string drain(vardelo::serial::port& port);

// The simulator's log: one event per line, "MS ms TEXT".
struct log_line {
    long long time_ms;
    std::string text;
};

// The complete lines of the log so far (a line still being written is left out).
std::vector<log_line> read_log(const std::string& path);

// Waits until a line at index `from` or later begins with `start` (the time
// left out); returns its index, or -1 at the deadline.
int wait_for_log(const std::string& path, std::string_view start, size_t from = 0, int timeout_ms = patience_ms);

// Lines at index `from` or later that begin with "rx ": the bytes received.
std::vector<std::string> received_lines(const std::string& path, size_t from = 0);

}  // namespace serial_test

namespace vardelo::serial {

// GoogleTest prints the state by name in failure messages.
inline void PrintTo(input_state state, std::ostream* out) {
    switch (state) {
        case input_state::ready: *out << "ready"; return;
        case input_state::timed_out: *out << "timed_out"; return;
        case input_state::gone: *out << "gone"; return;
    }
    *out << "input_state(" << static_cast<int>(state) << ")";
}

}  // namespace vardelo::serial
