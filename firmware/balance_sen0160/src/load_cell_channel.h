// One channel of the scale: the conversions of its load-cell module (a
// 24-bit bridge converter), their filter, the channel's zero, and what the
// channel can say at a given moment. No hardware here: the sketch hands in
// each conversion with the time it was read, and the reads that went wrong.
#pragma once

#include <stdint.h>

const uint8_t scale_channel_count = 3;

// The filter: the last five conversions, of which the highest and the
// lowest are left out and the middle three averaged. One wild conversion
// never reaches the reading; a changed load is shown whole four conversions
// later (0.4 s at 10 conversions a second, 0.05 s at 80). Three
// conversions already give a reading (their median).
const uint8_t filter_length = 5;
const uint8_t filter_ready_length = 3;
// The first conversion after a module starts is dropped (it may not have
// settled); the zero at power-on is the filter's first full window after it.
const uint8_t conversions_dropped_at_start = 1;
// A module watched this long without a conversion is taken as absent; one
// never heard from gets longer (a module powered with the board takes 0.4 s
// to start). Time the board spent elsewhere (an EEPROM write) is not counted.
const uint16_t module_silence_limit_ms = 500;
const uint16_t first_conversion_limit_ms = 1000;
// A gap between two looks at the modules longer than this was not watched.
const uint8_t watch_gap_ms = 20;
// The converter makes at most 80 conversions a second (12.5 ms apart):
// several in a row much closer than that come from a faulty line.
const uint8_t shortest_conversion_interval_ms = 4;
const uint8_t quick_conversions_for_fault = 3;
// A faulty converter is read again this often, to see it come back, not
// more (each read keeps interrupts off for a third of a millisecond).
const uint8_t faulty_read_interval_ms = 100;
// Kept conversions this far apart on both sides of the middle one are no
// load on a scale but a converter giving noise (a loose wire).
const int32_t scattered_gap_counts = 200000;
// The converter's two limits: a value there is out of range, not a mass.
const int32_t converter_lowest = -8388608;  // 0x800000
const int32_t converter_highest = 8388607;  // 0x7FFFFF

// The 24 bits shifted out by the converter (most significant first), as a
// two's-complement number.
int32_t converter_value_from_bits(uint32_t bits);

// What the channel keeps across power-offs, in the EEPROM.
struct channel_settings {
    int32_t tare_zero;  // converter counts of the last tare (meaningless when not tared)
    bool tared;         // false: no tare was ever made on this channel
    // The factor, in counts per hundred grams: 43750 is 437.50 counts per
    // gram, to the hundredth that reglages shows. Negative for a cell
    // mounted the other way.
    int32_t counts_per_hundred_grams;
    bool calibrated;  // false: the factory default factor
};

// Where the zero in force on a channel comes from.
enum zero_origin : uint8_t {
    zero_to_take,           // none yet: the first conversions to come give it
    zero_from_conversions,  // the first conversions after a power-on (or after the module appeared)
    zero_from_tare,         // a tare, made now or kept from an earlier one
};

struct channel_state {
    int32_t window[filter_length];  // in order of arrival, oldest first
    uint8_t window_count;
    uint8_t conversions_since_start;  // stops counting at 255
    int32_t zero;                     // the zero in force, in counts
    zero_origin origin;
    bool at_limit;
    bool heard;
    bool faulty;                // the last read went wrong
    uint8_t quick_conversions;  // in a row, closer than the converter can make them
    uint32_t last_conversion_ms;
    uint32_t last_read_ms;      // good or not
    uint32_t silence_start_ms;  // watched without a conversion since then
    uint32_t last_watch_ms;
};

enum channel_condition : uint8_t {
    status_starting,      // module heard, zero not yet taken (or just powered)
    status_absent,        // watched, and no conversion for too long
    status_faulty,        // the converter's line misbehaves (data-out stuck low)
    status_out_of_range,  // the last conversion was at a converter limit
    status_scattered,     // the kept conversions disagree wildly
    status_ready,
};

// The program starts: the zero is to take from the first conversions, unless
// channel_set_zero gives one.
void channel_start(channel_state& channel, uint32_t now_ms);
// The zero in force from now on (a tare's, or one kept across a restart);
// with zero_to_take, the next conversions give it.
void channel_set_zero(channel_state& channel, int32_t zero, zero_origin origin);
// The board looked at the module (whether or not a conversion was ready).
void channel_watch(channel_state& channel, uint32_t now_ms);
// Whether to read the module now that it says a conversion is ready.
bool channel_wants_read(const channel_state& channel, uint32_t now_ms);
// A conversion read whole, the data-out line high after the 25th pulse as
// it must be. True when it was taken into the filter (a good conversion).
bool channel_take_conversion(channel_state& channel, int32_t value, uint32_t now_ms);
// A read after which the data-out line stayed low: its value means nothing.
void channel_take_faulty_read(channel_state& channel, uint32_t now_ms);
channel_condition channel_status(const channel_state& channel, uint32_t now_ms);
// The filtered conversion, rounded to a whole count. Needs a status of ready.
int32_t channel_average(const channel_state& channel);
// The mass in hundredths of a gram, rounded half away from zero; false when
// it does not fit (a tiny factor and a large load).
bool channel_mass_hundredths(const channel_state& channel, int32_t counts_per_hundred_grams, int32_t& hundredths);

// A set of conversions, sorted, without its highest and lowest: the sum and
// spread of what is left. Used by the filter and by tare and calibration.
struct trimmed_values {
    int32_t sum;     // of the kept values; at most 8 x 2^24: no overflow
    uint8_t count;   // kept values
    int32_t spread;  // highest kept minus lowest kept
};
// Sorts `values` in place. Two values or fewer are all kept.
trimmed_values trimmed_set(int32_t* values, uint8_t count);
int32_t divide_rounded(int32_t dividend, int32_t divisor);
// numerator x 10^decimals / denominator, rounded half away from zero, in
// 32-bit integers only (a digit at a time: the board has no room for the
// floating-point library); false when the result passes 2 x 10^9 or the
// denominator is 0 or past 4 x 10^8.
bool scaled_quotient(int32_t numerator, int32_t denominator, uint8_t decimals, int32_t& result);
