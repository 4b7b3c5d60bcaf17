// What the scale declares on each kind of channel, and the device operations
// that do not measure.
#pragma once

#include <cstdint>

#include "interface/device_state.h"

namespace vardelo {

// The answer of every operation on a kind of channel the scale does not have.
inline constexpr int16_t not_available = -777;

// Channel names; "" for a channel that does not exist.
const char* nea(int16_t channel);
const char* nead(int16_t channel);
const char* neb(int16_t channel);
const char* nsa(int16_t channel);
const char* nsad(int16_t channel);
const char* nsb(int16_t channel);

const char* titre();
const char* detail();
// The caller-pops variants describe themselves differently.
const char* ctitre();
const char* cdetail();

int16_t eb(int16_t channel);
int16_t sa(int16_t channel, int16_t value);
int16_t rsa(int16_t channel);

// Binary outputs 0 to 8 are stored although none is declared. Outside that
// range sb stores nothing and rsb answers not_available.
int16_t sb(device_state& s, int16_t index, int16_t value);
int16_t rsb(const device_state& s, int16_t index);

// Channel 0 sets the wait (rounded, low 16 bits) and the value rsad reports.
double sad(device_state& s, int16_t channel, double value);
double rsad(const device_state& s, int16_t channel);

}  // namespace vardelo
