// One channel: conversions in, zero, smoothing and status out.
#include <gtest/gtest.h>

#include <vector>

#include "load_cell_channel.h"

namespace {

// Checks one channel from raw converter bits to a status and a mass in hundredths of a gram, with
// made-up conversions and a clock kept by the test. Two table tests cover the sign of the raw
// value and the trimming on their own. The others share a fixture: start() comes first, feed()
// passes conversions 100 ms apart, then status() and hundredths() ask for the result. The zero
// lives in the settings, not in the channel state, so starting a channel again does not by itself
// clear it.
struct bits_case {
    uint32_t bits;
    int32_t value;
};

TEST(LoadCellChannel, TwentyFourBitTwosComplement) {
    // A set 24th bit takes 2^24 off the value: 0x80D4A0 is 8443040, and 8443040 - 16777216 =
    // -8334176.
    const bits_case cases[] = {
        {0x000000, 0},  {0x000001, 1},        {0x7FFFFF, 8388607}, {0x800000, -8388608},
        {0xFFFFFF, -1}, {0x80D4A0, -8334176}, {0x1000001, 1},  // bits above the 24th are not the converter's
    };
    for (const bits_case& c : cases) EXPECT_EQ(converter_value_from_bits(c.bits), c.value) << std::hex << c.bits;
}

struct trim_case {
    const char* what;
    std::vector<int32_t> values;
    int32_t sum;
    uint8_t count;
    int32_t spread;
};

TEST(LoadCellChannel, TrimmedSet) {
    // From three values up, one lowest and one highest are left out and the rest give sum, count
    // and spread. The last row sorts to 9, 10, 10, 11, 12, 12, 13, 4194303 and keeps 10 to 13: sum
    // 68, spread 3.
    const trim_case cases[] = {
        {"nothing", {}, 0, 0, 0},
        {"one value, kept", {5}, 5, 1, 0},
        {"two values, both kept", {9, 5}, 14, 2, 4},
        {"three: the median", {9, 1, 5}, 5, 1, 0},
        {"five: the middle three", {7, 3, 5, 100, -100}, 15, 3, 4},
        {"eight with one wild value", {10, 12, 11, 4194303, 13, 9, 10, 12}, 68, 6, 3},
    };
    for (const trim_case& c : cases) {
        std::vector<int32_t> values = c.values;
        const trimmed_values set = trimmed_set(values.data(), static_cast<uint8_t>(values.size()));
        EXPECT_EQ(set.sum, c.sum) << c.what;
        EXPECT_EQ(set.count, c.count) << c.what;
        EXPECT_EQ(set.spread, c.spread) << c.what;
    }
}

// A channel fed one conversion every 100 ms, as the converter sends them.
class Channel : public ::testing::Test {
  protected:
    channel_state state{};
    // At 400 counts per gram, four counts make one hundredth of a gram.
    channel_settings settings{0, 400.0f, false};
    uint32_t now_ms = 400;

