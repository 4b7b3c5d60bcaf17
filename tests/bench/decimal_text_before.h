// The decimal conversions as the library made them before base/decimal_text,
// over std::from_chars and std::to_chars, kept word for word as the reference
// that decimal_text_check compares the library's conversions with.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace decimal_before {

inline bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

inline bool equals_ignoring_case(const char* text, std::string_view lower_word) {
    for (char expected : lower_word) {
        char c = *text++;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected) return false;
    }
    return *text == '\0';
}

inline void increment_last_digit(std::string& digits) {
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

// exports/conversions.cpp
inline float decimal_value_before(const char* text) {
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

// exports/conversions.cpp
inline std::string float_text_before(double x) {
    const float narrowed = static_cast<float>(x);
    if (std::isnan(narrowed)) return "NaN";
    if (std::isinf(narrowed)) return narrowed > 0 ? "+Infinity" : "-Infinity";
    if (narrowed == 0.0f) return "0";  // minus zero too

    // The exact decimal expansion of the single-precision magnitude: 149
    // decimals hold the smallest subnormal exactly, 39 digits the largest.
    char expansion[200];
    const double magnitude = std::fabs(static_cast<double>(narrowed));
    const auto result =
        std::to_chars(expansion, expansion + sizeof expansion, magnitude, std::chars_format::fixed, 149);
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

// device/reply.cpp
inline double reading_value_before(std::string_view text) {
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-') ++end;
    bool seen_point = false;
    bool seen_digit = false;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c >= '0' && c <= '9') {
            seen_digit = true;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return 0.0;
    double value = 0.0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + end, value);
    static_cast<void>(last);
    if (error == std::errc::result_out_of_range) {
        // As strtod: an infinity beyond the largest double (the number has
        // a digit other than 0 before its point), else zero.
        const std::string_view whole = text.substr(0, text.find('.') < end ? text.find('.') : end);
        const bool huge = whole.find_first_of("123456789") != std::string_view::npos;
        const bool negative = text[0] == '-';
        if (!huge) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

// base/journal.cpp
inline std::string milliseconds_before(double ms) {
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, ms, std::chars_format::fixed, 1);
    return std::string(digits, result.ptr);
}

}  // namespace decimal_before
