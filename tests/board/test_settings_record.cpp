// The EEPROM records: what survives a power-off, and what a blank or
// damaged EEPROM gives; two copies, so that one damaged falls back to the other.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>

#include "settings_record.h"

namespace {

using record_bytes = std::array<uint8_t, settings_record_size>;

// Channel 1 is uncalibrated with a negative factor and channel 2 holds the highest zero accepted,
// so both signs, both flag values and a limit are covered. Each channel's zero and the tare flag
// differ from the defaults, which shows whether a refused decode really overwrote them.
scale_settings calibrated_settings() {
    scale_settings settings;
    settings_defaults(settings);
    settings.channels[0] = {84000, 437.5f, true};
    settings.channels[1] = {-120000, -1992.0f, false};
    settings.channels[2] = {converter_highest, 1.0f, true};
    settings.zero_from_last_tare = true;
    return settings;
}

// Sequence 7 is just a nonzero default; tests about the sequence or the order of the copies pass
// their own.
record_bytes encoded(const scale_settings& settings, uint16_t sequence = 7) {
    record_bytes record{};
    settings_encode(settings, sequence, record.data());
    return record;
}

bool decode(const record_bytes& record, scale_settings& settings) {
    uint16_t sequence = 0;
    return settings_decode(record.data(), settings, sequence);
}

void expect_defaults(const scale_settings& settings) {
    for (const channel_settings& channel : settings.channels) {
        EXPECT_EQ(channel.zero, 0);
        EXPECT_EQ(channel.counts_per_gram, default_counts_per_gram);
        EXPECT_FALSE(channel.calibrated);
    }
    EXPECT_FALSE(settings.zero_from_last_tare);
}

TEST(SettingsRecord, ChecksumIsCrc16CcittFalse) {
    // Nine separate characters rather than a string literal, so sizeof brings no terminating zero
    // into the sum; 0x29B1 is the well-known check value of this CRC for them.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(record_checksum(check, sizeof check), 0x29B1);
}

TEST(SettingsRecord, RoundTrip) {
    const scale_settings written = calibrated_settings();
    scale_settings read;
    ASSERT_TRUE(decode(encoded(written), read));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.channels[i].zero, written.channels[i].zero) << i;
        EXPECT_EQ(read.channels[i].counts_per_gram, written.channels[i].counts_per_gram) << i;
        EXPECT_EQ(read.channels[i].calibrated, written.channels[i].calibrated) << i;
    }
    EXPECT_TRUE(read.zero_from_last_tare);
}

TEST(SettingsRecord, DefaultsRoundTrip) {
    scale_settings defaults;
    settings_defaults(defaults);
    // Starts from calibrated values, so a field the decode forgot to write would fail
    // expect_defaults.
    scale_settings read = calibrated_settings();
    ASSERT_TRUE(decode(encoded(defaults), read));
    expect_defaults(read);
}

TEST(SettingsRecord, BlankOrZeroedEepromGivesTheDefaults) {
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
        record_bytes record;
        record.fill(fill);
        scale_settings read = calibrated_settings();
        EXPECT_FALSE(decode(record, read)) << int(fill);
        expect_defaults(read);
    }
}

TEST(SettingsRecord, AnyDamagedByteGivesTheDefaults) {
    const record_bytes good = encoded(calibrated_settings());
    for (size_t i = 0; i < good.size(); ++i) {
        // Lowest and highest bit of each byte in turn, the two check bytes included: one wrong bit
        // is enough to refuse the whole record.
        for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            record_bytes damaged = good;
            damaged[i] ^= flip;
            scale_settings read = calibrated_settings();
            EXPECT_FALSE(decode(damaged, read)) << "byte " << i << " flipped by " << int(flip);
            expect_defaults(read);
        }
    }
}

