// The EEPROM record: what survives a power-off, and what a blank or damaged
// EEPROM gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "settings_record.h"

namespace {

using Record = std::array<uint8_t, settings_record_size>;

ScaleSettings calibrated_settings() {
    ScaleSettings settings;
    settings_defaults(settings);
    settings.channels[0] = {84000, 437.5f, true};
    settings.channels[1] = {-120000, -1992.0f, false};
    settings.channels[2] = {converter_highest, 1.0f, true};
    settings.zero_from_last_tare = true;
    return settings;
}

Record encoded(const ScaleSettings& settings) {
    Record record{};
    settings_encode(settings, record.data());
    return record;
}

void expect_defaults(const ScaleSettings& settings) {
    for (const ChannelSettings& channel : settings.channels) {
        EXPECT_EQ(channel.zero, 0);
        EXPECT_EQ(channel.counts_per_gram, default_counts_per_gram);
        EXPECT_FALSE(channel.calibrated);
    }
    EXPECT_FALSE(settings.zero_from_last_tare);
}

TEST(SettingsRecord, ChecksumIsCrc16CcittFalse) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(record_checksum(check, sizeof check), 0x29B1);
}

TEST(SettingsRecord, RoundTrip) {
    const ScaleSettings written = calibrated_settings();
    ScaleSettings read;
    ASSERT_TRUE(settings_decode(encoded(written).data(), read));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.channels[i].zero, written.channels[i].zero) << i;
        EXPECT_EQ(read.channels[i].counts_per_gram, written.channels[i].counts_per_gram) << i;
        EXPECT_EQ(read.channels[i].calibrated, written.channels[i].calibrated) << i;
    }
    EXPECT_TRUE(read.zero_from_last_tare);
}

TEST(SettingsRecord, DefaultsRoundTrip) {
    ScaleSettings defaults;
    settings_defaults(defaults);
    ScaleSettings read = calibrated_settings();
    ASSERT_TRUE(settings_decode(encoded(defaults).data(), read));
    expect_defaults(read);
}

TEST(SettingsRecord, BlankOrZeroedEepromGivesTheDefaults) {
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
        Record record;
        record.fill(fill);
        ScaleSettings read = calibrated_settings();
        EXPECT_FALSE(settings_decode(record.data(), read)) << int(fill);
        expect_defaults(read);
    }
}

TEST(SettingsRecord, AnyDamagedByteGivesTheDefaults) {
    const Record good = encoded(calibrated_settings());
    for (size_t i = 0; i < good.size(); ++i) {
        for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            Record damaged = good;
            damaged[i] ^= flip;
            ScaleSettings read = calibrated_settings();
            EXPECT_FALSE(settings_decode(damaged.data(), read)) << "byte " << i << " flipped by " << int(flip);
            expect_defaults(read);
        }
    }
}

// Records whose check holds but whose values could not have been written by
// the board: refused all the same.
TEST(SettingsRecord, ImplausibleValuesGiveTheDefaults) {
    const float factors[] = {0.0f, 0.5f, -0.99f, 2.0e6f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (const float factor : factors) {
        ScaleSettings settings = calibrated_settings();
        settings.channels[1].counts_per_gram = factor;
        ScaleSettings read;
        EXPECT_FALSE(settings_decode(encoded(settings).data(), read)) << factor;
        expect_defaults(read);
    }
    ScaleSettings beyond = calibrated_settings();
    beyond.channels[2].zero = converter_highest + 1;
    ScaleSettings read;
    EXPECT_FALSE(settings_decode(encoded(beyond).data(), read)) << "a zero beyond 24 bits";

    Record unknown_flags = encoded(calibrated_settings());
    unknown_flags[3] |= 0x10;
    const uint16_t checksum = record_checksum(unknown_flags.data(), 28);
    unknown_flags[28] = static_cast<uint8_t>(checksum);
    unknown_flags[29] = static_cast<uint8_t>(checksum >> 8);
    EXPECT_FALSE(settings_decode(unknown_flags.data(), read)) << "flags this layout does not have";
}

TEST(SettingsRecord, PlausibleFactors) {
    EXPECT_TRUE(plausible_counts_per_gram(1.0f));
    EXPECT_TRUE(plausible_counts_per_gram(-1.0f));
    EXPECT_TRUE(plausible_counts_per_gram(1000000.0f));
    EXPECT_FALSE(plausible_counts_per_gram(0.999f));
    EXPECT_FALSE(plausible_counts_per_gram(-1000001.0f));
}

}  // namespace
