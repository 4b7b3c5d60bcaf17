// One channel: conversions in, zero, smoothing and status out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "load_cell_channel.h"

namespace {

// Checks the arithmetic on converter values by tables, then drives a channel_state through whole
// runs of conversions. The Channel fixture keeps its own millisecond clock: start sets the channel
// going 400 ms before the next conversion, feed gives values 100 ms apart, and status and
// hundredths read the outcome. After a start, a silence or a fault the first conversion is
// dropped, so many lists open with a throwaway value. Five kept values make a full window, of
// which the middle three count; a zero not given beforehand is taken from the first such window.
struct bits_case {
    uint32_t bits;
    int32_t value;
};

TEST(LoadCellChannel, TwentyFourBitTwosComplement) {
    // From 0x800000 up the value is the bits less 2^24: 0x80D4A0 is 8443040, less 16777216 gives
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
    // Sum, count and spread are those of the values left after trimming: in the row of eight, 9
    // and 4194303 go, and 10, 10, 11, 12, 12, 13 give 68, 6 and 3.
    int32_t sum;
    uint8_t count;
    int32_t spread;
};

TEST(LoadCellChannel, TrimmedSet) {
    const trim_case cases[] = {
        {"nothing", {}, 0, 0, 0},
        {"one value, kept", {5}, 5, 1, 0},
        {"two values, both kept", {9, 5}, 14, 2, 4},
        {"three: the median", {9, 1, 5}, 5, 1, 0},
        {"five: the middle three", {7, 3, 5, 100, -100}, 15, 3, 4},
        {"eight with one wild value", {10, 12, 11, 4194303, 13, 9, 10, 12}, 68, 6, 3},
    };
    for (const trim_case& c : cases) {
        // The rows are const, so trimmed_set gets a copy. In the empty row data() may be null, and
        // the count of 0 has to keep it from being read.
        std::vector<int32_t> values = c.values;
        const trimmed_values set = trimmed_set(values.data(), static_cast<uint8_t>(values.size()));
        EXPECT_EQ(set.sum, c.sum) << c.what;
        EXPECT_EQ(set.count, c.count) << c.what;
        EXPECT_EQ(set.spread, c.spread) << c.what;
    }
}

struct quotient_case {
    const char* what;
    int32_t numerator;
    int32_t denominator;
    // The result is numerator / denominator times ten to this power, rounded: 2 / 3 with 2
    // decimals is 66.67, so 67.
    uint8_t decimals;
    // False for a zero divisor, one above 400000000, or a result past 2000000000. Ten times a
    // remainder below 400000000 still fits in 32 unsigned bits. A refused result is not compared,
    // so the 0 in those rows is only a filler.
    bool fits;
    int32_t result;
};

TEST(LoadCellChannel, ScaledQuotient) {
    const quotient_case cases[] = {
        {"a whole quotient", 12, 4, 0, true, 3},
        {"a half rounds away from zero", 7, 2, 0, true, 4},
        {"a negative half too", -7, 2, 0, true, -4},
        {"a negative divisor", 7, -2, 0, true, -4},
        {"two negatives", -7, -2, 0, true, 4},
        {"below a half", 1, 3, 2, true, 33},
        {"above a half", 2, 3, 2, true, 67},
        {"a mass: 218750 counts above zero at 437.50 counts per gram", 3 * 218750, 3 * 43750, 4, true, 50000},
        {"a factor: 218750 counts for 500 g", 6 * 218750, 6 * 500000, 5, true, 43750},
        {"the widest remainder the board meets", 399999999, 400000000, 5, true, 100000},
        {"the most negative numerator", INT32_MIN, 100000000, 2, true, -2147},
        {"up to two thousand million", 200000000, 1, 1, true, 2000000000},
        {"past it", 200000001, 1, 1, false, 0},
        {"far past it in the whole part", 2000000000, 1, 4, false, 0},
        {"a zero divisor", 5, 0, 2, false, 0},
        {"a divisor too wide for the digits", 5, 400000001, 2, false, 0},
    };
    for (const quotient_case& c : cases) {
        int32_t result = -1;
        EXPECT_EQ(scaled_quotient(c.numerator, c.denominator, c.decimals, result), c.fits) << c.what;
        if (c.fits) {
            EXPECT_EQ(result, c.result) << c.what;
        }
    }
}

// A channel fed one conversion every 100 ms, as the converter sends them.
class Channel : public ::testing::Test {
  protected:
    channel_state state{};
    // 400 counts per gram, so 4 counts are one hundredth: 4000 counts read as 1000.
    int32_t counts_per_hundred_grams = 40000;
    uint32_t now_ms = 400;

