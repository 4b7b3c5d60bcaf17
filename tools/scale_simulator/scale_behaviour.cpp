/*
 * Turns command bytes, control lines and the passing of time into the bytes a simulated scale
 * sends and the lines it logs, all kept in one scale object. An answer goes into output at once or
 * waits in scheduled, sorted by due time, until release_due moves it. feed_line then puts output
 * on the paced line and tops up a running stream, and bytes_taken or bytes_refused settles what
 * the terminal did with the bytes that arrived. A caller runs these steps in that order with times
 * that do not go back, sleeps for wait_ns, and asks vanish_due whether to stop.
 */
#include "scale_behaviour.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace scale_sim {

namespace {

// Ten digits without a line end, so repeated patterns join into one number that does not finish.
constexpr const char endless_pattern[] = "1234567890";
// A flood writes this many patterns at a time; a paced line takes one at a
// time, as far ahead as the stream keeps it busy.
constexpr int endless_flood_repeats = 64;
// Beyond this, a stream's bytes wait in the scale's program rather than on
// the line (a terminal that takes nothing, a flood the other side never reads).
constexpr std::size_t stream_backlog_max = 4096;
constexpr long long ns_per_ms = 1'000'000;

// Two decimals, so 250 becomes "250.00" and 0.5 becomes "0.50". A value too long for the buffer is
// cut by snprintf instead of running past it.
std::string formatted_mass(double grams) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", grams);
    return text;
}

// The part of `text` before the first blank, and what follows that blank
// (nothing when there is none).
std::pair<std::string, std::optional<std::string>> split_at_blank(const std::string& text) {
    // Only the first blank separates: "reply A x y" gives "reply" and "A x y". "A " gives an empty
    // second part while "A" gives none, and the reply command depends on that difference.
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return {text, std::nullopt};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

void note_vanish(scale& s, long long now_ms) { note(s, now_ms, "vanish"); }

}  // namespace

// ---- texts ----------------------------------------------------------------

