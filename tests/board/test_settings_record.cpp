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

// Sample settings that differ from the defaults in every channel: a positive and a negative zero,
// a factor of each sign, one channel left uncalibrated, and channel 2 at two limits at once, the
// highest converter reading and the smallest accepted factor, 100. Tests also preload it into the
// output, so that a decode which leaves old values in place is caught.
scale_settings calibrated_settings() {
    scale_settings settings;
    settings_defaults(settings);
    settings.channels[0] = {84000, true, 43750, true};
    settings.channels[1] = {-120000, true, -199200, false};
    settings.channels[2] = {converter_highest, true, 100, true};
    settings.zero_from_last_tare = true;
    return settings;
}

// Gives the IEEE bit pattern of a float, 1.0f becoming 0x3F800000. The bytes are copied because
// reading a float through an integer pointer is undefined behaviour in C++.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A record as the programs before this one wrote it: factors in counts per
// gram as IEEE single precision, no tared bits; the first program's layout
// had its check at 28-29 and no sequence.
record_bytes earlier_layout_record(uint8_t layout, const int32_t zeros[3], const float factors[3], uint8_t flags) {
    record_bytes record{};
    record[0] = 'b';
    record[1] = 's';
    record[2] = layout;
    record[3] = flags;
    for (int i = 0; i < 3; ++i) {
        // Made unsigned before the shifts, so that a negative zero is split into its two's
        // complement bytes.
        const uint32_t zero = static_cast<uint32_t>(zeros[i]);
        const uint32_t factor = float_bits(factors[i]);
        for (int b = 0; b < 4; ++b) {
            // Low byte first: 84000 is 0x00014820 and is stored as 20 48 01 00. Zeros fill bytes 4
            // to 15, four per channel, and factors 16 to 27.
            record[4 + 4 * i + b] = static_cast<uint8_t>(zero >> (8 * b));
            record[16 + 4 * i + b] = static_cast<uint8_t>(factor >> (8 * b));
        }
    }
    // The check covers every byte before it: 28 bytes in layout 1, 30 in the later layout, where
    // the sequence at 28-29 is covered too. It must therefore be computed after the sequence is
    // set.
    const size_t checksum_at = layout == 1 ? 28 : 30;
    if (layout != 1) record[28] = 5;  // sequence 5
    const uint16_t checksum = record_checksum(record.data(), static_cast<uint8_t>(checksum_at));
    record[checksum_at] = static_cast<uint8_t>(checksum);
    record[checksum_at + 1] = static_cast<uint8_t>(checksum >> 8);
    // In layout 1 these two bytes lie past the check, so they are filled as in an erased EEPROM
    // and must not affect the reading.
    if (layout == 1) record[30] = record[31] = 0xFF;
    return record;
}

// Encodes into a fresh record; the default sequence 7 serves the tests that do not look at the
// sequence.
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
        EXPECT_EQ(channel.tare_zero, 0);
        EXPECT_FALSE(channel.tared);
        EXPECT_EQ(channel.counts_per_hundred_grams, default_counts_per_hundred_grams);
        EXPECT_FALSE(channel.calibrated);
    }
    EXPECT_FALSE(settings.zero_from_last_tare);
}

TEST(SettingsRecord, ChecksumIsCrc16CcittFalse) {
    // Written as separate characters because a string literal would add a terminating null, which
    // sizeof would count as a tenth byte.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(record_checksum(check, sizeof check), 0x29B1);
}

TEST(SettingsRecord, RoundTrip) {
    scale_settings written = calibrated_settings();
    written.channels[1].tared = false;  // a channel never tared keeps no zero
    scale_settings read;
    ASSERT_TRUE(decode(encoded(written), read));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.channels[i].tared, i != 1) << i;
        // Channel 1 still holds -120000 when it is encoded, but its tared bit is off, so the zero
        // must come back as 0.
        EXPECT_EQ(read.channels[i].tare_zero, i == 1 ? 0 : written.channels[i].tare_zero) << i;
        EXPECT_EQ(read.channels[i].counts_per_hundred_grams, written.channels[i].counts_per_hundred_grams) << i;
        EXPECT_EQ(read.channels[i].calibrated, written.channels[i].calibrated) << i;
    }
    EXPECT_TRUE(read.zero_from_last_tare);
}

