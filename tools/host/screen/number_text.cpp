/*
 * Turns doubles into text and text into numbers. The readers share digits_from to measure runs of
 * digits and check the form themselves before any value is computed; input of the wrong form gives
 * nullopt. whole_number and decimal_number insist that the whole text is used up, while
 * leading_whole_number ignores what follows the digits.
 */
#include "screen/number_text.h"

#include <cmath>
#include <limits>

#include "base/decimal_text.h"

namespace vardelo_host {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of text, from position `at`.
std::size_t digits_from(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - at;
}

}  // namespace

std::string number_text(double value) {
    // NaN and the infinities have no digits, so they are named here and only finite values go on
    // to shortest_text.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
    return vardelo::decimal::shortest_text(value);
}

std::optional<std::int64_t> leading_whole_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::size_t start = negative ? 1 : 0;
    const std::size_t count = digits_from(text, start);
    if (count == 0) return std::nullopt;
    // Counted below zero, where the most negative number fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = start; i < start + count; ++i) {
        const int digit = text[i] - '0';
        // Tests whether value * 10 - digit would fall below lowest, before computing it, as signed
        // overflow is undefined. The division rounds towards zero: with value at
        // -922337203685477580, a digit 8 passes and gives exactly lowest, while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest number has no positive counterpart in 64 bits, so without a "-" it is out of
    // range.
    if (value == lowest) return std::nullopt;
    return -value;
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    const std::size_t sign = text.starts_with('-') ? 1 : 0;
    // "12 octets" has 2 digits in 9 characters and is refused. An empty text or a lone "-" passes
    // this test, but leading_whole_number then finds no digit.
    if (digits_from(text, sign) + sign != text.size()) return std::nullopt;
    return leading_whole_number(text);
}

std::optional<double> decimal_number(std::string_view text) {
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const std::size_t whole_digits = digits_from(text, at);
    at += whole_digits;
    std::size_t fraction_digits = 0;
    if (at < text.size() && text[at] == '.') {
        fraction_digits = digits_from(text, at + 1);
        at += 1 + fraction_digits;
    }
    // Digits on one side of the point are enough, so ".5" and "5." pass while "." and "-" do not.
    if (whole_digits + fraction_digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t exponent_digits = digits_from(text, exponent);
        // An "e" must be followed by digits: "1e" and "1e+" are refused as a whole, not read as 1.
        if (exponent_digits == 0) return std::nullopt;
        at = exponent + exponent_digits;
    }
    if (at != text.size()) return std::nullopt;
    return vardelo::decimal::leading_value(text, vardelo::decimal::number_form::c_library);
}

}  // namespace vardelo_host
