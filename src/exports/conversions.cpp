// Boundary conversions. Nothing here consults the C library's locale: the
// numbers are read and written by base/decimal_text, so a host that switched
// its process to a decimal-comma locale still reads and writes ".".
#include "exports/conversions.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "base/decimal_text.h"

namespace vardelo {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the conversions rely on IEEE 754 single and double precision");

namespace {

// The digit's value in the given base, or -1 when it is not such a digit.
int digit_value(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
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
    return static_cast<float>(decimal::leading_value(text, decimal::number_form::c_library));
}

int32_t nearest_channel(float x) {
    // Ties to even, done by hand so that the FPU's rounding mode, which the
    // host may have changed, plays no part. floor and the subtraction are
    // exact; a single-precision number with a half has fewer than 24 bits
    // before its point, so its whole part converts exactly.
    const double value = x;
    const double below = std::floor(value);
    const double fraction = value - below;
    double whole = below;
    if (fraction > 0.5 || (fraction == 0.5 && (static_cast<int64_t>(below) & 1) != 0)) whole = below + 1.0;
    return whole_to_int32(whole);
}

std::string float_text(double x) {
    const float narrowed = static_cast<float>(x);
    if (std::isnan(narrowed)) return "NaN";
    if (std::isinf(narrowed)) return narrowed > 0 ? "+Infinity" : "-Infinity";
    if (narrowed == 0.0f) return "0";  // minus zero too

    // Ten decimals of the exact single-precision value, an exact half at the
    // eleventh rounded away from zero ("%.10f" would send it to even), then
    // trailing zeros and the point removed; a "-" stays when the digits
    // round to 0.
    std::string text = decimal::fixed_text(narrowed, 10, decimal::tie_rule::away_from_zero);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string integer_text(int64_t n) { return decimal::integer_text(n); }

}  // namespace vardelo