TEST(SettingsRecord, Layout) {
    // A sequence with two different bytes shows the byte order: 0x02 at 28, then 0x01 at 29.
    const record_bytes record = encoded(calibrated_settings(), 0x0102);
    EXPECT_EQ(record[2], 3) << "layout version";
    // Bit 0x01 is the zero_from_last_tare flag, the calibrated bits start at 0x02 and the tared
    // bits at 0x10. Here they add up to 0x7B; 0x04 is missing because channel 1 is not calibrated.
    EXPECT_EQ(record[3], 0x01 | 0x02 | 0x08 | 0x10 | 0x20 | 0x40) << "zero fixe, calibrated 0 and 2, all tared";
    const uint8_t zero0[] = {0x20, 0x48, 0x01, 0x00};  // 84000
    EXPECT_TRUE(std::equal(zero0, zero0 + 4, record.begin() + 4));
    const uint8_t factor1[] = {0xE0, 0xF5, 0xFC, 0xFF};  // -199200
    // Channel 1's factor starts at 16 + 4 * 1 = 20.
    EXPECT_TRUE(std::equal(factor1, factor1 + 4, record.begin() + 20));
    EXPECT_EQ(record[28], 0x02);
    EXPECT_EQ(record[29], 0x01);
}

TEST(SettingsRecord, DefaultsRoundTrip) {
    scale_settings defaults;
    settings_defaults(defaults);
    scale_settings read = calibrated_settings();
    ASSERT_TRUE(decode(encoded(defaults), read));
    expect_defaults(read);
}

TEST(SettingsRecord, BlankOrZeroedEepromGivesTheDefaults) {
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
        record_bytes record;
        record.fill(fill);
        // Starts from calibrated values, so the test passes only if a refused record also
        // overwrites the output with the defaults.
        scale_settings read = calibrated_settings();
        EXPECT_FALSE(decode(record, read)) << int(fill);
        expect_defaults(read);
    }
}

TEST(SettingsRecord, AnyDamagedByteGivesTheDefaults) {
    const record_bytes good = encoded(calibrated_settings());
    for (size_t i = 0; i < good.size(); ++i) {
        // The lowest and the highest bit of each byte in turn, check bytes included. Flipping 0x01
        // in byte 2 turns layout 3 into 2, which is also readable and has its check at the same
        // place, so there the check has to catch it.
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
    // Accepted magnitudes run from 100 to 100000000. These are zero, two that are too small, one
    // just past the top, and the lowest int32_t, whose magnitude does not fit in an int32_t.
    const int32_t factors[] = {0, 50, -99, 100000001, std::numeric_limits<int32_t>::min()};
    for (const int32_t factor : factors) {
        scale_settings settings = calibrated_settings();
        settings.channels[1].counts_per_hundred_grams = factor;
        scale_settings read;
        EXPECT_FALSE(decode(encoded(settings), read)) << factor;
        expect_defaults(read);
    }
    scale_settings beyond = calibrated_settings();
    beyond.channels[2].tare_zero = converter_highest + 1;
    scale_settings read;
    EXPECT_FALSE(decode(encoded(beyond), read)) << "a zero beyond 24 bits";

    record_bytes unknown_flags = encoded(calibrated_settings());
    unknown_flags[3] |= 0x80;
    // The check is computed again over the changed flags; otherwise the record would be refused
    // for a wrong check and the test would say nothing about the flags.
    const uint16_t checksum = record_checksum(unknown_flags.data(), 30);
    unknown_flags[30] = static_cast<uint8_t>(checksum);
    unknown_flags[31] = static_cast<uint8_t>(checksum >> 8);
    EXPECT_FALSE(decode(unknown_flags, read)) << "flags this layout does not have";
}

TEST(SettingsRecord, SequenceNumberRoundTrip) {
    for (const uint16_t sequence : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {
        scale_settings read;
        // A value that is none of the sequences tried, so an output left unwritten shows up.
        uint16_t got = 1234;
        ASSERT_TRUE(settings_decode(encoded(calibrated_settings(), sequence).data(), read, got));
        EXPECT_EQ(got, sequence);
    }
}

// The earlier board programs' records: a teacher who loads this one keeps
// the calibration, and a zero of 0 (never tared, no module) is no tare.
TEST(SettingsRecord, EarlierLayoutsStillRead) {
    const int32_t zeros[] = {84000, 0, -120000};
    // Counts per gram, to be read back times 100 and rounded: 437.4937 gives 43749.37, hence
    // 43749.
    const float factors[] = {437.5f, -1992.0f, 437.4937f};
    for (const uint8_t layout : {uint8_t{1}, uint8_t{2}}) {
        scale_settings read;
        uint16_t sequence = 99;
        // Flags 0x01 and 0x02 stand for zero_from_last_tare and channel 0 calibrated. The
        // temporary record lives until the whole expression ends, so the pointer from data() stays
        // valid during the call.
        ASSERT_TRUE(settings_decode(earlier_layout_record(layout, zeros, factors, 0x01 | 0x02).data(), read, sequence))
            << int(layout);
        // Layout 1 carries no sequence and reads as 0, replacing the 99 set above.
        EXPECT_EQ(sequence, layout == 1 ? 0 : 5);
        EXPECT_TRUE(read.zero_from_last_tare);
        const int32_t factors_read[] = {43750, -199200, 43749};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read.channels[i].counts_per_hundred_grams, factors_read[i]) << int(layout) << " " << i;
            EXPECT_EQ(read.channels[i].tared, zeros[i] != 0) << int(layout) << " " << i;
            EXPECT_EQ(read.channels[i].tare_zero, zeros[i]) << int(layout) << " " << i;
            EXPECT_EQ(read.channels[i].calibrated, i == 0) << int(layout) << " " << i;
        }
        // Their flags had no tared bits.
        ASSERT_FALSE(settings_decode(earlier_layout_record(layout, zeros, factors, 0x10).data(), read, sequence))
            << int(layout);
        // 0.5 counts per gram is 50 per hundred grams, under the minimum of 100. One bad channel
        // refuses the whole record.
        const float implausible[] = {437.5f, 0.5f, 437.5f};
        ASSERT_FALSE(settings_decode(earlier_layout_record(layout, zeros, implausible, 0).data(), read, sequence))
            << int(layout);
    }
}

