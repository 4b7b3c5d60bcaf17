// What the simulated scale does, apart from the terminal it does it on: the
// modes, the replies, the control commands, the log lines, and its bytes on
// their way along the line at the line's pace. Nothing here reads a clock or
// touches a file: every step is given the time it happens at (milliseconds
// since the simulator started; nanoseconds where the line's pace needs them),
// and leaves the bytes for the terminal in `line` and the lines to log in
// `log` for the program to write.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_lines.h"
#include "escaped_text.h"
#include "line_pace.h"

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

enum class mode_kind {
    normal,
    silent,
    late,
    single_digit,
    noise,
    endless,
    tail,
    vanish,
    stream,
    all_channels,
    two_numbers,
    pause,            // the reply's first bytes, a silence, then the rest
    other_channel,    // the next channel's line: "B:250.00 g" for "A"
    stream_channels,  // every channel's line in turn, unasked
    noise_in_number,  // the decimal point's high bit flipped: "A:12\xAE35 g"
    no_digit,         // a "not ready" placeholder: "A:--.-- g"
};

struct mode_setting {
    mode_kind kind = mode_kind::normal;
    long delay_ms = 0;      // late, tail, pause; stream, stream_channels: between two lines (0: back to back)
    long split = -1;        // tail, pause: bytes sent first, -1 for half
    long pause_ms = 0;      // pause: the silence after those bytes
    long answers_left = 0;  // vanish: commands still answered before vanishing
};

// "normal", "late:250", "tail:100:2", "pause:290:4:45", "vanish:3",
// "stream:100", "stream-channels:400"...; nothing for an unknown mode.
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

// What the scale sends by itself, without end, until its mode changes.
enum class stream_kind {
    none,
    digits,    // endless: "1234567890" again and again, from the first command on
    readings,  // stream: "Reading: 12.35 g" CR LF again and again, from the start
    channels,  // stream-channels: "A:12.35 g" CR LF, "B:250.00 g" CR LF, "C:0.50 g" CR LF in turn
};

struct scale {
    double masses[3] = {12.35, 250.00, 0.50};
    std::optional<std::string> raw_replies[3];
    mode_setting mode;
    long commands = 0;

    stream_kind stream = stream_kind::none;
    long long stream_sent = 0;      // bytes of the stream the terminal took
    long long next_reading_ms = 0;  // stream, stream-channels: when the next line is printed
    int next_stream_channel = 0;    // stream-channels: whose line comes next
    bool vanish_now = false;        // plain "vanish": at once
    bool vanish_requested = false;  // vanish:N done: once the last answer is read
    long long vanish_deadline_ms = 0;

    std::string output;  // bytes the scale's program printed, not yet on the line
    std::deque<scheduled_bytes> scheduled;
    line_pace::paced_line line;  // bytes on their way, not yet taken by the terminal
    long long delivered = 0;     // bytes the terminal took since the line was last empty
    long long lost = 0;          // bytes lost since the other side's queue became full
    std::vector<log_entry> log;  // lines not yet written
};

// How far ahead a stream keeps the line busy, so that its bytes follow one
// another without a gap whenever the program wakes up.
constexpr long long stream_lead_ns = 20'000'000;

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

// One line of a streaming scale: "Reading: 12.35 g" CR LF, channel A's mass.
std::string streamed_reading(const scale& s);

// The next line of a scale streaming every channel: "B:250.00 g" CR LF.
std::string streamed_channel_line(const scale& s);

void set_mode(scale& s, const mode_setting& mode, long long now_ms);

// What the scale's program does with one byte from the line.
void receive_byte(scale& s, unsigned char byte, long long received_ms);

enum class control_outcome { carry_on, vanish, quit };

// One control command; every one is acknowledged or refused in the log.
control_outcome control(scale& s, const std::string& line, long long now_ms);

// Control lines cut from standard input: tools/common/control_lines.h.
using control_lines::take_control_lines;

// Moves the scheduled bytes that are due into `output`, logging each.
void release_due(scale& s, long long now_ms);

// Puts what the scale printed on the line at `now_ns`, and keeps a running
// stream ahead of the line (a flood stream: whenever the line is empty).
void feed_line(scale& s, long long now_ns);

// How many bytes have reached the other side by `now_ns`, for the terminal.
std::size_t arrived(const scale& s, long long now_ns);

// How long the program may wait, from `now_ns`, before the scale has
// something to do by itself (a byte due, a reply, a stream to feed): -1 for
// as long as it likes. Bytes already arrived wait for the terminal to take
// them, not for a time.
long long wait_ns(const scale& s, long long now_ns);

// The terminal took the first `count` arrived bytes at `now_ms`; when that
// empties the line, the log says how many went out.
void bytes_taken(scale& s, std::size_t count, long long now_ms);

// The terminal took none of the arrived bytes: the other side's queue is
// full. On a paced line they are lost, as on a serial line whose receiver
// is full (logged once the other side reads again); a flood keeps them.
void bytes_refused(scale& s, long long now_ns, long long now_ms);

// Whether the scale waits, after its last answer, for the other side to
// read it: then the program tells `vanish_due` whether it has.
bool awaiting_last_read(const scale& s);

// Whether the scale goes now; logs "vanish" when it does. `all_read` says
// whether the other side has read everything sent.
bool vanish_due(scale& s, long long now_ms, bool all_read);

}  // namespace scale_sim
