// One channel: conversions in, zero, smoothing and status out.
#include <gtest/gtest.h>

#include <vector>

#include "load_cell_channel.h"

namespace {

struct BitsCase {
    uint32_t bits;
    int32_t value;
};

TEST(LoadCellChannel, TwentyFourBitTwosComplement) {
    const BitsCase cases[] = {
        {0x000000, 0}, {0x000001, 1}, {0x7FFFFF, 8388607}, {0x800000, -8388608},
        {0xFFFFFF, -1}, {0x80D4A0, -8334176}, {0x1000001, 1},  // bits above the 24th are not the converter's
    };
    for (const BitsCase& c : cases) EXPECT_EQ(converter_value_from_bits(c.bits), c.value) << std::hex << c.bits;
}

// A channel fed one conversion every 100 ms, as the converter sends them.
class Channel : public ::testing::Test {
protected:
    ChannelState state{};
    ChannelSettings settings{0, 400.0f, false};
    uint32_t now_ms = 400;

    void start(bool zero_known) { channel_start(state, zero_known); }
    void feed(std::vector<int32_t> values) {
        for (const int32_t value : values) {
            channel_take_conversion(state, settings, value, now_ms);
            now_ms += 100;
        }
    }
    ChannelStatus status() const { return channel_status(state, now_ms - 100); }
    int32_t hundredths() const {
        int32_t result = 0;
        EXPECT_TRUE(channel_mass_hundredths(state, settings, result));
        return result;
    }
};

TEST_F(Channel, ZeroFromTheFirstConversionsAfterTheOneDropped) {
    start(false);
    feed({999999, 1000, 1002, 1001});
    EXPECT_EQ(status(), status_starting) << "three conversions kept: no zero yet";
    feed({1003});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(settings.zero, 1002) << "(1000 + 1002 + 1001 + 1003) / 4, rounded";
    EXPECT_EQ(hundredths(), 0);
}

TEST_F(Channel, ZeroKeptFromTheSettings) {
    settings.zero = 5000;
    start(true);
    feed({0, 5000 + 400 * 25});
    EXPECT_EQ(status(), status_ready) << "ready at the first conversion kept";
    EXPECT_EQ(settings.zero, 5000);
    EXPECT_EQ(hundredths(), 2500);
}

TEST_F(Channel, SmoothingOverTheLastFourConversions) {
    start(false);
    feed({0, 0, 0, 0, 0});
    feed({4000});  // 10 g appears
    EXPECT_EQ(hundredths(), 250) << "a quarter of the change";
    feed({4000});
    EXPECT_EQ(hundredths(), 500);
    feed({4000, 4000});
    EXPECT_EQ(hundredths(), 1000) << "the whole change after four conversions";
    EXPECT_EQ(channel_average(state), 4000);
}

TEST_F(Channel, MassRoundsHalfAwayFromZero) {
    settings.counts_per_gram = 1000.0f;
    start(true);
    feed({0, 125});
    EXPECT_EQ(hundredths(), 13) << "0.125 g";
    feed({-125, -125, -125, -125});
    EXPECT_EQ(hundredths(), -13) << "-0.125 g";
    settings.counts_per_gram = -1000.0f;
    EXPECT_EQ(hundredths(), 13) << "a cell mounted the other way";
}

TEST_F(Channel, MassTooLargeForTheReply) {
    // With the smallest factor the board accepts, the widest span of the
    // converter still fits...
    settings.counts_per_gram = 1.0f;
    settings.zero = converter_lowest + 1;
    start(true);
    feed({0, converter_highest - 1});
    // Single precision: whole hundredths up to 167 kg, coarser beyond.
    EXPECT_NEAR(hundredths(), 1677721300, 128);
    // ...a smaller one (never accepted, but let it come) does not.
    settings.counts_per_gram = 0.25f;
    int32_t result = 0;
    EXPECT_FALSE(channel_mass_hundredths(state, settings, result)) << "67 million grams";
}

TEST_F(Channel, AbsentWhenNeverHeardOrSilent) {
    start(false);
    EXPECT_EQ(channel_status(state, 999), status_starting) << "a module takes 0.4 s to start";
    EXPECT_EQ(channel_status(state, 1001), status_absent);
    feed({0, 0, 0, 0, 0});
    const uint32_t last = now_ms - 100;
    EXPECT_EQ(channel_status(state, last + 500), status_ready);
    EXPECT_EQ(channel_status(state, last + 501), status_absent) << "half a second without a conversion";
}

TEST_F(Channel, BackAfterASilence) {
    start(false);
    feed({0, 10, 10, 10, 10});
    now_ms += 1000;
    feed({999999});  // the first conversion of a module that restarted
    EXPECT_EQ(status(), status_starting) << "dropped, and nothing else left to smooth";
    feed({410});
    EXPECT_EQ(status(), status_ready);
    EXPECT_EQ(settings.zero, 10) << "the zero stays";
    EXPECT_EQ(hundredths(), 100);
}

TEST_F(Channel, ConverterLimitsAreOutOfRange) {
    for (const int32_t limit : {converter_highest, converter_lowest}) {
        start(false);
        feed({0, 0, 0, 0, 0, limit});
        EXPECT_EQ(status(), status_out_of_range) << limit;
        feed({400});
        EXPECT_EQ(status(), status_ready) << "back in range";
        EXPECT_EQ(hundredths(), 100) << "the limit value was not averaged in";
    }
}

TEST_F(Channel, LimitsDoNotCountTowardsTheZero) {
    start(false);
    feed({0, converter_highest, 8, 8, 8});
    EXPECT_EQ(status(), status_starting);
    feed({8});
    EXPECT_EQ(settings.zero, 8);
}

TEST_F(Channel, MillisecondClockWrapping) {
    start(true);
    now_ms = 0xFFFFFF00u;
    feed({0, 0});
    EXPECT_EQ(channel_status(state, 0x00000010u), status_ready) << "172 ms after the last conversion, across the wrap";
    EXPECT_EQ(channel_status(state, 0x00000200u), status_absent);
}

}  // namespace
