// What a simulated load-cell module is set to: its load and scale, its rate
// and its fault, as the options and the control commands change them. Apart
// from the module itself (converter_module.h), so that the simulator's pure
// part reads and changes settings without simavr.
#pragma once

#include <cstdint>

enum class module_behaviour { normal, absent, stuck_high, stuck_low, data_line_low };

// The converter's rates (RATE pin low or high) and the glitch it is known
// to give now and then.
constexpr int slow_rate = 10;
constexpr int fast_rate = 80;
constexpr int32_t wild_conversion_value = 4194303;  // 2^22 - 1
// A conversion's limits: 24 bits, two's complement.
constexpr int32_t lowest_conversion = -8388608;
constexpr int32_t highest_conversion = 8388607;

struct module_settings {
    double load_grams = 0.0;
    double counts_per_gram = 1992.0;
    int32_t offset_counts = 0;
    int32_t noise_counts = 0;  // uniform in -noise..+noise, per conversion
    int rate = slow_rate;      // conversions a second
    module_behaviour behaviour = module_behaviour::normal;
};
