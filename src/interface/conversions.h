// Conversions between what double-only and text-only hosts pass and the
// 16-bit channels and values of the base operations. Pure, locale-free.
#pragma once

#include <cstdint>
#include <string>

namespace vardelo {

// Narrow to single precision, round halves away from zero in double
// precision, narrow the whole number to single precision again. Zero and
// small negatives give minus zero; NaN and infinities stay.
float round_half_away(double x);

// The low 16 bits of an integer, read as signed: 65536 is 0, 65535 is -1.
constexpr int16_t low16(int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

// The processor's integer-indefinite value, given for numbers that do not
// fit a 32-bit integer (its low 16 bits are 0).
inline constexpr int32_t integer_indefinite = INT32_MIN;

// round_half_away, then to a 32-bit integer (out of range, inf, NaN: indefinite).
int32_t round_channel(double x);

// Blanks and tabs, an optional sign, then decimal, "$" hexadecimal or "%"
// binary digits up to the first other character; 64-bit wrap. Null gives 0.
int64_t integer_value(const char* text);

// The longest leading decimal number (after C white space: sign, digits,
// point, digits, exponent) with "." whatever the locale, correctly rounded to
// double, then narrowed to single precision. The whole texts "+Infinity",
// "-Infinity", "NaN" in any case give those values; null or unreadable gives 0.
float decimal_value(const char* text);

// Nearest integer, ties to even (out of range, inf, NaN: indefinite).
int32_t nearest_channel(float x);

// Single precision, ten decimals rounded half away from zero, trailing
// zeros and point removed; "+Infinity", "-Infinity", "NaN".
std::string float_text(double x);

// Decimal digits with a leading "-" when negative.
std::string integer_text(int64_t n);

}  // namespace vardelo
