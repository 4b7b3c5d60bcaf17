/*
 * Schedules when each written byte reaches the other side. put stamps the bytes, arrived and
 * next_arrival_ns tell the caller how many are due and when to look again, and taken removes what
 * was delivered. The bytes and their times are changed together and stay equally long, and the
 * times never decrease, which the binary search in arrived needs.
 */
#include "line_pace.h"

#include <algorithm>

namespace line_pace {

namespace {

constexpr long long ns_per_ms = 1'000'000;

std::optional<long> parse_milliseconds(std::string_view text) {
    // At most six digits, so the value cannot overflow.
    if (text.empty() || text.size() > 6) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

long long run_end_ns(const paced_line& line) { return line.run_start_ns + run_time_ns(line.run_bytes); }

}  // namespace

std::optional<pace_setting> parse_pace(std::string_view text) {
    pace_setting pace;
    if (text == "line") return pace;
    if (text == "flood") return pace.kind = pace_kind::flood, pace;
    if (text == "burst") return pace.kind = pace_kind::burst, pace;
    if (!text.starts_with("burst:")) return std::nullopt;
    const auto burst_ms = parse_milliseconds(text.substr(6));
    if (!burst_ms) return std::nullopt;
    pace.kind = pace_kind::burst;
    pace.burst_ms = *burst_ms;
    return pace;
}

std::string pace_text(const pace_setting& pace) {
    switch (pace.kind) {
        case pace_kind::line: return "line";
        case pace_kind::burst: return "burst:" + std::to_string(pace.burst_ms);
        case pace_kind::flood: return "flood";
    }
    return "line";
}

void put(paced_line& line, std::string_view bytes, long long now_ns) {
    const bool flood = line.pace.kind == pace_kind::flood;
    // A write at the exact end of a run still continues it; only a real gap starts a new one.
    if (!flood && run_end_ns(line) < now_ns) {
        line.run_start_ns = now_ns;
        line.run_bytes = 0;
    }
    const long long burst_ns = line.pace.burst_ms * ns_per_ms;
    for (const char byte : bytes) {
        long long arrival = now_ns;
        if (!flood) {
            // The first byte of a run begun at 0 arrives at 1041666 ns; in 16 ms bursts that is
            // rounded up to 16000000. Ticks count from the clock's zero, not from the run.
            arrival = line.run_start_ns + run_time_ns(++line.run_bytes);
            // A burst hands over, at each tick of the adapter's timer, what
            // has come through the line by then.
            if (line.pace.kind == pace_kind::burst) arrival = (arrival + burst_ns - 1) / burst_ns * burst_ns;
        }
        // Bytes never overtake one another, even when the pace changed
        // while earlier ones were on their way.
        if (!line.arrival_ns.empty()) arrival = std::max(arrival, line.arrival_ns.back());
        line.bytes += byte;
        line.arrival_ns.push_back(arrival);
    }
}

std::size_t arrived(const paced_line& line, long long now_ns) {
    // Finds the first time after now_ns, so a byte due exactly now counts as arrived.
    const auto first_later = std::upper_bound(line.arrival_ns.begin(), line.arrival_ns.end(), now_ns);
    return static_cast<std::size_t>(first_later - line.arrival_ns.begin());
}

std::optional<long long> next_arrival_ns(const paced_line& line) {
    if (line.arrival_ns.empty()) return std::nullopt;
    return line.arrival_ns.front();
}

long long busy_until_ns(const paced_line& line, long long now_ns) {
    if (line.pace.kind == pace_kind::flood) return now_ns;
    return std::max(now_ns, run_end_ns(line));
}

void taken(paced_line& line, std::size_t count) {
    // A count beyond what is queued takes everything.
    count = std::min(count, line.bytes.size());
    line.bytes.erase(0, count);
    line.arrival_ns.erase(line.arrival_ns.begin(), line.arrival_ns.begin() + static_cast<std::ptrdiff_t>(count));
}

void clear(paced_line& line, long long now_ns) {
    line.bytes.clear();
    line.arrival_ns.clear();
    // An empty run starting now ends now, so the next byte does not wait for the discarded ones.
    line.run_start_ns = now_ns;
    line.run_bytes = 0;
}

}  // namespace line_pace
