// What the simulated scale does, apart from the terminal it does it on: the
// modes, the replies, the control commands and the log lines. Nothing here
// reads a clock or touches a file: every step is given the time it happens
// at (milliseconds since the simulator started), and leaves the bytes to
// send in `output` and the lines to log in `log` for the program to write.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escaped_text.h"

namespace scale_sim {

// ---- texts ----------------------------------------------------------------

// Escaped and quoted texts: tools/common/escaped_text.h.
using escaped_text::quoted;
using escaped_text::unescape;

// A decimal number of grams, "." as the separator; nothing unless the whole text is one.
std::optional<double> parse_number(const std::string& text);

// Up to nine decimal digits and nothing else.
std::optional<long> parse_count(std::string_view text);

// 0, 1, 2 for "A", "B", "C"; -1 for anything else.
int channel_index(std::string_view name);

// ---- modes ----------------------------------------------------------------

enum class mode_kind { normal, silent, late, single_digit, noise, endless, tail, vanish };

struct mode_setting {
    mode_kind kind = mode_kind::normal;
    long delay_ms = 0;      // late, tail
    long split = -1;        // tail: bytes sent at once, -1 for half
    long answers_left = 0;  // vanish: commands still answered before vanishing
};

// "normal", "late:250", "tail:100:2", "vanish:3"...; nothing for an unknown mode.
std::optional<mode_setting> parse_mode(std::string_view text);

// ---- the scale ------------------------------------------------------------

struct log_entry {
    long long time_ms;
    std::string text;
};

struct scheduled_bytes {
    long long due_ms;
    std::string bytes;
};

struct scale {
    double masses[3] = {12.35, 250.00, 0.50};
    std::optional<std::string> raw_replies[3];
    mode_setting mode;
    long commands = 0;

    bool endless_running = false;
    long long endless_sent = 0;
    bool vanish_now = false;        // plain "vanish": at once
    bool vanish_requested = false;  // vanish:N done: once the last answer is read
    long long vanish_deadline_ms = 0;

    std::string output;  // bytes for the line, not yet taken by the terminal
    std::deque<scheduled_bytes> scheduled;
    std::vector<log_entry> log;  // lines not yet written
};

// How long a scale told to vanish waits for its last answer to be read.
constexpr long long vanish_grace_ms = 2000;
// While waiting for that, the line is looked at this often.
constexpr int vanish_check_ms = 5;

// One line of the log file, newline included: "MS ms TEXT".
std::string log_line_text(const log_entry& entry);

// Adds a line to the log.
void note(scale& s, long long time_ms, std::string text);

// What the scale sends for a command on `channel` in its current mode.
std::string reply_for(const scale& s, int channel);

void set_mode(scale& s, const mode_setting& mode, long long now_ms);

// What the scale's program does with one byte from the line.
void receive_byte(scale& s, unsigned char byte, long long received_ms);

enum class control_outcome { carry_on, vanish, quit };

// One control command; every one is acknowledged or refused in the log.
control_outcome control(scale& s, const std::string& line, long long now_ms);

// The complete lines at the front of `buffer`, taken out of it; a CR before
// the newline is dropped, and so are empty lines.
std::vector<std::string> take_control_lines(std::string& buffer);

// Moves the scheduled bytes that are due into `output`, logging each.
void release_due(scale& s, long long now_ms);

// How long the program may wait for the line before the scale has something
// to do by itself: -1 for as long as it likes.
int wait_ms(const scale& s, long long now_ms);

// Whether the scale has bytes for the line (an endless stream always has).
bool has_output(const scale& s);

// The terminal took the first `count` bytes of `output`.
void bytes_taken(scale& s, std::size_t count);

// An endless stream whose bytes were all taken gets more.
void refill_endless(scale& s);

// Whether the scale waits, after its last answer, for the other side to
// read it: then the program tells `vanish_due` whether it has.
bool awaiting_last_read(const scale& s);

// Whether the scale goes now; logs "vanish" when it does. `all_read` says
// whether the other side has read everything sent.
bool vanish_due(scale& s, long long now_ms, bool all_read);

}  // namespace scale_sim