    void start(bool zero_known) { channel_start(state, zero_known, now_ms - 400); }
    void feed(std::vector<int32_t> values) {
        for (const int32_t value : values) {
            channel_take_conversion(state, settings, value, now_ms);
            now_ms += 100;
        }
    }
    // feed() leaves the clock at the time of the next conversion, so 100 ms come off to ask at the
    // moment of the last one.
    channel_condition status() const { return channel_status(state, now_ms - 100); }
    int32_t hundredths() const {
        int32_t result = 0;
        EXPECT_TRUE(channel_mass_hundredths(state, settings, result));
        return result;
    }
};

TEST_F(Channel, ZeroFromTheFirstFullWindowAfterTheOneDropped) {
    start(false);
    feed({999999, 1000, 1002, 1001, 1003});
    EXPECT_EQ(status(), status_starting) << "four conversions kept: no zero yet";
    feed({1004});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(settings.zero, 1002) << "the middle three of 1000 to 1004";
    EXPECT_EQ(hundredths(), 0);
}

TEST_F(Channel, OneWildConversionAtPowerOnIsNotTheZero) {
    start(false);
    feed({0, 1000, 1000, 4194303, 1000, 1000});
    EXPECT_EQ(settings.zero, 1000);
}

TEST_F(Channel, ZeroKeptFromTheSettings) {
    settings.zero = 5000;
    start(true);
    feed({0, 5000 + 400 * 25, 5000 + 400 * 25});
    EXPECT_EQ(status(), status_starting) << "two conversions kept";
    feed({5000 + 400 * 25});
    EXPECT_EQ(status(), status_ready) << "ready at three: their median";
    EXPECT_EQ(settings.zero, 5000);
    EXPECT_EQ(hundredths(), 2500);
}

TEST_F(Channel, AChangedLoadShownWholeFourConversionsLater) {
    start(false);
    feed({0, 0, 0, 0, 0, 0});
    // The mean is that of the middle three of five values. After two conversions of 4000 these are
    // 0, 0, 4000, so 1333 counts or 3.33 g; after three they are 0, 4000, 4000, so 6.67 g; after
    // four the last 0 is left out as the lowest.
    const int32_t expected[] = {0, 333, 667, 1000, 1000};  // 10 g appears
    for (const int32_t hundredths_after : expected) {
        feed({4000});
        EXPECT_EQ(hundredths(), hundredths_after);
    }
    EXPECT_EQ(channel_average(state), 4000);
}

TEST_F(Channel, OneWildConversionNeverReachesTheReading) {
    start(false);
    feed({0, 0, 0, 0, 0, 0, 4000, 4000, 4000, 4000, 4000});
    // Four good values follow each wild one, so the window of five holds a single wild value at a
    // time and drops it as its highest or lowest.
    for (const int32_t wild : {4194303, -4194304, 0}) {
        feed({wild});
        EXPECT_EQ(hundredths(), 1000) << wild;
        feed({4000, 4000, 4000, 4000});
        EXPECT_EQ(hundredths(), 1000) << wild;
    }
}

TEST_F(Channel, ScatteredConversionsAreNoReading) {
    start(false);
    feed({0, 0, 0, 0, 0, 0});
    feed({1000000, 1000000});
    EXPECT_EQ(status(), status_ready) << "a step is no scatter, even half through the window";
    // These five fill the window, and their middle three, -300000, 300000 and 600000, lie 900000
    // apart. The step before had a middle three of 0, 0, 1000000, wider still, yet was ready: that
    // spread alone cannot decide.
    feed({600000, -600000, 300000, 900000, -300000});
    EXPECT_EQ(status(), status_scattered);
    feed({400, 400, 400});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(hundredths(), 100);
}

TEST_F(Channel, MassRoundsHalfAwayFromZero) {
    settings.counts_per_gram = 1000.0f;
    start(true);
    feed({0, 125, 125, 125});
    EXPECT_EQ(hundredths(), 13) << "0.125 g";
    feed({-125, -125, -125, -125, -125});
    EXPECT_EQ(hundredths(), -13) << "-0.125 g";
    // The factor is applied when the mass is asked for, so the -125 counts already held give
    // +0.125 g without new conversions.
    settings.counts_per_gram = -1000.0f;
    EXPECT_EQ(hundredths(), 13) << "a cell mounted the other way";
}

TEST_F(Channel, MassTooLargeForTheReply) {
    // With the smallest factor the board accepts, the widest span of the
    // converter still fits...
    settings.counts_per_gram = 1.0f;
    // Both ends stay one count inside the limits, since a limit value itself is out of range. The
    // difference is 16777213 counts, here as many grams.
    settings.zero = converter_lowest + 1;
    start(true);
    feed({0, converter_highest - 1, converter_highest - 1, converter_highest - 1});
    // Single precision: whole hundredths up to 167 kg, coarser beyond.
    EXPECT_NEAR(hundredths(), 1677721300, 128);
    // ...a smaller one (never accepted, but let it come) does not.
    settings.counts_per_gram = 0.25f;
    int32_t result = 0;
    // Four times the grams make about 6.7 thousand million hundredths, beyond what an int32_t
    // holds, so the call must return false.
    EXPECT_FALSE(channel_mass_hundredths(state, settings, result)) << "67 million grams";
}

TEST_F(Channel, AbsentWhenNeverHeardOrSilent) {
    start(false);
    EXPECT_EQ(channel_status(state, 999), status_starting) << "a module takes 0.4 s to start";
    EXPECT_EQ(channel_status(state, 1001), status_absent);
    feed({0, 0, 0, 0, 0, 0});
    const uint32_t last = now_ms - 100;
    EXPECT_EQ(channel_status(state, last + 500), status_ready);
    EXPECT_EQ(channel_status(state, last + 501), status_absent) << "half a second without a conversion";
    // In unsigned arithmetic, a time 5 ms before the last conversion looks like a silence of some
    // 49 days; it has to count as none.
    EXPECT_EQ(channel_status(state, last - 5), status_ready)
        << "asked at a time taken just before the last read (a reply written while the modules are read)";
}

TEST_F(Channel, TimeNotWatchedIsNoSilence) {
    start(false);
    feed({0, 0, 0, 0, 0, 0});
    const uint32_t last = now_ms - 100;
    channel_watch(state, last + 10);
    // The 790 ms between these two calls do not count as silence. The loop below then watches in
    // steps of 10 ms until more than 500 ms have been seen.
    channel_watch(state, last + 800);  // the board was busy elsewhere
    EXPECT_EQ(channel_status(state, last + 800), status_ready);
    uint32_t at = last + 800;
    for (; at <= last + 800 + 510; at += 10) channel_watch(state, at);
    EXPECT_EQ(channel_status(state, at), status_absent) << "watched half a second more, and silent";
}

TEST_F(Channel, BackAfterASilence) {
    start(false);
    feed({0, 10, 10, 10, 10, 10});
    now_ms += 1000;
    feed({999999});  // the first conversion of a module that restarted
    EXPECT_EQ(status(), status_starting) << "dropped, and nothing else left to filter";
    feed({410, 410, 410});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(settings.zero, 10) << "the zero stays";
    EXPECT_EQ(hundredths(), 100);
}

TEST_F(Channel, ConverterLimitsAreOutOfRange) {
    for (const int32_t limit : {converter_highest, converter_lowest}) {
        start(false);
        feed({0, 0, 0, 0, 0, 0, limit});
        EXPECT_EQ(status(), status_out_of_range) << limit;
        // Three values are enough only because the limit emptied the window. Had two of the old
        // zeros stayed, the middle three would be 0, 400, 400 and the reading 0.67 g.
        feed({400, 400, 400});
        EXPECT_EQ(status(), status_ready) << "back in range";
        EXPECT_EQ(hundredths(), 100) << "the limit value was not averaged in";
    }
}

TEST_F(Channel, LimitsDoNotCountTowardsTheZero) {
    start(false);
    // The first value is dropped and the limit not counted, which leaves four of the five values a
    // zero needs.
    feed({0, converter_highest, 8, 8, 8, 8});
    EXPECT_EQ(status(), status_starting);
    feed({8});
    EXPECT_EQ(settings.zero, 8);
}

// Data-out stuck low: every read gives zeros and leaves the line low.
TEST_F(Channel, ReadsThatLeaveTheLineLowAreAFault) {
    start(false);
    for (int i = 0; i < 20; ++i) {
        channel_take_faulty_read(state, now_ms);
        now_ms += 100;
    }
    EXPECT_EQ(status(), status_faulty) << "from power-on";
    EXPECT_FALSE(state.zero_known) << "no zero from a faulty line";
    // This is 2.8 s after the start, well past the one second after which a channel never heard is
    // absent: faulty reads count as signs of life.
    EXPECT_EQ(channel_status(state, now_ms + 400), status_faulty) << "read, so not absent";
    const uint32_t last = now_ms - 100;
    EXPECT_FALSE(channel_wants_read(state, last + faulty_read_interval_ms - 1));
    EXPECT_TRUE(channel_wants_read(state, last + faulty_read_interval_ms));
    feed({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(status(), status_ready) << "the line repaired";
    channel_take_faulty_read(state, now_ms);
    EXPECT_EQ(channel_status(state, now_ms), status_faulty) << "one bad read is enough";
    now_ms += 100;
    feed({0, 400, 400});
    EXPECT_EQ(status(), status_starting) << "the first after the fault dropped, two kept";
    feed({400});
    EXPECT_EQ(hundredths(), 100) << "nothing from before the fault";
}

TEST_F(Channel, ConversionsFasterThanTheConverterAreAFault) {
    start(false);
    feed({0, 0, 0, 0, 0, 0});
    // One conversion read soon after a late one: dropped, no fault.
    channel_take_conversion(state, settings, 0, now_ms);
    // False tells the caller that the conversion was not used; 13 ms after the last one used, the
    // next is taken again.
    EXPECT_FALSE(channel_take_conversion(state, settings, 0, now_ms + 1));
    EXPECT_EQ(channel_status(state, now_ms + 1), status_ready);
    EXPECT_TRUE(channel_take_conversion(state, settings, 0, now_ms + 13)) << "80 a second is fine";
    uint32_t at = now_ms + 13;
    for (int i = 0; i < quick_conversions_for_fault; ++i) channel_take_conversion(state, settings, 0, ++at);
    EXPECT_EQ(channel_status(state, at), status_faulty);
}

TEST_F(Channel, MillisecondClockWrapping) {
    now_ms = 0xFFFFFE00u;
    // The clock starts 512 ms before it wraps and the last conversion comes 212 ms before. Time
    // 0x10 is then 228 ms later, and 0x300 is 980 ms later, past the half second.
    start(true);
    feed({0, 0, 0, 0});
    EXPECT_EQ(channel_status(state, 0x00000010u), status_ready) << "across the wrap";
    EXPECT_EQ(channel_status(state, 0x00000300u), status_absent);
}

}  // namespace
