// The line's pace driven directly: bytes put at given times, and which of
// them have reached the other side at other given times.
#include "line_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace line_pace;

constexpr long long ms = 1'000'000;  // in nanoseconds
// One byte at 9600 baud, 8N1: 10 bits, 1.041666... ms.
constexpr long long byte_ns = 1'041'666;

// value() throws on a text that does not parse, so a mistyped pace fails the test instead of
// running at the default one.
paced_line at_pace(const char* text) {
    paced_line line;
    line.pace = parse_pace(text).value();
    return line;
}

// A plain vector, so that expected times can be written as a list and compared whole.
std::vector<long long> arrivals(const paced_line& line) { return {line.arrival_ns.begin(), line.arrival_ns.end()}; }

TEST(LinePace, Parse) {
    // burst_ms keeps its default of 16 for the kinds that do not use it, which the round trip
    // below compares as well.
    const struct {
        const char* text;
        pace_kind kind;
        long burst_ms;
    } good[] = {
        {"line", pace_kind::line, 16},        {"burst", pace_kind::burst, 16}, {"burst:1", pace_kind::burst, 1},
        {"burst:250", pace_kind::burst, 250}, {"flood", pace_kind::flood, 16},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const auto pace = parse_pace(c.text);
        ASSERT_TRUE(pace);
        EXPECT_EQ(pace->kind, c.kind);
        EXPECT_EQ(pace->burst_ms, c.burst_ms);
        EXPECT_EQ(parse_pace(pace_text(*pace)), pace) << "the text reads back as the same pace";
    }
    EXPECT_EQ(pace_text(pace_setting{}), "line") << "the line's own pace by default";
    // Capitals, a number after anything but burst, an empty or zero or negative period and one of
    // seven digits are all turned down.
    for (const char* bad :
         {"", "Line", "line:1", "burst:", "burst:0", "burst:x", "burst:-5", "burst:1234567", "fast", "flood:1"}) {
        EXPECT_EQ(parse_pace(bad), std::nullopt) << bad;
    }
}

// Times are rounded once, from the whole count: 11 bytes take 11'458'333 ns, while 11 times the
// rounded byte_ns would give 11'458'326.
TEST(LinePace, RunTimeIsExactWithoutDrift) {
    EXPECT_EQ(run_time_ns(0), 0);
    EXPECT_EQ(run_time_ns(1), byte_ns);
    EXPECT_EQ(run_time_ns(11), 11'458'333) << "an 11-byte reply: 11.46 ms";
    EXPECT_EQ(run_time_ns(960), 1000 * ms) << "960 bytes a second, to the nanosecond";
    // About 3.0e10 bytes: multiplying that by 10 bits and 1e9 ns before dividing by 9600 would
    // reach 3.0e20, more than 64 bits hold.
    EXPECT_EQ(run_time_ns(960LL * 3600 * 24 * 365), 3600LL * 24 * 365 * 1000 * ms) << "a year of streaming";
}

TEST(LinePace, EachByteArrivesWhenItsLastBitIsThrough) {
    paced_line line = at_pace("line");
    put(line, "A:12.35 g\r\n", 5 * ms);
    ASSERT_EQ(line.bytes, "A:12.35 g\r\n");
    const std::vector<long long> times = arrivals(line);
    ASSERT_EQ(times.size(), 11u);
    // Byte i is through after i + 1 byte times, counted from the start of the run at 5 ms.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], 5 * ms + run_time_ns(static_cast<long long>(i + 1)));

    // A byte counts as arrived at its very nanosecond: two bytes take 2'083'333 ns, which is
    // exactly 2 * byte_ns + 1. Likewise the eleventh is missing at 11'458'332 and there at
    // 11'458'333.
    const struct {
        long long at_ns;
        size_t arrived;
    } moments[] = {
        {5 * ms, 0},
        {5 * ms + byte_ns - 1, 0},
        {5 * ms + byte_ns + 1, 1},
        {5 * ms + 2 * byte_ns + 1, 2},  // never all at once: the reply spreads over 11.46 ms
        {5 * ms + 11'458'332, 10},
        {5 * ms + 11'458'333, 11},
        {1000 * ms, 11},
    };
    for (const auto& m : moments) EXPECT_EQ(arrived(line, m.at_ns), m.arrived) << "at " << m.at_ns << " ns";
    EXPECT_EQ(next_arrival_ns(line), 5 * ms + byte_ns);
    EXPECT_EQ(busy_until_ns(line, 6 * ms), 5 * ms + 11'458'333);
}

TEST(LinePace, BytesWrittenWhileTheLineIsBusyFollowBackToBack) {
    paced_line line = at_pace("line");
    put(line, "AB", 0);
    // C is put at 520'833 ns but waits for A and B, so it arrives at 3'125'000 ns.
    put(line, "C", byte_ns / 2);  // while A is on the wire
    EXPECT_EQ(arrivals(line), (std::vector<long long>{run_time_ns(1), run_time_ns(2), run_time_ns(3)}));

    taken(line, 3);
    EXPECT_TRUE(line.bytes.empty());
    EXPECT_EQ(next_arrival_ns(line), std::nullopt);
    EXPECT_EQ(busy_until_ns(line, 10 * ms), 10 * ms) << "idle";
    put(line, "D", 10 * ms);  // an idle line: a new run starts when the byte is written
    EXPECT_EQ(arrivals(line), std::vector<long long>{10 * ms + byte_ns});
}