// Records whose check holds but whose values could not have been written by
// the board: refused all the same.
TEST(SettingsRecord, ImplausibleValuesGiveTheDefaults) {
    // The first three are smaller in magnitude than 1, and 2.0e6 is above 1000000. NaN fails every
    // ordering comparison, so a check that only refuses "below" or "above" would let it through.
    const float factors[] = {
        0.0f, 0.5f, -0.99f, 2.0e6f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const float factor : factors) {
        scale_settings settings = calibrated_settings();
        // One bad channel is enough: expect_defaults then wants the two good ones reset as well.
        // encoded() computes the check over the bad value, so the refusal comes from the value
        // itself.
        settings.channels[1].counts_per_gram = factor;
        scale_settings read;
        EXPECT_FALSE(decode(encoded(settings), read)) << factor;
        expect_defaults(read);
    }
    scale_settings beyond = calibrated_settings();
    // One above the zero that calibrated_settings() carries and RoundTrip accepts, which pins the
    // limit exactly.
    beyond.channels[2].zero = converter_highest + 1;
    scale_settings read;
    EXPECT_FALSE(decode(encoded(beyond), read)) << "a zero beyond 24 bits";

    record_bytes unknown_flags = encoded(calibrated_settings());
    unknown_flags[3] |= 0x10;
    // Made again after the flag change, or the record would be refused for its checksum and prove
    // nothing about flags. It covers bytes 0 to 29 and is stored low byte first: 0x29B1 would go
    // in as B1, then 29.
    const uint16_t checksum = record_checksum(unknown_flags.data(), 30);
    unknown_flags[30] = static_cast<uint8_t>(checksum);
    unknown_flags[31] = static_cast<uint8_t>(checksum >> 8);
    EXPECT_FALSE(decode(unknown_flags, read)) << "flags this layout does not have";
}

TEST(SettingsRecord, SequenceNumberRoundTrip) {
    for (const uint16_t sequence : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {
        scale_settings read;
        // None of the sequences tried, so a decode that did not set it would show.
        uint16_t got = 1234;
        ASSERT_TRUE(settings_decode(encoded(calibrated_settings(), sequence).data(), read, got));
        EXPECT_EQ(got, sequence);
    }
}

// The first board program wrote one record of 30 bytes: a teacher who
// loads this one keeps the calibration.
TEST(SettingsRecord, FirstLayoutStillReads) {
    // Turns a current record into the old one: 1 in byte 2, the check over 28 bytes put at 28 and
    // 29, and the last two bytes 0xFF as on blank EEPROM. It was encoded with sequence 7, yet has
    // to read as 0.
    record_bytes record = encoded(calibrated_settings());
    record[2] = 1;
    const uint16_t checksum = record_checksum(record.data(), 28);
    record[28] = static_cast<uint8_t>(checksum);
    record[29] = static_cast<uint8_t>(checksum >> 8);
    record[30] = record[31] = 0xFF;
    scale_settings read;
    uint16_t sequence = 99;
    ASSERT_TRUE(settings_decode(record.data(), read, sequence));
    EXPECT_EQ(sequence, 0);
    EXPECT_EQ(read.channels[0].counts_per_gram, 437.5f);
}

// ---- the two copies ----------------------------------------------------

using area_bytes = std::array<uint8_t, settings_area_size>;

area_bytes blank_area() {
    area_bytes area;
    area.fill(0xFF);
    return area;
}

// Saves as the board does: the prepared record written where it says.
void save(area_bytes& area, const scale_settings& settings, settings_memory& memory) {
    uint8_t record[settings_record_size];
    // Also brings memory up to date, so the same memory serves the next save without a load in
    // between. The assertion below keeps a bad index from writing outside the area; it leaves this
    // helper only, not the calling test.
    const uint8_t copy = settings_prepare_save(settings, memory, record);
    ASSERT_LT(copy, settings_copy_count);
    std::memcpy(area.data() + copy * settings_record_size, record, settings_record_size);
}

struct loaded_settings {
    scale_settings settings;
    settings_memory memory;
};

loaded_settings load(const area_bytes& area) {
    loaded_settings loaded;
    settings_load(area.data(), loaded.settings, loaded.memory);
    return loaded;
}

// The factor of channel 0 serves as a mark telling which save was read back.
scale_settings with_factor(float factor) {
    scale_settings settings = calibrated_settings();
    settings.channels[0].counts_per_gram = factor;
    return settings;
}

TEST(SettingsCopies, BlankThenSavedAgainAndAgain) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    EXPECT_EQ(loaded.memory.origin, settings_never_saved);
    expect_defaults(loaded.settings);
    // Each save goes to the other copy; the newest is read back.
    for (int i = 1; i <= 5; ++i) {
        save(area, with_factor(100.0f * i), loaded.memory);
        EXPECT_EQ(loaded.memory.origin, i == 1 ? settings_from_one_copy : settings_from_both_copies) << i;
        // A fresh load, as after a power-off, must agree with the memory that the saves kept up to
        // date by themselves.
        const loaded_settings again = load(area);
        EXPECT_EQ(again.settings.channels[0].counts_per_gram, 100.0f * i) << i;
        EXPECT_EQ(again.memory.origin, loaded.memory.origin) << i;
        EXPECT_EQ(again.memory.newest_copy, loaded.memory.newest_copy) << i;
    }
}