// One conversion: the old factor and the integer expected from it. Zero can mean no factor because
// it is never an accepted factor.
struct float_factor_case {
    float counts_per_gram;
    int32_t counts_per_hundred_grams;  // 0: no factor
};

TEST(SettingsRecord, FactorsOfTheEarlierLayouts) {
    // The bounds apply before rounding: 0.999 gives 99.9, which would round to 100, yet it is
    // refused. At one million, neighbouring floats are 0.0625 apart, so 1000000.0625 is the first
    // value above the upper bound. 437.125 is exact in binary, which makes 43712.5 a true tie.
    const float_factor_case cases[] = {
        {1.0f, 100},
        {-1.0f, -100},
        {437.5f, 43750},
        {437.125f, 43713},  // 43712.5: half away from zero
        {-437.125f, -43713},
        {1992.0f, 199200},
        {1000000.0f, 100000000},
        {1000000.0625f, 0},  // just past the bound
        {1048575.9f, 0},
        {4.0e6f, 0},
        {0.999f, 0},
        {0.5f, 0},
        {0.0f, 0},
        {1.0e-40f, 0},  // subnormal
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const float_factor_case& c : cases) {
        // The function takes the bit pattern, so infinities, NaN and subnormals are passed to it
        // as plain integers.
        EXPECT_EQ(counts_per_hundred_grams_from_float(float_bits(c.counts_per_gram)), c.counts_per_hundred_grams)
            << c.counts_per_gram;
    }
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
    // Besides filling the record and choosing the copy, this updates memory, so the caller must
    // hand the same memory to the next save.
    const uint8_t copy = settings_prepare_save(settings, memory, record);
    // Stops before a bad index becomes an offset outside the area. A failed ASSERT leaves this
    // function but not the calling test, and it needs a function returning void.
    ASSERT_LT(copy, settings_copy_count);
    std::memcpy(area.data() + copy * settings_record_size, record, settings_record_size);
}

// The settings read, together with the memory that the next save needs in order to choose its
// copy.
struct loaded_settings {
    scale_settings settings;
    settings_memory memory;
};

loaded_settings load(const area_bytes& area) {
    loaded_settings loaded;
    settings_load(area.data(), loaded.settings, loaded.memory);
    return loaded;
}

// Changes channel 0's factor alone, which serves as a mark to tell one save from another.
scale_settings with_factor(int32_t factor) {
    scale_settings settings = calibrated_settings();
    settings.channels[0].counts_per_hundred_grams = factor;
    return settings;
}

TEST(SettingsCopies, BlankThenSavedAgainAndAgain) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    EXPECT_EQ(loaded.memory.origin, settings_never_saved);
    expect_defaults(loaded.settings);
    // Each save goes to the other copy; the newest is read back.
    for (int i = 1; i <= 5; ++i) {
        save(area, with_factor(10000 * i), loaded.memory);
        // After the first save the other copy is still blank; from the second on both are valid.
        EXPECT_EQ(loaded.memory.origin, i == 1 ? settings_from_one_copy : settings_from_both_copies) << i;
        // Loading afresh from the bytes must agree with the memory kept up to date across the
        // saves, as after a power-off.
        const loaded_settings again = load(area);
        EXPECT_EQ(again.settings.channels[0].counts_per_hundred_grams, 10000 * i) << i;
        EXPECT_EQ(again.memory.origin, loaded.memory.origin) << i;
        EXPECT_EQ(again.memory.newest_copy, loaded.memory.newest_copy) << i;
    }
}

