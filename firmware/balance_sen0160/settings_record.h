// The settings the board keeps in its EEPROM: each channel's zero and
// factor, and where the zero comes from at power-on. Stored as a fixed
// record with a check, so that an EEPROM never written (all 0xFF) or
// damaged gives the defaults, never a garbage factor.
#pragma once

#include <stdint.h>

#include "load_cell_channel.h"

struct ScaleSettings {
    ChannelSettings channels[scale_channel_count];
    // false: the zero is taken from the first conversions at power-on;
    // true: the zero of the last tare is kept across restarts.
    bool zero_from_last_tare;
};

// A DFRobot 1 kg cell on its converter module gives about this many counts
// per gram; a scale reads roughly right before it is calibrated.
const float default_counts_per_gram = 1992.0f;
// A factor outside these bounds (in magnitude) is refused, read or computed.
const float lowest_counts_per_gram = 1.0f;
const float highest_counts_per_gram = 1000000.0f;

const uint8_t settings_record_size = 30;

void settings_defaults(ScaleSettings& settings);
bool plausible_counts_per_gram(float counts_per_gram);
void settings_encode(const ScaleSettings& settings, uint8_t record[settings_record_size]);
// false when the record fails its check or holds an implausible value;
// `settings` then holds the defaults.
bool settings_decode(const uint8_t record[settings_record_size], ScaleSettings& settings);
// CRC-16/CCITT-FALSE (polynomial 0x1021, starting at 0xFFFF).
uint16_t record_checksum(const uint8_t* bytes, uint8_t length);