TEST(SettingsCopies, OneDamagedCopyFallsBackToTheOther) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    save(area, with_factor(200.0f), loaded.memory);
    save(area, with_factor(300.0f), loaded.memory);  // newest, in copy 1
    // byte counts from the start of the whole area, so 17 lies in copy 0 and settings_record_size
    // + 17 in copy 1. factor is what must be read and so also tells the surviving copy: 200 is
    // copy 0, 300 is copy 1.
    struct abi_case {
        const char* what;
        size_t byte;
        float factor;
    };
    const abi_case cases[] = {
        {"the newer copy damaged: the older one", settings_record_size + 17, 200.0f},
        {"the older copy damaged: the newer one", 17, 300.0f},
        {"the newer copy's check damaged", settings_record_size + 31, 200.0f},
    };
    for (const abi_case& c : cases) {
        area_bytes damaged = area;
        damaged[c.byte] ^= 0x04;
        loaded_settings read = load(damaged);
        EXPECT_EQ(read.memory.origin, settings_other_copy_damaged) << c.what;
        EXPECT_EQ(read.settings.channels[0].counts_per_gram, c.factor) << c.what;
        // The next save goes over the damaged copy, never over the good one.
        const area_bytes before = damaged;
        save(damaged, with_factor(400.0f), read.memory);
        const size_t good_copy = c.factor == 200.0f ? 0 : 1;
        EXPECT_TRUE(std::equal(before.begin() + good_copy * settings_record_size,
                               before.begin() + (good_copy + 1) * settings_record_size,
                               damaged.begin() + good_copy * settings_record_size))
            << c.what;
        // The save replaced the damaged copy, so both hold again, and the new factor has to win
        // over the survivor's, whichever copy it lies in.
        const loaded_settings after = load(damaged);
        EXPECT_EQ(after.memory.origin, settings_from_both_copies) << c.what;
        EXPECT_EQ(after.settings.channels[0].counts_per_gram, 400.0f) << c.what;
    }
}

TEST(SettingsCopies, BothDamagedGiveTheDefaults) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    save(area, with_factor(200.0f), loaded.memory);
    save(area, with_factor(300.0f), loaded.memory);
    area[5] ^= 0x01;
    area[settings_record_size + 5] ^= 0x01;
    const loaded_settings read = load(area);
    EXPECT_EQ(read.memory.origin, settings_copies_damaged);
    expect_defaults(read.settings);
    loaded_settings saved = read;
    save(area, with_factor(500.0f), saved.memory);
    // One save mends one copy; the other is still reported as damaged, not as never written, and a
    // fresh load must say the same.
    EXPECT_EQ(saved.memory.origin, settings_other_copy_damaged);
    EXPECT_EQ(load(area).memory.origin, settings_other_copy_damaged);
}

TEST(SettingsCopies, NewerAcrossTheSequenceWrap) {
    area_bytes area = blank_area();
    // 0xFFFF plus one wraps to 0 in 16 bits, so 0 is the newer. A plain greater-than would pick
    // 0xFFFF and give 200 instead of 300. The newer record sits in copy 0, so taking the later
    // position would fail too.
    const record_bytes older = encoded(with_factor(200.0f), 0xFFFF);
    const record_bytes newer = encoded(with_factor(300.0f), 0x0000);
    std::copy(newer.begin(), newer.end(), area.begin());
    std::copy(older.begin(), older.end(), area.begin() + settings_record_size);
    const loaded_settings read = load(area);
    EXPECT_EQ(read.memory.origin, settings_from_both_copies);
    EXPECT_EQ(read.memory.newest_copy, 0);
    EXPECT_EQ(read.settings.channels[0].counts_per_gram, 300.0f);
}

// Both limits belong to the range and the sign is free: 1 and 1000000 pass, 0.999 and -1000001 do
// not.
TEST(SettingsRecord, PlausibleFactors) {
    EXPECT_TRUE(plausible_counts_per_gram(1.0f));
    EXPECT_TRUE(plausible_counts_per_gram(-1.0f));
    EXPECT_TRUE(plausible_counts_per_gram(1000000.0f));
    EXPECT_FALSE(plausible_counts_per_gram(0.999f));
    EXPECT_FALSE(plausible_counts_per_gram(-1000001.0f));
}

}  // namespace
