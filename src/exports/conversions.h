// Conversions between what double-only and text-only hosts pass and the
// 16-bit channels and values of the base operations. Pure, locale-free. The
// double flavour's channels go through round_channel (base/rounding.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/rounding.h"

namespace vardelo {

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
