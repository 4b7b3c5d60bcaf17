/*
 * Answers questions about names and titles from string literals, which the caller must not free,
 * and carries out the operations that need no exchange with the scale. Outputs live in the
 * device_state passed in, so a write is seen by a later read-back on the same record. Of these
 * values, the measurement wait is the one that read_grams later hands to the exchange.
 */
#include "device/catalogue.h"

#include <array>

#include "base/rounding.h"

namespace vardelo {

namespace {

constexpr std::array<const char*, mass_channel_count> decigram_names{
    "masse (dg) contacts 0-1", "masse (dg) contacts 2-3", "masse (dg) contacts 4-5"};
constexpr std::array<const char*, mass_channel_count> gram_names{"masse (g) contacts 0-1", "masse (g) contacts 2-3",
                                                                 "masse (g) contacts 4-5"};
// \xE9 is the Windows-1252 byte for é; the escape stops at the l, which is no hex digit.
constexpr std::array<const char*, 1> wait_names{"d\xE9lai/mesure (s)"};

template <std::size_t N>
const char* name_of(const std::array<const char*, N>& names, int16_t channel) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= N) return "";
    return names[static_cast<std::size_t>(channel)];
}

bool is_binary_output(int16_t index) { return index >= 0 && index < binary_output_count; }

}  // namespace

const char* decigram_channel_name(int16_t channel) { return name_of(decigram_names, channel); }
const char* gram_channel_name(int16_t channel) { return name_of(gram_names, channel); }
const char* binary_input_name(int16_t) { return ""; }
const char* integer_output_name(int16_t) { return ""; }
const char* wait_setting_name(int16_t channel) { return name_of(wait_names, channel); }
const char* binary_output_name(int16_t) { return ""; }

const char* device_title() { return "Arduino+SEN0160"; }
const char* device_detail() { return "balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015"; }
const char* caller_pops_title() { return "titre dll"; }
const char* caller_pops_detail() { return "d\xE9tail de la dll fictive"; }

int16_t read_binary_input(int16_t) { return not_available; }
int16_t write_integer_output(int16_t, int16_t) { return not_available; }
// Answers 0, where the write above answers not_available.
int16_t read_back_integer_output(int16_t) { return 0; }

int16_t write_binary_output(device_state& s, int16_t index, int16_t value) {
    if (is_binary_output(index)) s.binary_output_table[static_cast<std::size_t>(index)] = value;
    // The same answer whether or not the value was stored; the read-back tells them apart.
    return not_available;
}

int16_t read_back_binary_output(const device_state& s, int16_t index) {
    if (!is_binary_output(index)) return not_available;
    return s.binary_output_table[static_cast<std::size_t>(index)];
}

double write_analog_output(device_state& s, int16_t channel, double value) {
    if (channel == 0) {
        // 250.5 sets 251 ms; 40000 wraps to -25536, which the exchange takes as no wait.
        s.measurement_wait_ms = low16(round_channel(value));
        // Kept unrounded, so the read-back gives 250.5 while the wait is 251.
        s.last_analog_output = value;
    }
    return value;
}

// The channel is ignored: each one reports channel 0's last value, 0.0 before any write.
double read_back_analog_output(const device_state& s, int16_t) { return s.last_analog_output; }

}  // namespace vardelo