TEST(LinePace, AStreamKeptAheadOfTheLineDoesNotDrift) {
    // One byte put at a time, each at a moment the program happened to wake
    // up (late by up to 0.9 ms): the arrivals stay on the line's own clock.
    paced_line line = at_pace("line");
    long long last = 0;
    for (long long i = 0; i < 9600; ++i) {
        // Byte i is put one byte time before the line would run dry, plus a lateness of 0 to 899
        // µs. For i = 1 that is 719'000 ns, still ahead of 1'041'666, when byte 0 is through. The
        // lateness stays under one byte time, so the line has no gap.
        const long long woke_ns = run_time_ns(i) + (i * 7919 % 900) * 1000 - (i == 0 ? 0 : byte_ns);
        put(line, "1", std::max(last, woke_ns));
        last = std::max(last, woke_ns);
    }
    ASSERT_EQ(line.arrival_ns.size(), 9600u);
    // One gap or one rounding error per byte would add up over the 9600 bytes and show here.
    EXPECT_EQ(line.arrival_ns.back(), 10'000 * ms) << "9600 bytes: 10 s, to the nanosecond";
    EXPECT_EQ(arrived(line, 1000 * ms), 960u);
}

TEST(LinePace, BurstsHandOverWhatCameThroughAtEachTick) {
    paced_line line = at_pace("burst");  // every 16 ms
    put(line, std::string(30, 'x'), 0);
    // 15 bytes are through by 15.6 ms, the 16th at 16.7 ms: the next tick.
    EXPECT_EQ(arrived(line, 16 * ms - 1), 0u);
    EXPECT_EQ(arrived(line, 16 * ms), 15u);
    EXPECT_EQ(arrived(line, 32 * ms - 1), 15u);
    // All 30 bytes are through at 31.25 ms, so the second tick hands over the other 15.
    EXPECT_EQ(arrived(line, 32 * ms), 30u);
    // arrived only counts: nothing was taken off the line, so the first tick is still the next
    // arrival.
    EXPECT_EQ(next_arrival_ns(line), 16 * ms);
    EXPECT_EQ(busy_until_ns(line, 0), run_time_ns(30)) << "the wire is busy for the bytes' time, not the ticks'";

    paced_line slow = at_pace("burst:100");
    // The wire is done at about 261.5 ms. Ticks counted from the put would fall at 350 ms; those
    // counted from zero fall at 300 ms.
    put(slow, "A:12.35 g\r\n", 250 * ms);
    EXPECT_EQ(arrived(slow, 299 * ms), 0u);
    EXPECT_EQ(arrived(slow, 300 * ms), 11u) << "the ticks count from the clock's origin";
}

TEST(LinePace, FloodHandsEverythingOverAtOnce) {
    paced_line line = at_pace("flood");
    put(line, "A:12.35 g\r\n", 7 * ms);
    EXPECT_EQ(arrived(line, 7 * ms), 11u);
    // Even a flood does not deliver a byte before it was written.
    EXPECT_EQ(arrived(line, 7 * ms - 1), 0u);
    EXPECT_EQ(busy_until_ns(line, 8 * ms), 8 * ms) << "a flood never occupies the line";
}

TEST(LinePace, TakenAndClear) {
    paced_line line = at_pace("line");
    put(line, "abcdef", 0);
    taken(line, 2);
    EXPECT_EQ(line.bytes, "cdef");
    // Taking bytes leaves the times of the others alone: c still arrives as the third byte.
    EXPECT_EQ(next_arrival_ns(line), run_time_ns(3));
    // Asking for more than the four bytes left empties the line.
    taken(line, 100);
    EXPECT_TRUE(line.bytes.empty());
    EXPECT_TRUE(line.arrival_ns.empty());

    // Four bytes would keep the wire busy until about 14.2 ms; clear at 11 ms cuts that short, and
    // k starts at once.
    put(line, "ghij", 10 * ms);
    clear(line, 11 * ms);
    EXPECT_TRUE(line.bytes.empty());
    EXPECT_EQ(busy_until_ns(line, 11 * ms), 11 * ms) << "a board that stopped sending leaves the line idle";
    put(line, "k", 11 * ms);
    EXPECT_EQ(arrivals(line), std::vector<long long>{11 * ms + byte_ns});
}

// Arrival times may not decrease along the queue, since arrived counts from the front. Alone, c
// would be there at 1 ms and d a few ms later; both are held back to 16 ms, behind a and b.
TEST(LinePace, AChangedPaceNeverLetsBytesOvertake) {
    paced_line line = at_pace("burst");
    put(line, "ab", 0);  // handed over at 16 ms
    line.pace = *parse_pace("flood");
    put(line, "c", 1 * ms);
    line.pace = *parse_pace("line");
    put(line, "d", 2 * ms);
    EXPECT_EQ(arrivals(line), (std::vector<long long>{16 * ms, 16 * ms, 16 * ms, 16 * ms}));
    EXPECT_EQ(arrived(line, 16 * ms), 4u);
}

}  // namespace
