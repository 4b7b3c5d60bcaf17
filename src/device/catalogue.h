// What the scale declares on each kind of channel, and the device operations
// that do not measure.
#pragma once

#include <cstdint>

#include "device/device_state.h"

namespace vardelo {

// The answer of every operation on a kind of channel the scale does not have.
inline constexpr int16_t not_available = -777;

// Channel names; "" for a channel that does not exist.
const char* decigram_channel_name(int16_t channel);
const char* gram_channel_name(int16_t channel);
const char* binary_input_name(int16_t channel);
const char* integer_output_name(int16_t channel);
const char* wait_setting_name(int16_t channel);
const char* binary_output_name(int16_t channel);

const char* device_title();
const char* device_detail();
// The caller-pops exports describe themselves differently.
const char* caller_pops_title();
const char* caller_pops_detail();

// The scale has no binary inputs and no integer outputs.
int16_t read_binary_input(int16_t channel);
int16_t write_integer_output(int16_t channel, int16_t value);
int16_t read_back_integer_output(int16_t channel);

// Binary outputs 0 to 8 are stored although none is declared. Outside that
// range nothing is stored and the read-back answers not_available.
int16_t write_binary_output(device_state& s, int16_t index, int16_t value);
int16_t read_back_binary_output(const device_state& s, int16_t index);

// Channel 0 sets the measurement wait (rounded, low 16 bits) and the value
// the read-back reports; every channel answers the value given.
double write_analog_output(device_state& s, int16_t channel, double value);
double read_back_analog_output(const device_state& s, int16_t channel);

}  // namespace vardelo