std::optional<double> parse_number(const std::string& text) {
    // strtod reports no error for an empty text, so it is refused here.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // The simulator never calls setlocale: strtod reads "." as the separator.
    const double value = std::strtod(text.c_str(), &end);
    // errno was cleared above because strtod sets it only on failure; "1e999" overflows and is
    // refused this way. Comparing end with the end of the text refuses leftovers such as the "g"
    // of "12.5g", and also a text without a number, where end stays at the start.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Nine digits give at most 999999999, which fits a 32-bit long, so the sum below cannot overflow.
// A sign is refused as well, so a parsed count is never negative and cannot be mistaken for the -1
// that means "half" in split.
std::optional<long> parse_count(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Lower case letters and longer names give -1. Callers must check for that before using the result
// as an index into masses or raw_replies.
int channel_index(std::string_view name) {
    if (name.size() != 1) return -1;
    switch (name[0]) {
        case 'A': return 0;
        case 'B': return 1;
        case 'C': return 2;
        default: return -1;
    }
}

// ---- modes ----------------------------------------------------------------

std::optional<mode_setting> parse_mode(std::string_view text) {
    // Without a colon, find gives npos and substr(0, npos) is the whole text. has_argument keeps
    // "stream" apart from "stream:", whose empty argument parse_count refuses.
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    const bool has_argument = colon != std::string_view::npos;
    mode_setting mode;
    if (name == "normal" && !has_argument) return mode;
    // The comma expression sets the kind and then returns the whole setting. Requiring no argument
    // makes "silent:5" an unknown mode instead of quietly dropping the 5.
    if (name == "silent" && !has_argument) return mode.kind = mode_kind::silent, mode;
    if (name == "single-digit" && !has_argument) return mode.kind = mode_kind::single_digit, mode;
    if (name == "noise" && !has_argument) return mode.kind = mode_kind::noise, mode;
    if (name == "endless" && !has_argument) return mode.kind = mode_kind::endless, mode;
    if (name == "all-channels" && !has_argument) return mode.kind = mode_kind::all_channels, mode;
    if (name == "two-numbers" && !has_argument) return mode.kind = mode_kind::two_numbers, mode;
    if (name == "other-channel" && !has_argument) return mode.kind = mode_kind::other_channel, mode;
    if (name == "noise-in-number" && !has_argument) return mode.kind = mode_kind::noise_in_number, mode;
    if (name == "no-digit" && !has_argument) return mode.kind = mode_kind::no_digit, mode;
    if (name == "stream" || name == "stream-channels") {
        mode.kind = name == "stream" ? mode_kind::stream : mode_kind::stream_channels;
        // Without an interval delay_ms stays 0, which stream_due and next_stream_piece turn into
        // lines back to back.
        if (!has_argument) return mode;
        const auto interval = parse_count(rest);
        if (!interval) return std::nullopt;
        mode.delay_ms = *interval;
        return mode;
    }
    if (name == "late" && has_argument) {
        const auto delay = parse_count(rest);
        if (!delay) return std::nullopt;
        mode.kind = mode_kind::late;
        mode.delay_ms = *delay;
        return mode;
    }
    if (name == "tail" && has_argument) {
        // For "tail:100:2", rest is "100:2", so the delay is 100 and the split 2. For "tail:100"
        // the second colon is missing, the whole rest is the delay, and split keeps its -1.
        const size_t second = rest.find(':');
        const auto delay = parse_count(rest.substr(0, second));
        if (!delay) return std::nullopt;
        mode.kind = mode_kind::tail;
        mode.delay_ms = *delay;
        if (second != std::string_view::npos) {
            const auto split = parse_count(rest.substr(second + 1));
            if (!split) return std::nullopt;
            mode.split = *split;
        }
        return mode;
    }
    if (name == "pause" && has_argument) {
        // When the reply starts, how many bytes come first, how long the silence after them is.
        const size_t first = rest.find(':');
        // A missing first colon is passed on as npos, so the single test below covers both. In
        // "290:4:45" the colons are at 3 and 5, which gives 290, 4 and 45; a fourth part would
        // stay inside the last text and be refused by parse_count.
        const size_t second = first == std::string_view::npos ? first : rest.find(':', first + 1);
        if (second == std::string_view::npos) return std::nullopt;
        const auto start = parse_count(rest.substr(0, first));
        const auto split = parse_count(rest.substr(first + 1, second - first - 1));
        const auto silence = parse_count(rest.substr(second + 1));
        if (!start || !split || !silence) return std::nullopt;
        mode.kind = mode_kind::pause;
        mode.delay_ms = *start;
        mode.split = *split;
        mode.pause_ms = *silence;
        return mode;
    }
    if (name == "vanish") {
        mode.kind = mode_kind::vanish;
        // answers_left stays 0 here, the value that makes set_mode ask for leaving at once.
        // "vanish:0" therefore acts like plain "vanish".
        if (!has_argument) return mode;
        const auto answers = parse_count(rest);
        if (!answers) return std::nullopt;
        mode.answers_left = *answers;
        return mode;
    }
    return std::nullopt;
}

// ---- the scale ------------------------------------------------------------

std::string log_line_text(const log_entry& entry) { return std::to_string(entry.time_ms) + " ms " + entry.text + "\n"; }

void note(scale& s, long long time_ms, std::string text) { s.log.push_back({time_ms, std::move(text)}); }

namespace {

// A raw reply replaces the whole line: no letter, unit or CR LF is added to it. The modes that
// build on this function therefore show raw replies too, while those that format a mass themselves
// do not.
std::string plain_reply(const scale& s, int channel) {
    if (s.raw_replies[channel]) return *s.raw_replies[channel];
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
    // "literal" + std::string at -O2.
    std::string reply(1, static_cast<char>('A' + channel));
    reply += ':';
    reply += formatted_mass(s.masses[channel]);
    reply += " g\r\n";
    return reply;
}

}  // namespace

// The channel indexes the arrays unchecked, so it must be 0, 1 or 2. Modes that change only when
// an answer goes out, such as late, tail and pause, fall to the default and get the plain line.
std::string reply_for(const scale& s, int channel) {
    const char letter = static_cast<char>('A' + channel);
    switch (s.mode.kind) {
        case mode_kind::single_digit: return "7\r\n";
        case mode_kind::noise:
            return std::string("\x80\xE9") + letter + ": " + formatted_mass(s.masses[channel]) + " g\xFF\r\n";
        case mode_kind::all_channels: return plain_reply(s, 0) + plain_reply(s, 1) + plain_reply(s, 2);
        // The modulo wraps the last channel round: C, index 2, is answered with the line of A,
        // index 0.
        case mode_kind::other_channel: return plain_reply(s, (channel + 1) % 3);
        case mode_kind::noise_in_number: {
            // A bit flipped on the line: the decimal point's high bit.
            std::string reply = plain_reply(s, channel);
            const size_t point = reply.find('.');
            // 0xAE is the point's 0x2E with the top bit set. Only the first point changes, and a
            // raw reply without one goes out as it is.
            if (point != std::string::npos) reply[point] = static_cast<char>(0xAE);
            return reply;
        }
        case mode_kind::no_digit: return std::string(1, letter) + ":--.-- g\r\n";
        case mode_kind::two_numbers: {
            char text[96];
            // Both numbers come from the same mass. For 12.35 the first is "12.3" and not "12.4",
            // because the nearest double lies just below 12.35.
            std::snprintf(text, sizeof text, "one reading: %.1f | average: %.2f\r\n", s.masses[channel],
                          s.masses[channel]);
            return text;
        }
        default: return plain_reply(s, channel);
    }
}

std::string streamed_reading(const scale& s) { return "Reading: " + formatted_mass(s.masses[0]) + " g\r\n"; }

std::string streamed_channel_line(const scale& s) { return plain_reply(s, s.next_stream_channel); }

namespace {

// Keeps the queue sorted by due time, which release_due and wait_ns rely on when they look only at
// the front. The search passes entries with an equal time, so pieces due together leave in the
// order they were scheduled.
void schedule(scale& s, long long due_ms, std::string bytes) {
    auto at = s.scheduled.begin();
    while (at != s.scheduled.end() && at->due_ms <= due_ms) ++at;
    s.scheduled.insert(at, scheduled_bytes{due_ms, std::move(bytes)});
}

}  // namespace

// A change of mode ends a running stream but leaves scheduled alone, so a delayed answer already
// promised still goes out under the new mode.
void set_mode(scale& s, const mode_setting& mode, long long now_ms) {
    if (s.stream != stream_kind::none) {
        // The stream ends where the terminal last took bytes: nothing of it
        // follows the log line.
        s.output.clear();
        line_pace::clear(s.line, now_ms * ns_per_ms);
        // Must come before the stream kind is reset, since the text depends on it. The count holds
        // only bytes the terminal took, not those just thrown away.
        note(s, now_ms,
             std::string(s.stream == stream_kind::digits ? "endless" : "stream") + " stopped after " +
                 std::to_string(s.stream_sent) + " bytes");
        s.stream = stream_kind::none;
    }
    s.mode = mode;
    if (mode.kind == mode_kind::stream || mode.kind == mode_kind::stream_channels) {
        // A board that prints its readings from power-on, asked or not.
        s.stream = mode.kind == mode_kind::stream ? stream_kind::readings : stream_kind::channels;
        s.stream_sent = 0;
        // Makes the first line due at once; the interval counts from here.
        s.next_reading_ms = now_ms;
        s.next_stream_channel = 0;
    }
    // Leaving is only marked here and happens at the next vanish_due. The resets below call off a
    // farewell that an earlier vanish:N had begun.
    s.vanish_now = mode.kind == mode_kind::vanish && mode.answers_left == 0;
    s.vanish_requested = false;
    s.vanish_deadline_ms = 0;
}

void receive_byte(scale& s, unsigned char byte, long long received_ms) {
    // One instant for the byte: the log shows it, delays count from it.
    const auto log = [&](const std::string& text) { note(s, received_ms, text); };
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    const std::string prefix = std::string("rx ") + hex + " " + quoted(std::string(1, static_cast<char>(byte))) + " ";

    // Only the upper case letters A to C are commands. Other bytes, line ends included, are logged
    // but neither counted nor answered.
    const int channel = byte >= 'A' && byte <= 'C' ? byte - 'A' : -1;
    if (channel < 0) {
        log(prefix + "ignored");
        return;
    }
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
    // "literal" + std::string at -O2.
    std::string number = "#";
    // Counted before the mode is looked at, so silent and streaming scales count their commands
    // too, and the first one is "#1".
    number += std::to_string(++s.commands);
    number += ' ';
    // The reply is fixed now, with the masses of this moment. A mass changed while a late answer
    // waits does not alter that answer.
    const std::string reply = reply_for(s, channel);
    switch (s.mode.kind) {
        case mode_kind::normal:
        case mode_kind::single_digit:
        case mode_kind::noise:
        case mode_kind::all_channels:
        case mode_kind::two_numbers:
        case mode_kind::other_channel:
        case mode_kind::noise_in_number:
        case mode_kind::no_digit:
            s.output += reply;
            log(prefix + number + "reply " + quoted(reply));
            return;
        case mode_kind::silent: log(prefix + number + "silent"); return;
        case mode_kind::late:
            schedule(s, received_ms + s.mode.delay_ms, reply);
            log(prefix + number + "late " + std::to_string(s.mode.delay_ms) + " ms " + quoted(reply));
            return;
        case mode_kind::tail: {
            // "A:12.35 g" with CR LF is 11 bytes, so half is 5: "A:12." goes first and "35 g" CR
            // LF follows. A split beyond the length is capped at it, because substr throws when
            // its start lies past the end.
            const size_t split =
                s.mode.split < 0 ? reply.size() / 2 : std::min(reply.size(), static_cast<size_t>(s.mode.split));
            s.output += reply.substr(0, split);
            schedule(s, received_ms + s.mode.delay_ms, reply.substr(split));
            log(prefix + number + "tail " + quoted(reply.substr(0, split)) + " then " +
                std::to_string(s.mode.delay_ms) + " ms " + quoted(reply.substr(split)));
            return;
        }
        case mode_kind::pause: {
            // The silence counts from the moment the first bytes are through
            // the line, rounded up to the millisecond.
            const size_t split =
                s.mode.split < 0 ? reply.size() / 2 : std::min(reply.size(), static_cast<size_t>(s.mode.split));
            // Adding ns_per_ms - 1 before dividing rounds up: 4166667 ns count as 5 ms. With
            // pause:290:4:45 and a command at 1000, the first 4 bytes start at 1290 and the rest
            // at 1290 + 5 + 45 = 1340.
            const long long head_ms =
                (line_pace::run_time_ns(static_cast<long long>(split)) + ns_per_ms - 1) / ns_per_ms;
            const long long start_ms = received_ms + s.mode.delay_ms;
            schedule(s, start_ms, reply.substr(0, split));
            schedule(s, start_ms + head_ms + s.mode.pause_ms, reply.substr(split));
            log(prefix + number + "pause " + std::to_string(s.mode.delay_ms) + " ms " + quoted(reply.substr(0, split)) +
                " then " + std::to_string(s.mode.pause_ms) + " ms " + quoted(reply.substr(split)));
            return;
        }
        case mode_kind::endless:
            log(prefix + number + "endless");
            // A further command during the stream is logged but must not restart it, or the count
            // reported when it stops would begin again from zero.
            if (s.stream == stream_kind::none) {
                s.stream = stream_kind::digits;
                s.stream_sent = 0;
            }
            return;
        case mode_kind::stream:
        case mode_kind::stream_channels:
            log(prefix + number + "streaming");  // the board does not listen
            return;
        case mode_kind::vanish:
            // The promised answers are used up: later commands are still counted and logged, but
            // get no bytes while the scale waits to go.
            if (s.vanish_requested) {
                log(prefix + number + "vanish");
                return;
            }
            s.output += reply;
            // With vanish:3 the counter goes 2, 1, 0, and the third answer sets the request. The
            // leaving itself is left to vanish_due, because this answer still has to travel along
            // the line.
            if (--s.mode.answers_left <= 0) {
                s.vanish_requested = true;
                log(prefix + number + "reply " + quoted(reply) + " then vanish");
            } else {
                log(prefix + number + "reply " + quoted(reply));
            }
            return;
    }
}

// Carries out one line and logs its outcome. A refused command changes nothing in the scale apart
// from the log and lets the program carry on, so a typing mistake does not end a run.
control_outcome control(scale& s, const std::string& line, long long now_ms) {
    const auto fail = [&](const char* why) {
        note(s, now_ms, "control " + line + ": error: " + why);
        return control_outcome::carry_on;
    };
    const auto ok = [&](control_outcome outcome) {
        note(s, now_ms, "control " + line + ": ok");
        return outcome;
    };
    const auto [verb, rest] = split_at_blank(line);
    const std::string arguments = rest.value_or("");

    if (verb == "mass") {
        const auto [name, grams_text] = split_at_blank(arguments);
        const int channel = channel_index(name);
        const auto grams = grams_text ? parse_number(*grams_text) : std::nullopt;
        if (channel < 0 || !grams) return fail("want: mass A|B|C GRAMS");
        // Counts for answers and stream lines built from now on; bytes already queued keep the old
        // mass.
        s.masses[channel] = *grams;
    } else if (verb == "reply") {
        const auto [name, text] = split_at_blank(arguments);
        const int channel = channel_index(name);
        if (channel < 0) return fail("want: reply A|B|C [TEXT]");
        // No blank after the channel removes the raw reply and brings the formatted mass back. A
        // blank with nothing behind it is a text, though an empty one.
        if (!text) {
            s.raw_replies[channel].reset();
        } else {
            auto bytes = unescape(*text);
            if (!bytes) return fail("bad escape");
            s.raw_replies[channel] = std::move(*bytes);
        }
    } else if (verb == "mode") {
        const auto mode = parse_mode(arguments);
        if (!mode) return fail("unknown mode");
        // If a stream was running, its "stopped" line is logged before this command's "ok".
        set_mode(s, *mode, now_ms);
    } else if (verb == "pace") {
        const auto pace = line_pace::parse_pace(arguments);
        if (!pace) return fail("unknown pace");
        // Bytes already on the line stay there and a running stream goes on; only the pace is
        // replaced.
        s.line.pace = *pace;
    } else if (verb == "send") {
        const auto bytes = unescape(arguments);
        if (!bytes) return fail("bad escape");
        // Joins the same output as the answers, so these bytes follow what was printed before them
        // and go on the line at the next feed_line.
        s.output += *bytes;
    } else if (verb == "count" && arguments.empty()) {
        note(s, now_ms, "commands " + std::to_string(s.commands));
    } else if (verb == "vanish" && arguments.empty()) {
        // ok logs as it is called, so the acknowledgement stands before the "vanish" line. This
        // path leaves at once, without waiting for pending answers as vanish:N does.
        const control_outcome outcome = ok(control_outcome::vanish);
        note_vanish(s, now_ms);
        return outcome;
    } else if (verb == "quit" && arguments.empty()) {
        return ok(control_outcome::quit);
    } else {
        return fail("unknown command");
    }
    return ok(control_outcome::carry_on);
}

// Several pieces may be due after a long sleep; they leave in due order. The log shows when a
// piece was released, which can be later than its due time.
void release_due(scale& s, long long now_ms) {
    while (!s.scheduled.empty() && s.scheduled.front().due_ms <= now_ms) {
        note(s, now_ms, "tx " + quoted(s.scheduled.front().bytes));
        s.output += s.scheduled.front().bytes;
        s.scheduled.pop_front();
    }
}

namespace {

// A flood gets its next piece only once the line is empty. A paced line is filled until it is busy
// for stream_lead_ns: at 1.0417 ms a byte a ten-digit piece lasts about 10.4 ms, so two pieces
// bridge the 20 ms. The backlog limit comes first and holds for both.
bool stream_has_room(const scale& s, long long now_ns) {
    if (s.line.bytes.size() >= stream_backlog_max) return false;
    if (s.line.pace.kind == line_pace::pace_kind::flood) return s.line.bytes.empty();
    return line_pace::busy_until_ns(s.line, now_ns) < now_ns + stream_lead_ns;
}

bool stream_of_lines(const scale& s) { return s.stream == stream_kind::readings || s.stream == stream_kind::channels; }

// Digits are due at all times, so only the room on the line limits them. Lines also wait for
// next_reading_ms.
bool stream_due(const scale& s, long long now_ms) {
    return s.stream == stream_kind::digits || (stream_of_lines(s) && now_ms >= s.next_reading_ms);
}

std::string next_stream_piece(scale& s) {
    if (s.stream == stream_kind::readings) {
        // Counted from the time the line was due and not from now, so small delays in waking up do
        // not add up. An interval of 0 leaves the time where it is, and the next line is due at
        // once.
        s.next_reading_ms += s.mode.delay_ms;
        return streamed_reading(s);
    }
    if (s.stream == stream_kind::channels) {
        s.next_reading_ms += s.mode.delay_ms;
        std::string line = streamed_channel_line(s);
        s.next_stream_channel = (s.next_stream_channel + 1) % 3;
        return line;
    }
    // A flood piece is 64 times 10, or 640 bytes, which spares the terminal many tiny writes.
    const int repeats = s.line.pace.kind == line_pace::pace_kind::flood ? endless_flood_repeats : 1;
    std::string digits;
    for (int i = 0; i < repeats; ++i) digits += endless_pattern;
    return digits;
}

}  // namespace

// What the scale printed goes on the line ahead of new stream pieces. In the loop at the end, each
// piece put on the line brings stream_has_room closer to false, which stops even a stream that is
// due all the time.
void feed_line(scale& s, long long now_ns) {
    if (!s.output.empty()) {
        line_pace::put(s.line, s.output, now_ns);
        s.output.clear();
    }
    const long long now_ms = now_ns / ns_per_ms;
    // A stream printed late (the line was full) goes on from now.
    if (stream_of_lines(s) && s.mode.delay_ms > 0 && s.next_reading_ms + s.mode.delay_ms < now_ms) {
        s.next_reading_ms = now_ms;
    }
    while (stream_due(s, now_ms) && stream_has_room(s, now_ns)) line_pace::put(s.line, next_stream_piece(s), now_ns);
}

std::size_t arrived(const scale& s, long long now_ns) { return line_pace::arrived(s.line, now_ns); }

// Takes the earliest of all reasons to wake. The -1 means no reason was found yet, and a moment
// already past counts as 0, so it cannot be mistaken for that -1.
long long wait_ns(const scale& s, long long now_ns) {
    long long wait = -1;
    const auto sooner = [&](long long at_ns) {
        const long long from_now = std::max(0LL, at_ns - now_ns);
        wait = wait < 0 ? from_now : std::min(wait, from_now);
    };
    if (!s.scheduled.empty()) sooner(s.scheduled.front().due_ms * ns_per_ms);
    const auto next_arrival = line_pace::next_arrival_ns(s.line);
    // Bytes that have arrived are left out: they wait for the terminal, and counting them would
    // give a wait of 0 and keep the caller spinning.
    if (next_arrival && *next_arrival > now_ns) sooner(*next_arrival);
    if (s.stream != stream_kind::none) {
        // A flood has room once the terminal took everything (POLLOUT tells).
        const bool flood = s.line.pace.kind == line_pace::pace_kind::flood;
        if (!flood || s.line.bytes.empty()) {
            // A paced stream wants to be woken stream_lead_ns before the line runs idle. A stream
            // of lines needs both room and its time, hence the later of the two.
            const long long room_at = flood ? now_ns : line_pace::busy_until_ns(s.line, now_ns) - stream_lead_ns;
            sooner(stream_of_lines(s) ? std::max(room_at, s.next_reading_ms * ns_per_ms) : room_at);
        }
    }
    // Nothing announces that the other side has read its bytes, so the caller has to come back and
    // look.
    if (s.vanish_requested) sooner(now_ns + vanish_check_ms * ns_per_ms);
    return wait;
}

void bytes_taken(scale& s, std::size_t count, long long now_ms) {
    // The cap keeps the totals from exceeding what the line held. A count of 0 returns early, so
    // an idle pass does not log an empty delivery.
    count = std::min(count, s.line.bytes.size());
    if (count == 0) return;
    line_pace::taken(s.line, count);
    // The first bytes taken after a loss show that the other side reads again, so the total is
    // logged once here instead of at each refusal.
    if (s.lost > 0) {
        note(s, now_ms, std::to_string(s.lost) + " bytes lost: the other side's queue was full");
        s.lost = 0;
    }
    if (s.stream != stream_kind::none) {
        s.stream_sent += static_cast<long long>(count);
        return;
    }
    s.delivered += static_cast<long long>(count);
    // An answer taken in several writes gives one line, "delivered 11 bytes" for "A:12.35 g" with
    // CR LF. A tail answer whose first part has left the line before the rest starts gives two.
    if (s.line.bytes.empty()) {
        note(s, now_ms, "delivered " + std::to_string(s.delivered) + " bytes");
        s.delivered = 0;
    }
}

void bytes_refused(scale& s, long long now_ns, long long now_ms) {
    if (s.line.pace.kind == line_pace::pace_kind::flood) return;
    const std::size_t due = line_pace::arrived(s.line, now_ns);
    // Bytes still travelling are not affected; only those that have arrived can be lost.
    if (due == 0) return;
    if (s.lost == 0) note(s, now_ms, "the other side's queue is full: bytes are lost until it reads");
    // Taken off the line directly and not through bytes_taken, so lost bytes count neither as
    // delivered nor as sent by the stream.
    line_pace::taken(s.line, due);
    s.lost += static_cast<long long>(due);
}

// An answer passes through scheduled, output and line, so all three must be empty before it counts
// as gone out.
bool awaiting_last_read(const scale& s) {
    return s.vanish_requested && s.output.empty() && s.scheduled.empty() && s.line.bytes.empty();
}

bool vanish_due(scale& s, long long now_ms, bool all_read) {
    if (s.vanish_now) {
        note_vanish(s, now_ms);
        return true;
    }
    if (!awaiting_last_read(s)) return false;
    // The last answer goes out first, and is read, before the hang-up: a
    // hang-up throws away what the other side has not read.
    if (s.vanish_deadline_ms == 0) s.vanish_deadline_ms = now_ms + vanish_grace_ms;
    if (all_read || now_ms >= s.vanish_deadline_ms) {
        note_vanish(s, now_ms);
        return true;
    }
    return false;
}

}  // namespace scale_sim
