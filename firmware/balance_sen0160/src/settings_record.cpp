#include "settings_record.h"

// Layout of a record, little-endian:
//   0-1  'b' 's'     2  layout version (3)
//   3    flags: bit 0 zero from the last tare, bits 1-3 channel n calibrated,
//        bits 4-6 channel n tared
//   4-15 zero of the last tare of channels 0, 1, 2 (int32)
//  16-27 counts per hundred grams of channels 0, 1, 2 (int32)
//  28-29 sequence number, one more at each save (wrapping)
//  30-31 record_checksum of bytes 0-29
// The earlier layouts still read. Their factors were in counts per gram, in
// IEEE single precision. Version 2 had no tared bits, and saved
// as the zero whatever zero was in force, a tare's or one taken at
// power-on: a zero other than 0 there counts as a tare's. The first
// program's layout (version 1) was the same with the checksum at 28-29 and
// no sequence, in a single record at the start of the EEPROM.
namespace {

const uint8_t magic_first = 'b';
const uint8_t magic_second = 's';
const uint8_t first_layout_version = 1;
const uint8_t second_layout_version = 2;
const uint8_t layout_version = 3;
const uint8_t tared_flags_at = 4;
const uint8_t zeros_at = 4;
const uint8_t factors_at = 16;
// Bytes 28-29 mean a checksum in one layout and a sequence number in the other, so the version
// byte has to be tested before they are interpreted.
const uint8_t first_layout_checksum_at = 28;
const uint8_t sequence_at = 28;
const uint8_t checksum_at = 30;

uint16_t get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Shifts by constants: single byte moves on the board, where a shift by a
// variable is a loop.
void put_u32(uint8_t* at, uint32_t value) {
    put_u16(at, static_cast<uint16_t>(value));
    put_u16(at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t get_u32(const uint8_t* at) { return get_u16(at) | static_cast<uint32_t>(get_u16(at + 2)) << 16; }

}  // namespace

void settings_defaults(scale_settings& settings) {
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        settings.channels[i].tare_zero = 0;
        settings.channels[i].tared = false;
        settings.channels[i].counts_per_hundred_grams = default_counts_per_hundred_grams;
        settings.channels[i].calibrated = false;
    }
    settings.zero_from_last_tare = false;
}

bool magnitude_within(int32_t value, int32_t lowest, int32_t highest) {
    // Negated as unsigned: -2^31 has no opposite among int32_t.
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return magnitude >= static_cast<uint32_t>(lowest) && magnitude <= static_cast<uint32_t>(highest);
}

bool plausible_counts_per_hundred_grams(int32_t counts_per_hundred_grams) {
    return magnitude_within(counts_per_hundred_grams, lowest_counts_per_hundred_grams,
                            highest_counts_per_hundred_grams);
}

int32_t counts_per_hundred_grams_from_float(uint32_t bits) {
    // value = mantissa x 2^(exponent - 150), the mantissa with its leading 1:
    // value x 100 fits 31 bits before the shift.
    const uint8_t exponent = static_cast<uint8_t>(bits >> 23);
    const uint32_t mantissa = (bits & 0x7FFFFFul) | 0x800000ul;
    // From 1 (exponent 127) to below 2^20 (146): anything else, zeros,
    // infinities and NaN included, is no factor.
    if (exponent < 127 || exponent > 146) return 0;
    const uint8_t shift = static_cast<uint8_t>(150 - exponent);
    const int32_t magnitude = static_cast<int32_t>((mantissa * 100 + (1ul << (shift - 1))) >> shift);
    const int32_t value = (bits & 0x80000000ul) ? -magnitude : magnitude;
    return plausible_counts_per_hundred_grams(value) ? value : 0;
}

uint16_t record_checksum(const uint8_t* bytes, uint8_t length) {
    uint16_t crc = 0xFFFF;
    for (uint8_t i = 0; i < length; ++i) {
        // The byte enters at the top of the register and leaves one bit at a time, highest first;
        // each 1 shifted out folds the polynomial in. A length of 0 returns 0xFFFF.
        crc ^= static_cast<uint16_t>(bytes[i]) << 8;
        for (uint8_t bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

void settings_encode(const scale_settings& settings, uint16_t sequence, uint8_t record[settings_record_size]) {
    record[0] = magic_first;
    record[1] = magic_second;
    record[2] = layout_version;
    uint8_t flags = settings.zero_from_last_tare ? 1 : 0;
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        const channel_settings& channel = settings.channels[i];
        if (channel.calibrated) flags |= static_cast<uint8_t>(2 << i);
        if (channel.tared) flags |= static_cast<uint8_t>(1 << (tared_flags_at + i));
        put_u32(record + zeros_at + 4 * i, static_cast<uint32_t>(channel.tared ? channel.tare_zero : 0));
        put_u32(record + factors_at + 4 * i, static_cast<uint32_t>(channel.counts_per_hundred_grams));
    }
    record[3] = flags;
    put_u16(record + sequence_at, sequence);
    put_u16(record + checksum_at, record_checksum(record, checksum_at));
}

bool settings_decode(const uint8_t record[settings_record_size], scale_settings& settings, uint16_t& sequence) {
    settings_defaults(settings);
    sequence = 0;
    const uint8_t layout = record[2];
    const uint8_t flags = record[3];
    const uint8_t unused_flags = layout == layout_version ? 0x80 : 0xF0;
    if (record[0] != magic_first || record[1] != magic_second || (flags & unused_flags) != 0) return false;
    if (layout == layout_version || layout == second_layout_version) {
        if (record_checksum(record, checksum_at) != get_u16(record + checksum_at)) return false;
        sequence = get_u16(record + sequence_at);
    } else if (layout != first_layout_version ||
               record_checksum(record, first_layout_checksum_at) != get_u16(record + first_layout_checksum_at)) {
        return false;
    }
    scale_settings read;
    read.zero_from_last_tare = (flags & 1) != 0;
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        channel_settings& channel = read.channels[i];
        channel.tare_zero = static_cast<int32_t>(get_u32(record + zeros_at + 4 * i));
        channel.tared = layout == layout_version ? (flags & (1 << (tared_flags_at + i))) != 0 : channel.tare_zero != 0;
        const uint32_t factor = get_u32(record + factors_at + 4 * i);
        channel.counts_per_hundred_grams =
            layout == layout_version ? static_cast<int32_t>(factor) : counts_per_hundred_grams_from_float(factor);
        channel.calibrated = (flags & (2 << i)) != 0;
        if (channel.tare_zero < converter_lowest || channel.tare_zero > converter_highest ||
            !plausible_counts_per_hundred_grams(channel.counts_per_hundred_grams)) {
            return false;
        }
    }
    settings = read;
    return true;
}

namespace {

bool blank(const uint8_t* bytes, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) {
        if (bytes[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

// The area must hold both records. Each is decoded on its own, so damage in one does not affect
// the other.
void settings_load(const uint8_t* area, scale_settings& settings, settings_memory& memory) {
    scale_settings copies[settings_copy_count];
    uint16_t sequences[settings_copy_count];
    bool readable[settings_copy_count];
    for (uint8_t i = 0; i < settings_copy_count; ++i) {
        readable[i] = settings_decode(area + i * settings_record_size, copies[i], sequences[i]);
    }
    memory.newest_copy = 0;
    memory.newest_sequence = 0;
    // The signed 16-bit difference orders the numbers across the wrap: 65535 in copy 0 and 0 in
    // copy 1 give +1, so copy 1 is newer. Equal numbers select copy 0.
    if (readable[0] && readable[1]) {
        memory.origin = settings_from_both_copies;
        // The newer of two sequence numbers, across their wrap.
        memory.newest_copy = static_cast<int16_t>(sequences[1] - sequences[0]) > 0 ? 1 : 0;
    } else if (readable[0] || readable[1]) {
        memory.newest_copy = readable[1] ? 1 : 0;
        const uint8_t other = memory.newest_copy == 0 ? 1 : 0;
        // An unreadable copy counts as damaged as soon as one of its bytes differs from 0xFF.
        memory.origin = blank(area + other * settings_record_size, settings_record_size) ? settings_from_one_copy
                                                                                         : settings_other_copy_damaged;
    } else {
        memory.origin = blank(area, settings_area_size) ? settings_never_saved : settings_copies_damaged;
        // The first save goes to copy 0, as if copy 1 held sequence 0.
        memory.newest_copy = 1;
        settings_defaults(settings);
        return;
    }
    memory.newest_sequence = sequences[memory.newest_copy];
    settings = copies[memory.newest_copy];
}

uint8_t settings_prepare_save(const scale_settings& settings, settings_memory& memory,
                              uint8_t record[settings_record_size]) {
    // The target is the copy not in use, so the current settings stay readable during the write.
    // After a blank start, saves go to copy 0 with sequence 1, then copy 1 with sequence 2. The
    // memory advances here, before any write, so each prepared record has to be written.
    const uint8_t copy = memory.newest_copy == 0 ? 1 : 0;
    const uint16_t sequence = static_cast<uint16_t>(memory.newest_sequence + 1);
    settings_encode(settings, sequence, record);
    // Once written, the EEPROM holds it as the newer copy; the other copy,
    // readable or not, is untouched.
    // Written over: the older readable copy, or the one that could not be read.
    switch (memory.origin) {
        // From a blank area, one save leaves the other copy still blank; from two damaged ones, it
        // leaves one damaged. In the remaining cases a readable copy stays beside the new one.
        case settings_never_saved: memory.origin = settings_from_one_copy; break;
        case settings_copies_damaged: memory.origin = settings_other_copy_damaged; break;
        default: memory.origin = settings_from_both_copies; break;
    }
    memory.newest_copy = copy;
    memory.newest_sequence = sequence;
    return copy;
}
