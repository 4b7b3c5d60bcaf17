// The settings the board keeps in its EEPROM: each channel's last tare and
// factor, and where the zero comes from at power-on. Stored twice, as two
// records with a check and a sequence number: each save overwrites the
// older record, so that a save cut by a power-off, or a record damaged
// later, leaves the other one to read. An EEPROM never written (all 0xFF)
// or with both records damaged gives the defaults, never a garbage factor.
#pragma once

#include <stdint.h>

#include "load_cell_channel.h"

struct scale_settings {
    channel_settings channels[scale_channel_count];
    // false: the zero is taken from the first conversions at power-on;
    // true: each tared channel starts with the zero of its last tare.
    bool zero_from_last_tare;
};

// A DFRobot 1 kg cell on its converter module gives about 1992 counts per
// gram; a scale reads roughly right before it is calibrated.
const int32_t default_counts_per_hundred_grams = 199200;
// A factor outside 1 to 1000000 counts per gram (in magnitude) is refused,
// read or computed.
const int32_t lowest_counts_per_hundred_grams = 100;
const int32_t highest_counts_per_hundred_grams = 100000000;

const uint8_t settings_record_size = 32;
const uint8_t settings_copy_count = 2;
// The two records, one after the other from the start of the EEPROM.
const uint8_t settings_area_size = settings_copy_count * settings_record_size;

void settings_defaults(scale_settings& settings);
// lowest <= |value| <= highest, for bounds from 0 to 2^31 - 1.
bool magnitude_within(int32_t value, int32_t lowest, int32_t highest);
bool plausible_counts_per_hundred_grams(int32_t counts_per_hundred_grams);
// An IEEE single-precision factor of the earlier layouts, in counts per
// hundred grams, rounded half away from zero; 0 when it is not a number
// from 1 to 1000000 in magnitude.
int32_t counts_per_hundred_grams_from_float(uint32_t bits);
void settings_encode(const scale_settings& settings, uint16_t sequence, uint8_t record[settings_record_size]);
// false when the record fails its check or holds an implausible value;
// `settings` then holds the defaults. A record of the first program's
// layout (a single record, no sequence) reads with sequence 0; in the
// layouts before this one, a channel whose zero is 0 counts as never tared.
bool settings_decode(const uint8_t record[settings_record_size], scale_settings& settings, uint16_t& sequence);

// What the board found in its EEPROM at power-on.
enum settings_origin : uint8_t {
    settings_from_both_copies,    // both readable; the newer used
    settings_from_one_copy,       // the other never written
    settings_other_copy_damaged,  // the other unreadable (damaged, or a save cut short)
    settings_never_saved,         // blank: the defaults
    settings_copies_damaged,      // something there, nothing readable: the defaults
};

struct settings_memory {
    settings_origin origin;
    uint8_t newest_copy;  // 0 or 1; the next save goes to the other
    uint16_t newest_sequence;
};

// Reads the settings area (settings_area_size bytes).
void settings_load(const uint8_t* area, scale_settings& settings, settings_memory& memory);
// The record of the next save, and where it goes: copy `returned`, at
// returned x settings_record_size. `memory` then describes the EEPROM as
// it will be once the record is written.
uint8_t settings_prepare_save(const scale_settings& settings, settings_memory& memory,
                              uint8_t record[settings_record_size]);
// CRC-16/CCITT-FALSE (polynomial 0x1021, starting at 0xFFFF).
__attribute__((noinline)) uint16_t record_checksum(const uint8_t* bytes, uint8_t length);