    void start() { channel_start(state, now_ms - 400); }
    // Started with a zero already known (a tare's, or one kept across a restart).
    void start_with_zero(int32_t zero) {
        start();
        channel_set_zero(state, zero, zero_from_tare);
    }
    void feed(std::vector<int32_t> values) {
        for (const int32_t value : values) {
            channel_take_conversion(state, value, now_ms);
            now_ms += 100;
        }
    }
    channel_condition status() const { return channel_status(state, now_ms - 100); }
    int32_t hundredths() const {
        int32_t result = 0;
        EXPECT_TRUE(channel_mass_hundredths(state, counts_per_hundred_grams, result));
        return result;
    }
};

TEST_F(Channel, ZeroFromTheFirstFullWindowAfterTheOneDropped) {
    start();
    feed({999999, 1000, 1002, 1001, 1003});
    EXPECT_EQ(status(), status_starting) << "four conversions kept: no zero yet";
    EXPECT_EQ(state.origin, zero_to_take);
    feed({1004});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(state.zero, 1002) << "the middle three of 1000 to 1004";
    EXPECT_EQ(state.origin, zero_from_conversions);
    EXPECT_EQ(hundredths(), 0);
}

TEST_F(Channel, OneWildConversionAtPowerOnIsNotTheZero) {
    start();
    feed({0, 1000, 1000, 4194303, 1000, 1000});
    EXPECT_EQ(state.zero, 1000);
}

TEST_F(Channel, AZeroGivenAtTheStart) {
    start_with_zero(5000);
    feed({0, 5000 + 400 * 25, 5000 + 400 * 25});
    EXPECT_EQ(status(), status_starting) << "two conversions kept";
    feed({5000 + 400 * 25});
    EXPECT_EQ(status(), status_ready) << "ready at three: their median";
    EXPECT_EQ(state.zero, 5000) << "no zero taken over it";
    EXPECT_EQ(state.origin, zero_from_tare);
    EXPECT_EQ(hundredths(), 2500);
    // A zero to take, given as such, is taken from the conversions to come.
    start();
    // The value 123 must have no effect: with origin zero_to_take the channel waits for five kept
    // conversions all the same.
    channel_set_zero(state, 123, zero_to_take);
    feed({0, 7000, 7000, 7000, 7000});
    EXPECT_EQ(status(), status_starting);
    feed({7000});
    EXPECT_EQ(state.zero, 7000);
    EXPECT_EQ(state.origin, zero_from_conversions);
}

TEST_F(Channel, AChangedLoadShownWholeFourConversionsLater) {
    start();
    feed({0, 0, 0, 0, 0, 0});
    // With one 4000 among five values, trimming removes it; with two, one of the three kept is
    // 4000, which gives 333; with three, two are, which gives 667; with four, all three are 4000.
    const int32_t expected[] = {0, 333, 667, 1000, 1000};  // 10 g appears
    for (const int32_t hundredths_after : expected) {
        feed({4000});
        EXPECT_EQ(hundredths(), hundredths_after);
    }
    EXPECT_EQ(channel_average(state), 4000);
}

TEST_F(Channel, OneWildConversionNeverReachesTheReading) {
    start();
    feed({0, 0, 0, 0, 0, 0, 4000, 4000, 4000, 4000, 4000});
    for (const int32_t wild : {4194303, -4194304, 0}) {
        feed({wild});
        EXPECT_EQ(hundredths(), 1000) << wild;
        // Four good values leave the wild one as the oldest of the five; the next wild one pushes
        // it out, so the window never holds two, of which one could survive the trimming.
        feed({4000, 4000, 4000, 4000});
        EXPECT_EQ(hundredths(), 1000) << wild;
    }
}

TEST_F(Channel, ScatteredConversionsAreNoReading) {
    start();
    feed({0, 0, 0, 0, 0, 0});
    feed({1000000, 1000000});
    EXPECT_EQ(status(), status_ready) << "a step is no scatter, even half through the window";
    // The kept values here are -300000, 300000 and 600000, a spread of 900000, while the step
    // above kept 0, 0 and 1000000: spread alone cannot tell scatter from a step.
    feed({600000, -600000, 300000, 900000, -300000});
    EXPECT_EQ(status(), status_scattered);
    feed({400, 400, 400});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(hundredths(), 100);
}

TEST_F(Channel, MassRoundsHalfAwayFromZero) {
    // 1000 counts per gram, so 125 counts are 12.5 hundredths, an exact half.
    counts_per_hundred_grams = 100000;
    start_with_zero(0);
    feed({0, 125, 125, 125});
    EXPECT_EQ(hundredths(), 13) << "0.125 g";
    feed({-125, -125, -125, -125, -125});
    EXPECT_EQ(hundredths(), -13) << "-0.125 g";
    counts_per_hundred_grams = -100000;
    EXPECT_EQ(hundredths(), 13) << "a cell mounted the other way";
    counts_per_hundred_grams = 43750;
    feed({5403, 5403, 5403, 5403, 5403});
    EXPECT_EQ(hundredths(), 1235) << "12.35 g at 437.50 counts per gram, 12.3497 exactly";
}

TEST_F(Channel, MassTooLargeForTheReply) {
    // With the smallest factor the board accepts, the widest span of the
    // converter still fits, to the hundredth...
    counts_per_hundred_grams = 100;
    // The zero and the load stand one count inside the converter's limits, since the limits
    // themselves are out of range. The span is 16777213 counts, at one count per gram 1677721300
    // hundredths.
    start_with_zero(converter_lowest + 1);
    feed({0, converter_highest - 1, converter_highest - 1, converter_highest - 1});
    EXPECT_EQ(hundredths(), 1677721300);
    // ...a smaller one (never accepted, but let it come) does not.
    counts_per_hundred_grams = 25;
    // Four times as many grams make 6710885200 hundredths, more than 32 bits hold.
    int32_t result = 0;
    EXPECT_FALSE(channel_mass_hundredths(state, counts_per_hundred_grams, result)) << "67 million grams";
}

TEST_F(Channel, AbsentWhenNeverHeardOrSilent) {
    start();
    EXPECT_EQ(channel_status(state, 999), status_starting) << "a module takes 0.4 s to start";
    EXPECT_EQ(channel_status(state, 1001), status_absent);
    feed({0, 0, 0, 0, 0, 0});
    const uint32_t last = now_ms - 100;
    EXPECT_EQ(channel_status(state, last + 500), status_ready);
    EXPECT_EQ(channel_status(state, last + 501), status_absent) << "half a second without a conversion";
    // In plain unsigned arithmetic the last conversion would lie about 49 days back here, so a
    // time slightly before it must not count as silence.
    EXPECT_EQ(channel_status(state, last - 5), status_ready)
        << "asked at a time taken just before the last read (a reply written while the modules are read)";
}

TEST_F(Channel, TimeNotWatchedIsNoSilence) {
    start();
    feed({0, 0, 0, 0, 0, 0});
    const uint32_t last = now_ms - 100;
    channel_watch(state, last + 10);
    // The 790 ms between the two watches are not counted as silence, though they exceed the half
    // second.
    channel_watch(state, last + 800);  // the board was busy elsewhere
    EXPECT_EQ(channel_status(state, last + 800), status_ready);
    uint32_t at = last + 800;
    for (; at <= last + 800 + 510; at += 10) channel_watch(state, at);
    EXPECT_EQ(channel_status(state, at), status_absent) << "watched half a second more, and silent";
}

TEST_F(Channel, BackAfterASilence) {
    start();
    feed({0, 10, 10, 10, 10, 10});
    now_ms += 1000;
    feed({999999});  // the first conversion of a module that restarted
    EXPECT_EQ(status(), status_starting) << "dropped, and nothing else left to filter";
    feed({410, 410, 410});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(state.zero, 10) << "the zero stays";
    EXPECT_EQ(hundredths(), 100);
}

TEST_F(Channel, ConverterLimitsAreOutOfRange) {
    for (const int32_t limit : {converter_highest, converter_lowest}) {
        start();
        feed({0, 0, 0, 0, 0, 0, limit});
        EXPECT_EQ(status(), status_out_of_range) << limit;
        // Three values give the whole 100 only if the zeros from before the limit are gone as
        // well: 0, 0, 400, 400, 400 would trim to 0, 400, 400 and read 67.
        feed({400, 400, 400});
        EXPECT_EQ(status(), status_ready) << "back in range";
        EXPECT_EQ(hundredths(), 100) << "the limit value was not averaged in";
    }
}

TEST_F(Channel, LimitsDoNotCountTowardsTheZero) {
    start();
    feed({0, converter_highest, 8, 8, 8, 8});
    EXPECT_EQ(status(), status_starting);
    feed({8});
    EXPECT_EQ(state.zero, 8);
}

// Data-out stuck low: every read gives zeros and leaves the line low.
TEST_F(Channel, ReadsThatLeaveTheLineLowAreAFault) {
    start();
    for (int i = 0; i < 20; ++i) {
        channel_take_faulty_read(state, now_ms);
        now_ms += 100;
    }
    EXPECT_EQ(status(), status_faulty) << "from power-on";
    EXPECT_EQ(state.origin, zero_to_take) << "no zero from a faulty line";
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
    start();
    feed({0, 0, 0, 0, 0, 0});
    // One conversion read soon after a late one: dropped, no fault.
    channel_take_conversion(state, 0, now_ms);
    // A return of false means the value was not taken. 80 a second leaves 12.5 ms between
    // conversions, so 1 ms is too quick and 13 ms is not.
    EXPECT_FALSE(channel_take_conversion(state, 0, now_ms + 1));
    EXPECT_EQ(channel_status(state, now_ms + 1), status_ready);
    EXPECT_TRUE(channel_take_conversion(state, 0, now_ms + 13)) << "80 a second is fine";
    uint32_t at = now_ms + 13;
    // The time moves on before each call, so every conversion comes 1 ms after the one before it,
    // until the count for a fault is reached.
    for (int i = 0; i < quick_conversions_for_fault; ++i) channel_take_conversion(state, 0, ++at);
    EXPECT_EQ(channel_status(state, at), status_faulty);
}

TEST_F(Channel, MillisecondClockWrapping) {
    // The four conversions come from 0xFFFFFE00 to 0xFFFFFF2C. 0x10 is then 228 ms after the last
    // and 0x300 is 980 ms after it, one within the half second and one beyond it.
    now_ms = 0xFFFFFE00u;
    start_with_zero(0);
    feed({0, 0, 0, 0});
    EXPECT_EQ(channel_status(state, 0x00000010u), status_ready) << "across the wrap";
    EXPECT_EQ(channel_status(state, 0x00000300u), status_absent);
}

}  // namespace
