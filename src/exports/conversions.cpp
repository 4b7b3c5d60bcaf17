// Boundary conversions. Nothing here consults the C library's locale: numbers
// are scanned by hand and converted with std::from_chars / std::to_chars, so a
// host that switched its process to a decimal-comma locale still reads and
// writes ".".
#include "exports/conversions.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace vardelo {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the conversions rely on IEEE 754 single and double precision");

namespace {

// White space as the C locale defines it, whatever locale the process uses.
bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The digit's value in the given base, or -1 when it is not such a digit.
int digit_value(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    return value < base ? value : -1;
}

bool equals_ignoring_case(const char* text, std::string_view lower_word) {
    for (char expected : lower_word) {
        char c = *text++;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected) return false;
    }
    return *text == '\0';
}

// Adds one unit to the last digit of a string of digits and at most one
// point, carrying leftwards; "9.99" becomes "10.00".
void increment_last_digit(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') continue;
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

int64_t integer_value(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    int base = 10;
    if (*p == '$') {
        base = 16;
        ++p;
    } else if (*p == '%') {
        base = 2;
        ++p;
    }
    // Unsigned arithmetic: an overlong number wraps modulo 2^64 as the
    // two's complement accumulation does, without signed overflow.
    uint64_t magnitude = 0;
    for (int digit; (digit = digit_value(*p, base)) >= 0; ++p) {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (negative) magnitude = 0 - magnitude;
    return static_cast<int64_t>(magnitude);
}

float decimal_value(const char* text) {
    if (text == nullptr) return 0.0f;
    if (equals_ignoring_case(text, "+infinity")) return std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(text, "-infinity")) return -std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(text, "nan")) return std::numeric_limits<float>::quiet_NaN();

    // The longest leading part of the form [sign] digits [. digits] [e [sign] digits]
    // with at least one mantissa digit. Along the way, the power of ten of the
    // first significant digit tells an overflow from an underflow later.
    const char* p = text;
    while (is_c_space(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    const char* const number = p;

    int64_t leading_power = 0;  // power of ten of the first significant digit, before the exponent
    bool significant_seen = false;
    bool mantissa_digit_seen = false;
    for (; is_decimal_digit(*p); ++p) {
        mantissa_digit_seen = true;
        if (*p != '0') significant_seen = true;
        if (significant_seen) ++leading_power;
    }
    if (significant_seen) --leading_power;
    if (*p == '.') {
        ++p;
        for (; is_decimal_digit(*p); ++p) {
            mantissa_digit_seen = true;
            if (!significant_seen) {
                --leading_power;
                if (*p != '0') significant_seen = true;
            }
        }
    }
    if (!mantissa_digit_seen) return 0.0f;

    int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (*q == '-' || *q == '+') exponent_negative = *q++ == '-';
        if (is_decimal_digit(*q)) {
            constexpr int64_t exponent_cap = int64_t{1} << 40;  // far beyond any double
            for (; is_decimal_digit(*q); ++q) {
                if (exponent < exponent_cap) exponent = exponent * 10 + (*q - '0');
            }
            if (exponent_negative) exponent = -exponent;
            p = q;
        }
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(number, p, value, std::chars_format::general);
    static_cast<void>(end);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; give what strtod gives: the
        // largest magnitude (infinity here) or a zero.
        value = leading_power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{}) {
        return 0.0f;  // not expected for a text of the scanned form
    }
    if (negative) value = -value;
    return static_cast<float>(value);
}

int32_t nearest_channel(float x) {
    // Ties to even, done by hand so that the FPU's rounding mode, which the
    // host may have changed, plays no part. floor and the subtraction are exact.
    const double value = x;
    const double below = std::floor(value);
    const double fraction = value - below;
    double whole = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) whole = below + 1.0;
    return whole_to_int32(whole);
}

std::string float_text(double x) {
    const float narrowed = static_cast<float>(x);
    if (std::isnan(narrowed)) return "NaN";
    if (std::isinf(narrowed)) return narrowed > 0 ? "+Infinity" : "-Infinity";
    if (narrowed == 0.0f) return "0";  // minus zero too

    // The exact decimal expansion of the single-precision magnitude: 149
    // decimals hold the smallest subnormal exactly, 39 digits the largest.
    char expansion[200];
    const double magnitude = std::fabs(static_cast<double>(narrowed));
    const auto result = std::to_chars(expansion, expansion + sizeof expansion, magnitude,
                                      std::chars_format::fixed, 149);
    std::string text(expansion, result.ptr);

    // Ten decimals, an exact half (or more) at the eleventh rounded away
    // from zero; printf and to_chars would send exact halves to even.
    constexpr std::size_t decimals = 10;
    const std::size_t point = text.find('.');
    const bool round_up = text[point + decimals + 1] >= '5';
    text.resize(point + decimals + 1);
    if (round_up) increment_last_digit(text);

    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (narrowed < 0) text.insert(text.begin(), '-');  // kept even when the digits round to 0
    return text;
}

std::string integer_text(int64_t n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    return std::string(digits, result.ptr);
}

}  // namespace vardelo
