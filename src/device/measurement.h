// The masses: one serial exchange per second at most, the rest from the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_state.h"
#include "journal/journal_lines.h"
#include "serial/serial_link.h"

namespace vardelo {

inline constexpr double refresh_interval_ms = 1000.0;

// After the wait, how long the first reply byte may still take to come.
inline constexpr int first_byte_timeout_ms = 500;
// A reply is read to its end: at once when what has come ends with a line
// feed, else once the line has been silent this long (a USB adapter passes
// bytes on in bursts up to 16 ms apart).
inline constexpr int reply_gap_ms = 40;
// A peer that never stops sending: the reply ends after this many bytes or
// this long from its first byte, whichever comes first. A reply these bounds
// had to cut is no reply; what was left of it is thrown away before the
// next command.
inline constexpr int reply_max_bytes = 1024;
inline constexpr double reply_max_ms = 100.0;
// A channel counts as being read when the host asked for it since the last
// exchange ended and within this long.
inline constexpr double reading_interest_ms = 5000.0;

// What waited on the line before a command, thrown away: how many bytes,
// whether they stopped inside a line, whose rest is still coming, and
// whether they held a line feed (the board ends its lines with one).
struct stale_input {
    int count = 0;
    bool inside_a_line = false;
    bool holds_line_feed = false;
};

// What an exchange needs from the world: the link and the clock. The library
// uses the working link; tests give a fake.
struct exchange_port {
    virtual ~exchange_port() = default;
    virtual double now_ms() = 0;
    virtual void sleep_ms(int ms) = 0;
    virtual bool link_open() = 0;
    // Opens the working link on the name, with the working settings.
    virtual serial::open_failure reopen_link(const std::string& name) = 0;
    // Lets go of a link whose device has vanished.
    virtual void drop_link() = 0;
    // Throws away what waits on the line.
    virtual stale_input discard_input() = 0;
    virtual void write_command(char command) = 0;  // nothing when the link is absent
    virtual serial::input_state wait_for_input(int timeout_ms) = 0;
    virtual int waiting_input() = 0;  // 0 when absent or gone
    virtual int read_byte() = 0;      // -1 when no byte could be read
    // Whether a reply has ended with a line end since the link was opened,
    // and the note that one did.
    virtual bool line_end_seen() = 0;
    virtual void saw_line_end() = 0;
};

// The working link of the state() and the millisecond clock.
exchange_port& working_link_port();

// How an exchange ended.
enum class exchange_outcome {
    reading,            // a reply with one number: the reading
    no_link,            // no link (lost, or never opened): the command not sent
    no_reply,           // no first byte within the wait and its grace
    device_gone,        // the device vanished during the exchange
    cut_reply,          // no line end within the bounds
    line_on_its_way,    // a line was on its way as the command went out
    interrupted_reply,  // a silence before the line end this board sends
    other_channel,      // labelled with another channel's letter
    unusable_reply,     // no single number with a digit (why: unusable)
};

// What an exchange did and found, a value of its own: exchange_lines turns
// it into the journal's lines.
struct exchange_result {
    char command = 0;
    int wait_ms = 0;  // slept after the command, or instead of it without a link
    // The typed name opened again first, the link being absent: how that
    // went (open_failure::none: opened); nothing when it was not tried.
    std::optional<serial::open_failure> reopening;
    stale_input stale;  // thrown away before the command
    bool command_sent = false;
    exchange_outcome outcome = exchange_outcome::no_link;
    std::string text = error_reading;  // the reading; "-777.77" unless outcome is reading
    // The reply, once its first byte came: its bytes (a 0 byte adds
    // nothing), how many were read (a 0 byte too), and when its first and
    // last bytes were read, from the command.
    bool reply_came = false;
    std::string bytes;
    int byte_count = 0;
    double first_byte_ms = 0.0;
    double last_byte_ms = 0.0;
    reply_kind unusable = reply_kind::one_number;  // what an unusable reply holds
    int16_t named_channel = -1;                    // the channel another channel's reply names
};

// What a whole reply gives, from its bytes and what the link knew: a line
// that was on its way as the command went out, a reply cut short (ended by
// a silence on a link whose board ends its replies with a line end), a
// reply labelled with another channel than the command's, or what
// read_reply finds in it. Only outcome, text, unusable and named_channel
// are set.
exchange_result judge_reply(std::string_view bytes, char command, bool line_on_its_way, bool cut_short);

// The error reading is the one the journal's failed lines give.
static_assert(journal::failed_reading == error_reading);

// One command and its reply. When the link is absent (lost, or never opened)
// and a port name was typed at load, that name is opened again first, once.
// What waits on the line before the command belongs to no reading and is
// thrown away; so is the rest of a line it stopped inside, up to that line's
// line feed, on a link whose board ends its replies with one. Then the
// command, the wait, the reply read to its end and judged (judge_reply);
// its text is "-777.77" when no usable reply came: none, a reply cut by the
// bounds above, or one judge_reply refuses. Writes the journal's lines of
// the command as it goes out, and those of the end.
exchange_result exchange(exchange_port& port, const std::string& port_name, int16_t wait_ms, char command);

// The journal's lines of an exchange: those written as the command goes out
// (the typed name opened again, the command sent) and those of its end (the
// reply received, the link lost, then the reading or why there is none).
std::vector<journal::line_text> command_lines(const exchange_result& r, const std::string& port_name);
std::vector<journal::line_text> end_lines(const exchange_result& r);

// The channel the next exchange goes to when the host asks for `channel`:
// among it and the channels being read, the one whose reading is the oldest
// (the asking channel on a tie, else the lowest).
int16_t channel_whose_turn(const device_state& s, int16_t channel, double now_ms);

// Grams, from the cache or, once a second, from the scale: the exchange of
// the channel whose turn it is, so that a host reading several channels sees
// each refreshed in turn. A channel not measured since the load reads
// -777.77.
double read_grams(device_state& s, exchange_port& port, int16_t channel);

// Decigrams: ten times the grams, rounded half away from zero, low 16 bits.
int16_t read_decigrams(device_state& s, exchange_port& port, int16_t channel);

}  // namespace vardelo
