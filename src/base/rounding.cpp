/*
 * Does the rounding in floating point and checks the range before the integer conversion.
 */
#include "base/rounding.h"

#include <cmath>

namespace vardelo {

namespace {

// 2^31: the first magnitude a 32-bit integer cannot hold.
constexpr double two_pow_31 = 2147483648.0;

}  // namespace

int32_t whole_to_int32(double whole) {
    // Written as a negated test so that NaN, which fails both comparisons, also gets
    // integer_indefinite; the cast below would be undefined for it.
    if (!(whole >= -two_pow_31 && whole < two_pow_31)) return integer_indefinite;
    return static_cast<int32_t>(whole);
}

float round_half_away(double x) {
    const double narrowed = static_cast<float>(x);
    const double whole = narrowed > 0 ? std::floor(narrowed + 0.5) : std::ceil(narrowed - 0.5);
    return static_cast<float>(whole);
}

int32_t round_channel(double x) { return whole_to_int32(round_half_away(x)); }

}  // namespace vardelo
