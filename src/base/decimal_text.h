// Decimal numbers as text, read and written with "." whatever locale the
// process has set and whatever rounding mode the host gave the processor:
// the conversions use integer arithmetic only, exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo::decimal {

// The texts a number is read from.
enum class number_form {
    // A reading the scale sent: an optional "-", then digits with at most
    // one "." among them.
    reading,
    // As the C library's strtod reads a decimal number in the C locale: C
    // white space, an optional sign, digits with at most one "." among them,
    // then optionally "e" or "E", an optional sign and digits. Unlike
    // strtod, only decimal digits make a number: "inf", "infinity" and
    // "nan" give 0 (strtod: an infinity, a NaN), and "0x10" gives 0, the
    // number ending at the "x" (strtod: 16).
    c_library,
};

// The longest leading number of that form with at least one digit, rounded
// to the nearest double (ties to even); beyond the largest double an
// infinity, below the smallest a zero, each with the number's sign. 0.0
// when the text does not start with such a number.
double leading_value(std::string_view text, number_form form);

// How a value exactly halfway between two texts is rounded.
enum class tie_rule { to_even, away_from_zero };

// The decimals fixed_text writes at most.
inline constexpr int most_fixed_decimals = 20;

// x with exactly `decimals` digits after the point (0 to 20; no point for
// 0; a count below 0 is taken as 0, one above 20 as 20), rounded from its
// exact binary value; "-" in front whenever the sign bit is set, also when
// the digits are all 0. An infinity or a NaN gives "inf", "-inf", "nan" or
// "-nan".
std::string fixed_text(double x, int decimals, tie_rule ties);

// The shortest text that reads back as x (with number_form::c_library),
// as std::to_chars writes it when given no format: the fewest significant
// digits, the nearest to x of those, in plain decimals ("12.35", "300",
// "0.001") or with an exponent of at least two digits ("1e+22", "1e-07"),
// whichever is shorter, plain on a tie; "-" in front whenever the sign bit
// is set ("-0"). An infinity or a NaN gives "inf", "-inf", "nan" or "-nan".
std::string shortest_text(double x);

// Decimal digits, at least min_digits of them (zeros in front), and "-" in
// front when negative.
std::string integer_text(int64_t n, int min_digits = 1);

}  // namespace vardelo::decimal
