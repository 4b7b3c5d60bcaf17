// Exact conversions between decimal text and binary doubles over a small
// big-integer type, in the way of the C library's correctly rounded strtod
// and printf. Written here rather than taken from std::from_chars and
// std::to_chars: those bring about 230 KB of tables and code for every
// floating-point type into the library, of which a few hundred bytes serve.
#include "base/decimal_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/decimal_exact.h"

namespace vardelo::decimal {

static_assert(std::numeric_limits<double>::is_iec559, "the conversions rely on IEEE 754 double precision");

namespace {

using namespace exact;

// --- reading

// A halfway point between two doubles has at most 767 significant digits:
// with 800 kept and the rest standing as one more nonzero digit, the
// rounding is the same as with all of them.
constexpr int kept_digits = 800;

struct scanned_number {
    bool negative = false;
    char digits[kept_digits + 1];  // significant digits, no leading zeros
    int count = 0;
    int64_t exponent = 0;  // the number is digits × 10^exponent
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space as the C locale defines it, whatever locale the process uses.
bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// False when the text does not start with a number of that form.
bool scan(std::string_view text, number_form form, scanned_number& number) {
    std::size_t i = 0;
    const auto at = [&text](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    if (form == number_form::c_library) {
        while (is_c_space(at(i))) ++i;
    }
    if (at(i) == '-') {
        number.negative = true;
        ++i;
    } else if (form == number_form::c_library && at(i) == '+') {
        ++i;
    }

    bool digit_seen = false;
    bool point_seen = false;
    bool nonzero_cut_off = false;
    for (;; ++i) {
        const char c = at(i);
        if (c == '.' && !point_seen) {
            point_seen = true;
            continue;
        }
        if (!is_digit(c)) break;
        digit_seen = true;
        if (number.count == 0 && c == '0') {
            if (point_seen) --number.exponent;
        } else if (number.count < kept_digits) {
            number.digits[number.count++] = c;
            if (point_seen) --number.exponent;
        } else {
            nonzero_cut_off = nonzero_cut_off || c != '0';
            if (!point_seen) ++number.exponent;
        }
    }
    if (!digit_seen) return false;

    if (form == number_form::c_library && (at(i) == 'e' || at(i) == 'E')) {
        std::size_t k = i + 1;
        bool exponent_negative = false;
        if (at(k) == '-' || at(k) == '+') exponent_negative = at(k++) == '-';
        constexpr int64_t exponent_cap = int64_t{1} << 40;  // far beyond any double
        int64_t exponent = 0;
        for (; is_digit(at(k)); ++k) {
            if (exponent < exponent_cap) exponent = exponent * 10 + (at(k) - '0');
        }
        number.exponent += exponent_negative ? -exponent : exponent;  // 0 when no digit follows
    }
    if (nonzero_cut_off) {
        number.digits[number.count++] = '1';
        --number.exponent;
    }
    return true;
}

// The bits of the double nearest to digits × 10^exponent, for a number
// between 10^-324 and 10^310: the quotient of two big integers, scaled to
// 63 or 64 bits and rounded once, ties to even.
uint64_t nearest_double_bits(const char* digits, int count, int exponent) {
    big_number a;
    for (int i = 0; i < count;) {
        uint32_t chunk = 0;
        uint32_t scale = 1;
        for (int k = 0; k < 9 && i < count; ++k, ++i) {
            chunk = chunk * 10 + static_cast<uint32_t>(digits[i] - '0');
            scale *= 10;
        }
        multiply_add(a, scale, chunk);
    }
    big_number b;
    set(b, 1);
    if (exponent >= 0) {
        multiply_by_power_of_ten(a, exponent);
    } else {
        multiply_by_power_of_ten(b, -exponent);
    }
    const int shift = 63 - (bit_length(a) - bit_length(b));  // the number is (a / b) × 2^-shift
    uint64_t quotient = 0;
    bool inexact = false;
    if (shift <= 0 && b.size == 1 && b.limbs[0] == 1) {
        // A whole number of more than 63 bits: its top bits.
        inexact = any_bit_below(a, -shift);
        shift_right(a, -shift);
        quotient = low_64_bits(a);
    } else if (shift > 0 && b.size == 1) {
        // Up to nine decimals, the readings' case: a division by one limb.
        shift_left(a, shift);
        inexact = divide_small(a, b.limbs[0]) != 0;
        quotient = low_64_bits(a);
    } else {
        if (shift > 0) {
            shift_left(a, shift);
        } else {
            shift_left(b, -shift);
        }
        quotient = divide(a, b);
        inexact = a.size != 0;
    }

    // The quotient's bits below the double's last place: all but 53, or more
    // where the number is subnormal.
    const int length = static_cast<int>(std::bit_width(quotient));
    const int dropped = std::max(length - 53, shift + smallest_place);
    uint64_t kept = dropped >= 64 ? 0 : quotient >> dropped;
    if (dropped <= 64) {
        const uint64_t half = uint64_t{1} << (dropped - 1);
        const uint64_t rest = quotient & ((half << 1) - 1);
        if (rest > half || (rest == half && (inexact || (kept & 1) != 0))) ++kept;
    }
    // The number is now kept × 2^(dropped - shift). kept carries the hidden
    // bit of a normal number, so it adds one to the exponent field; a carry
    // out of 53 bits moves to the exponent field by itself.
    const auto exponent_field = static_cast<uint64_t>(dropped - shift - smallest_place);
    return std::min((exponent_field << 52) + kept, infinity_bits);
}

}  // namespace

double leading_value(std::string_view text, number_form form) {
    scanned_number number;
    if (!scan(text, form, number)) return 0.0;
    uint64_t bits = 0;
    const int64_t magnitude = number.count + number.exponent;  // below 10^magnitude, at least 10^(magnitude-1)
    if (number.count == 0 || magnitude < -323) {
        bits = 0;
    } else if (magnitude > 310) {
        bits = infinity_bits;
    } else {
        bits = nearest_double_bits(number.digits, number.count, static_cast<int>(number.exponent));
    }
    if (number.negative) bits |= sign_bit;
    return std::bit_cast<double>(bits);
}

std::string fixed_text(double x, int decimals, tie_rule ties) {
    // Beyond 20 decimals the big number would lack room; a negative count
    // would become a huge unsigned one below.
    decimals = std::clamp(decimals, 0, most_fixed_decimals);
    const binary_parts parts = parts_of(x);
    std::string text = parts.negative ? "-" : "";
    if (parts.special) return text + parts.special;
    const uint64_t significand = parts.significand;
    const int last_place = parts.last_place;
    big_number scaled;  // x × 10^decimals, rounded to an integer
    set(scaled, significand);
    multiply_by_power_of_ten(scaled, decimals);
    if (last_place >= 0) {
        shift_left(scaled, last_place);
    } else {
        const int cut = -last_place;
        const bool half_or_more = bit_at(scaled, cut - 1);
        const bool above_half = half_or_more && any_bit_below(scaled, cut - 1);
        shift_right(scaled, cut);
        const bool odd = scaled.size != 0 && (scaled.limbs[0] & 1) != 0;
        if (above_half || (half_or_more && (ties == tie_rule::away_from_zero || odd))) multiply_add(scaled, 1, 1);
    }

    std::string digits = decimal_digits(scaled);
    const auto fraction_digits = static_cast<std::size_t>(decimals);
    if (digits.size() <= fraction_digits) digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - fraction_digits, 1, '.');
    return text + digits;
}

std::string integer_text(int64_t n, int min_digits) {
    // Unsigned: the magnitude of the most negative number fits.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string reversed;
    append_digits_reversed(reversed, magnitude, min_digits);
    if (n < 0) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace vardelo::decimal
