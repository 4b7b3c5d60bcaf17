// The pace at which a simulated board's bytes reach the other side of its
// line. A pseudo-terminal has no baud rate and hands over a write at once;
// a board on a real 9600-baud line delivers one byte every 1.0417 ms, and a
// USB serial adapter hands them over in bursts. Nothing here reads a clock:
// every step is given the time (nanoseconds on the monotonic clock, from any
// origin), so the schedule is tested without a terminal.
#pragma once

#include <cstddef>
#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace line_pace {

enum class pace_kind {
    line,   // each byte when its last bit is through, back to back
    burst,  // what came through the line so far, every burst_ms (a USB adapter's latency timer)
    flood,  // everything at once, as fast as the terminal takes it
};

struct pace_setting {
    pace_kind kind = pace_kind::line;
    long burst_ms = 16;  // an FTDI adapter's default latency
    bool operator==(const pace_setting&) const = default;
};

// "line", "burst", "burst:MS" (MS from 1), "flood"; nothing for anything else.
std::optional<pace_setting> parse_pace(std::string_view text);

// The setting as parse_pace reads it: "line", "burst:16", "flood".
std::string pace_text(const pace_setting& pace);

// 9600 baud, 8 data bits, no parity, 1 stop bit: a start bit, 8 data bits
// and a stop bit, 10 bits a byte.
inline constexpr long long line_baud = 9600;
inline constexpr long long bits_per_byte = 10;

// How long `bytes` back-to-back bytes take on the line, exactly (rounded
// down to the nanosecond): computed from the start of the run each time,
// never by adding rounded byte times, so that a long run does not drift.
constexpr long long run_time_ns(long long bytes) {
    constexpr long long numerator = bits_per_byte * 1'000'000'000LL;
    constexpr long long divisor = std::gcd(numerator, line_baud);
    return bytes * (numerator / divisor) / (line_baud / divisor);
}

// The bytes a board has written and the other side has not taken yet, each
// with the time it reaches the other side.
struct paced_line {
    pace_setting pace;
    std::string bytes;
    std::deque<long long> arrival_ns;  // one for each of `bytes`
    // The current run of back-to-back bytes: when its first byte went on the
    // wire, and how many it has. A byte written while the line is busy
    // follows the run; one written on an idle line starts a new run.
    long long run_start_ns = 0;
    long long run_bytes = 0;
};

// The board writes `bytes` at `now_ns`.
void put(paced_line& line, std::string_view bytes, long long now_ns);

// How many of the front bytes have reached the other side by `now_ns`.
std::size_t arrived(const paced_line& line, long long now_ns);

// When the front byte reaches the other side; nothing when there is none.
std::optional<long long> next_arrival_ns(const paced_line& line);

// When the last byte written is through the wire (its arrival may come later
// in bursts); `now_ns` when the line is idle. A flood never occupies it.
long long busy_until_ns(const paced_line& line, long long now_ns);

// The other side took the first `count` bytes.
void taken(paced_line& line, std::size_t count);

// The board stopped sending at `now_ns`: what has not reached the other side
// never will, and the line is idle from then on.
void clear(paced_line& line, long long now_ns);

}  // namespace line_pace
