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

constexpr const char endless_pattern[] = "1234567890";
constexpr int endless_chunk_repeats = 64;

std::string formatted_mass(double grams) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", grams);
    return text;
}

// The part of `text` before the first blank, and what follows that blank
// (nothing when there is none).
std::pair<std::string, std::optional<std::string>> split_at_blank(const std::string& text) {
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return {text, std::nullopt};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

void note_vanish(scale& s, long long now_ms) { note(s, now_ms, "vanish"); }

}  // namespace

// ---- texts ----------------------------------------------------------------

std::optional<double> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // The simulator never calls setlocale: strtod reads "." as the separator.
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<long> parse_count(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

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
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    const bool has_argument = colon != std::string_view::npos;
    mode_setting mode;
    if (name == "normal" && !has_argument) return mode;
    if (name == "silent" && !has_argument) return mode.kind = mode_kind::silent, mode;
    if (name == "single-digit" && !has_argument) return mode.kind = mode_kind::single_digit, mode;
    if (name == "noise" && !has_argument) return mode.kind = mode_kind::noise, mode;
    if (name == "endless" && !has_argument) return mode.kind = mode_kind::endless, mode;
    if (name == "late" && has_argument) {
        const auto delay = parse_count(rest);
        if (!delay) return std::nullopt;
        mode.kind = mode_kind::late;
        mode.delay_ms = *delay;
        return mode;
    }
    if (name == "tail" && has_argument) {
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
    if (name == "vanish") {
        mode.kind = mode_kind::vanish;
        if (!has_argument) return mode;
        const auto answers = parse_count(rest);
        if (!answers) return std::nullopt;
        mode.answers_left = *answers;
        return mode;
    }
    return std::nullopt;
}

// ---- the scale ------------------------------------------------------------

std::string log_line_text(const log_entry& entry) {
    return std::to_string(entry.time_ms) + " ms " + entry.text + "\n";
}

void note(scale& s, long long time_ms, std::string text) { s.log.push_back({time_ms, std::move(text)}); }

std::string reply_for(const scale& s, int channel) {
    const char letter = static_cast<char>('A' + channel);
    switch (s.mode.kind) {
        case mode_kind::single_digit: return "7\r\n";
        case mode_kind::noise:
            return std::string("\x80\xE9") + letter + ": " + formatted_mass(s.masses[channel]) + " g\xFF\r\n";
        default:
            if (s.raw_replies[channel]) return *s.raw_replies[channel];
            return std::string(1, letter) + ":" + formatted_mass(s.masses[channel]) + " g\r\n";
    }
}

namespace {

void schedule(scale& s, long long due_ms, std::string bytes) {
    auto at = s.scheduled.begin();
    while (at != s.scheduled.end() && at->due_ms <= due_ms) ++at;
    s.scheduled.insert(at, scheduled_bytes{due_ms, std::move(bytes)});
}

}  // namespace

void set_mode(scale& s, const mode_setting& mode, long long now_ms) {
    if (s.endless_running) {
        // The stream ends where the terminal last took bytes: nothing of it
        // follows the log line.
        s.output.clear();
        note(s, now_ms, "endless stopped after " + std::to_string(s.endless_sent) + " bytes");
        s.endless_running = false;
    }
    s.mode = mode;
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

    const int channel = byte >= 'A' && byte <= 'C' ? byte - 'A' : -1;
    if (channel < 0) {
        log(prefix + "ignored");
        return;
    }
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
    // "literal" + std::string at -O2.
    std::string number = "#";
    number += std::to_string(++s.commands);
    number += ' ';
    const std::string reply = reply_for(s, channel);
    switch (s.mode.kind) {
        case mode_kind::normal:
        case mode_kind::single_digit:
        case mode_kind::noise:
            s.output += reply;
            log(prefix + number + "reply " + quoted(reply));
            return;
        case mode_kind::silent:
            log(prefix + number + "silent");
            return;
        case mode_kind::late:
            schedule(s, received_ms + s.mode.delay_ms, reply);
            log(prefix + number + "late " + std::to_string(s.mode.delay_ms) + " ms " + quoted(reply));
            return;
        case mode_kind::tail: {
            const size_t split = s.mode.split < 0 ? reply.size() / 2
                                                   : std::min(reply.size(), static_cast<size_t>(s.mode.split));
            s.output += reply.substr(0, split);
            schedule(s, received_ms + s.mode.delay_ms, reply.substr(split));
            log(prefix + number + "tail " + quoted(reply.substr(0, split)) + " then " +
                std::to_string(s.mode.delay_ms) + " ms " + quoted(reply.substr(split)));
            return;
        }
        case mode_kind::endless:
            log(prefix + number + "endless");
            if (!s.endless_running) {
                s.endless_running = true;
                s.endless_sent = 0;
            }
            return;
        case mode_kind::vanish:
            if (s.vanish_requested) {
                log(prefix + number + "vanish");
                return;
            }
            s.output += reply;
            if (--s.mode.answers_left <= 0) {
                s.vanish_requested = true;
                log(prefix + number + "reply " + quoted(reply) + " then vanish");
            } else {
                log(prefix + number + "reply " + quoted(reply));
            }
            return;
    }
}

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
        s.masses[channel] = *grams;
    } else if (verb == "reply") {
        const auto [name, text] = split_at_blank(arguments);
        const int channel = channel_index(name);
        if (channel < 0) return fail("want: reply A|B|C [TEXT]");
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
        set_mode(s, *mode, now_ms);
    } else if (verb == "send") {
        const auto bytes = unescape(arguments);
        if (!bytes) return fail("bad escape");
        s.output += *bytes;
    } else if (verb == "count" && arguments.empty()) {
        note(s, now_ms, "commands " + std::to_string(s.commands));
    } else if (verb == "vanish" && arguments.empty()) {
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

std::vector<std::string> take_control_lines(std::string& buffer) {
    std::vector<std::string> lines;
    size_t end = 0;
    while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

void release_due(scale& s, long long now_ms) {
    while (!s.scheduled.empty() && s.scheduled.front().due_ms <= now_ms) {
        note(s, now_ms, "tx " + quoted(s.scheduled.front().bytes));
        s.output += s.scheduled.front().bytes;
        s.scheduled.pop_front();
    }
}

int wait_ms(const scale& s, long long now_ms) {
    int timeout_ms = -1;
    if (!s.scheduled.empty()) timeout_ms = static_cast<int>(std::max(0LL, s.scheduled.front().due_ms - now_ms));
    if (s.vanish_requested) timeout_ms = timeout_ms < 0 ? vanish_check_ms : std::min(timeout_ms, vanish_check_ms);
    return timeout_ms;
}

bool has_output(const scale& s) { return !s.output.empty() || s.endless_running; }

void bytes_taken(scale& s, std::size_t count) {
    count = std::min(count, s.output.size());
    s.output.erase(0, count);
    if (s.endless_running) s.endless_sent += static_cast<long long>(count);
}

void refill_endless(scale& s) {
    if (!s.endless_running || !s.output.empty()) return;
    for (int i = 0; i < endless_chunk_repeats; ++i) s.output += endless_pattern;
}

bool awaiting_last_read(const scale& s) { return s.vanish_requested && s.output.empty() && s.scheduled.empty(); }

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
