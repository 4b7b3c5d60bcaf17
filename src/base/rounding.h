// Rounding shared by the device and the boundary: how a double becomes a
// 16-bit channel, index or value.
#pragma once

#include <cstdint>

namespace vardelo {

// The low 16 bits of an integer, read as signed: 65536 is 0, 65535 is -1.
constexpr int16_t low16(int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

// The processor's integer-indefinite value, given for numbers that do not
// fit a 32-bit integer (its low 16 bits are 0).
inline constexpr int32_t integer_indefinite = INT32_MIN;

// A whole number to a 32-bit integer; out of range or NaN gives the
// integer-indefinite value.
int32_t whole_to_int32(double whole);

// Narrow to single precision, round halves away from zero in double
// precision, narrow the whole number to single precision again. Zero and
// small negatives give minus zero; NaN and infinities stay.
float round_half_away(double x);

// round_half_away, then to a 32-bit integer (out of range, inf, NaN: indefinite).
int32_t round_channel(double x);

}  // namespace vardelo
