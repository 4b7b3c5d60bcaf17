// The record of the zeros in force that RAM keeps across a restart without
// power loss, and the choice the board makes at start: a power-on (the
// reset flags say so, or RAM holds no record that passes its check) or a
// restart that kept everything.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "restart_record.h"

namespace {

using record_bytes = std::array<uint8_t, restart_record_size>;

std::array<channel_state, scale_channel_count> channels_with_zeros() {
    std::array<channel_state, scale_channel_count> channels{};
    const int32_t zeros[] = {84000, -8388608, 0};
    const zero_origin origins[] = {zero_from_tare, zero_from_conversions, zero_to_take};
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        channel_start(channels[i], 0);
        channel_set_zero(channels[i], zeros[i], origins[i]);
    }
    return channels;
}

record_bytes kept_record(const std::array<channel_state, scale_channel_count>& channels) {
    record_bytes record{};
    restart_record_keep(record.data(), channels.data());
    return record;
}

TEST(RestartRecord, ARestartGivesBackTheZeros) {
    const auto channels = channels_with_zeros();
    const record_bytes record = kept_record(channels);
    kept_zero zeros[scale_channel_count];
    // No flag: the Uno's bootloader clears them; EXTRF and WDRF: a reset
    // by DTR or the button, a watchdog, as the old Nano bootloader leaves them.
    for (const uint8_t flags : {0x00, 0x02, 0x08, 0x0A}) {
        ASSERT_TRUE(restart_kept_ram(static_cast<uint8_t>(flags), record.data(), zeros)) << flags;
        for (uint8_t i = 0; i < scale_channel_count; ++i) {
            EXPECT_EQ(zeros[i].zero, channels[i].zero) << int(i);
            EXPECT_EQ(zeros[i].origin, channels[i].origin) << int(i);
        }
    }
}

TEST(RestartRecord, APowerLossInTheFlagsWins) {
    const record_bytes record = kept_record(channels_with_zeros());
    kept_zero zeros[scale_channel_count];
    for (const uint8_t flags : {reset_flag_power_on, reset_flag_brown_out, uint8_t(reset_flag_power_on | 0x02)}) {
        EXPECT_FALSE(restart_kept_ram(flags, record.data(), zeros)) << int(flags);
    }
}

// The Uno's bootloader leaves no flag: at power-on only the check tells
// random RAM from a record.
TEST(RestartRecord, RandomRamIsAPowerOn) {
    std::mt19937 random(21);
    kept_zero zeros[scale_channel_count];
    int kept = 0;
    for (int i = 0; i < 100000; ++i) {
        record_bytes record;
        for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
        kept += restart_kept_ram(0, record.data(), zeros) ? 1 : 0;
    }
    EXPECT_EQ(kept, 0);
    record_bytes blank;
    for (const uint8_t fill : {0x00, 0xFF}) {
        blank.fill(fill);
        EXPECT_FALSE(restart_kept_ram(0, blank.data(), zeros)) << int(fill);
    }
}

TEST(RestartRecord, AnyDamagedByteIsAPowerOn) {
    const record_bytes good = kept_record(channels_with_zeros());
    kept_zero zeros[scale_channel_count];
    for (size_t i = 0; i < good.size(); ++i) {
        for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            record_bytes damaged = good;
            damaged[i] ^= flip;
            EXPECT_FALSE(restart_kept_ram(0, damaged.data(), zeros)) << "byte " << i << " flipped by " << int(flip);
        }
    }
}

TEST(RestartRecord, WrittenAgainOnlyWhenAZeroChanges) {
    auto channels = channels_with_zeros();
    record_bytes record = kept_record(channels);
    const record_bytes first = record;
    restart_record_keep(record.data(), channels.data());
    EXPECT_EQ(record, first);
    channel_set_zero(channels[2], 310000, zero_from_conversions);
    restart_record_keep(record.data(), channels.data());
    EXPECT_NE(record, first);
    kept_zero zeros[scale_channel_count];
    ASSERT_TRUE(restart_kept_ram(0, record.data(), zeros));
    EXPECT_EQ(zeros[2].zero, 310000);
    EXPECT_EQ(zeros[2].origin, zero_from_conversions);
}

}  // namespace