TEST(SettingsCopies, OneDamagedCopyFallsBackToTheOther) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    save(area, with_factor(20000), loaded.memory);
    save(area, with_factor(30000), loaded.memory);  // newest, in copy 1
    // byte is an offset into the whole area, so settings_record_size + 17 falls in copy 1; factor
    // is what channel 0 must read after the damage.
    struct abi_case {
        const char* what;
        size_t byte;
        int32_t factor;
    };
    const abi_case cases[] = {
        {"the newer copy damaged: the older one", settings_record_size + 17, 20000},
        {"the older copy damaged: the newer one", 17, 30000},
        {"the newer copy's check damaged", settings_record_size + 31, 20000},
    };
    for (const abi_case& c : cases) {
        area_bytes damaged = area;
        // Byte 17 is the second byte of channel 0's factor. The flip turns 20000 (0x4E20) into
        // 18976 (0x4A20), still a plausible factor, so the value alone does not betray the damage.
        damaged[c.byte] ^= 0x04;
        loaded_settings read = load(damaged);
        EXPECT_EQ(read.memory.origin, settings_other_copy_damaged) << c.what;
        EXPECT_EQ(read.settings.channels[0].counts_per_hundred_grams, c.factor) << c.what;
        // The next save goes over the damaged copy, never over the good one.
        const area_bytes before = damaged;
        save(damaged, with_factor(40000), read.memory);
        // 20000 was saved first, into copy 0, so reading it back means that copy 0 is the intact
        // one.
        const size_t good_copy = c.factor == 20000 ? 0 : 1;
        EXPECT_TRUE(std::equal(before.begin() + good_copy * settings_record_size,
                               before.begin() + (good_copy + 1) * settings_record_size,
                               damaged.begin() + good_copy * settings_record_size))
            << c.what;
        const loaded_settings after = load(damaged);
        EXPECT_EQ(after.memory.origin, settings_from_both_copies) << c.what;
        // The new record must also rank as newer than the surviving copy, whichever of the two
        // that was; otherwise the old factor would be read.
        EXPECT_EQ(after.settings.channels[0].counts_per_hundred_grams, 40000) << c.what;
    }
}

TEST(SettingsCopies, BothDamagedGiveTheDefaults) {
    area_bytes area = blank_area();
    loaded_settings loaded = load(area);
    save(area, with_factor(20000), loaded.memory);
    save(area, with_factor(30000), loaded.memory);
    area[5] ^= 0x01;
    area[settings_record_size + 5] ^= 0x01;
    const loaded_settings read = load(area);
    // The settings are the same defaults as for a blank area, but the origin keeps damage apart
    // from never saved.
    EXPECT_EQ(read.memory.origin, settings_copies_damaged);
    expect_defaults(read.settings);
    loaded_settings saved = read;
    save(area, with_factor(50000), saved.memory);
    // One save repairs one copy; the other stays damaged until a later save reaches it.
    EXPECT_EQ(saved.memory.origin, settings_other_copy_damaged);
    EXPECT_EQ(load(area).memory.origin, settings_other_copy_damaged);
}

TEST(SettingsCopies, NewerAcrossTheSequenceWrap) {
    area_bytes area = blank_area();
    // The sequence is 16 bits wide, so 0xFFFF is followed by 0. Comparing the numbers by size
    // would pick the older record in copy 1 and read 20000.
    const record_bytes older = encoded(with_factor(20000), 0xFFFF);
    const record_bytes newer = encoded(with_factor(30000), 0x0000);
    std::copy(newer.begin(), newer.end(), area.begin());
    std::copy(older.begin(), older.end(), area.begin() + settings_record_size);
    const loaded_settings read = load(area);
    EXPECT_EQ(read.memory.origin, settings_from_both_copies);
    EXPECT_EQ(read.memory.newest_copy, 0);
    EXPECT_EQ(read.settings.channels[0].counts_per_hundred_grams, 30000);
}

// Both bounds are inclusive and apply to the magnitude, so the sign does not matter: 100 and -100
// pass, 99 and -100000001 do not.
TEST(SettingsRecord, PlausibleFactors) {
    EXPECT_TRUE(plausible_counts_per_hundred_grams(100));
    EXPECT_TRUE(plausible_counts_per_hundred_grams(-100));
    EXPECT_TRUE(plausible_counts_per_hundred_grams(100000000));
    EXPECT_FALSE(plausible_counts_per_hundred_grams(99));
    EXPECT_FALSE(plausible_counts_per_hundred_grams(-100000001));
    EXPECT_FALSE(plausible_counts_per_hundred_grams(0));
}

}  // namespace
