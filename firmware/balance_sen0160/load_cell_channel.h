// One channel of the scale: the conversions of its load-cell module (a
// 24-bit bridge converter), their smoothing, the channel's zero, and what
// the channel can say at a given moment. No hardware here: the sketch hands
// in each conversion with the time it was read.
#pragma once

#include <stdint.h>

const uint8_t scale_channel_count = 3;
// Conversions averaged into a reading: at about 10 conversions a second, a
// changed load is fully shown 0.4 s later.
const uint8_t smoothing_length = 4;
// The first conversion after a module starts is dropped (it may not have
// settled); the next ones give the zero at power-on.
const uint8_t conversions_dropped_at_start = 1;
const uint8_t zero_sample_length = 4;
// A module that sends no conversion for this long is taken as absent. A
// module that was never heard from gets longer: it takes 0.4 s to start.
const uint16_t module_silence_limit_ms = 500;
const uint16_t first_conversion_limit_ms = 1000;
// The converter's two limits: a value there is out of range, not a mass.
const int32_t converter_lowest = -8388608;  // 0x800000
const int32_t converter_highest = 8388607;  // 0x7FFFFF

// The 24 bits shifted out by the converter (most significant first), as a
// two's-complement number.
int32_t converter_value_from_bits(uint32_t bits);

// What the channel keeps across power-offs.
struct ChannelSettings {
    int32_t zero;            // converter counts for an empty scale
    float counts_per_gram;   // negative for a cell mounted the other way
    bool calibrated;         // false: the factory default factor
};

struct ChannelState {
    int32_t recent[smoothing_length];
    uint8_t recent_count;
    uint8_t next_recent;
    uint8_t conversions_since_start;  // stops counting at 255
    int32_t zero_sum;
    uint8_t zero_count;
    bool zero_known;
    bool at_limit;
    bool heard;
    uint32_t last_conversion_ms;
};

enum ChannelStatus : uint8_t {
    status_starting,      // module heard, zero not yet taken (or just powered)
    status_absent,        // no conversion for too long
    status_out_of_range,  // the last conversion was at a converter limit
    status_ready,
};

// zero_known: the zero is the one in the settings (kept from the last tare);
// otherwise it is taken from the first conversions.
void channel_start(ChannelState& channel, bool zero_known);
void channel_take_conversion(ChannelState& channel, ChannelSettings& settings, int32_t value, uint32_t now_ms);
ChannelStatus channel_status(const ChannelState& channel, uint32_t now_ms);
// The smoothed conversion, rounded to a whole count. Needs a status of ready.
int32_t channel_average(const ChannelState& channel);
// The smoothed conversion minus the zero, in counts (not rounded).
float channel_counts_above_zero(const ChannelState& channel, const ChannelSettings& settings);
// The mass in hundredths of a gram, rounded half away from zero; false when
// it does not fit (a tiny factor and a large load).
bool channel_mass_hundredths(const ChannelState& channel, const ChannelSettings& settings, int32_t& hundredths);
