// libFuzzer target for the boundary conversions. Each input is read both as a
// text (up to its first NUL) and as raw bits (a double, a float, a 64-bit
// integer), and every conversion is checked against an independent model:
// the C library's strtod, strtoull and printf in the C locale (the fuzzer
// never changes the locale), with the few documented differences spelled out.
#include "exports/conversions.h"

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace vardelo;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "conversion property broken: %s\n  %s\n", what, detail.c_str());
    std::abort();
}

std::string describe(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", x, x);
    return text;
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out += *p;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

bool same_float(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// A text in its own allocation of exactly the right size, so that reading
// past the NUL is an AddressSanitizer error.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return *text == '\0';
}

// --- integer_value: strtoull on the digit run, with the wrap made explicit.

const char* digits_of_base(int base) { return base == 16 ? "0123456789abcdefABCDEF" : base == 2 ? "01" : "0123456789"; }

void check_integer_value(const char* text) {
    const int64_t actual = integer_value(text);

    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int base = 10;
    if (*p == '$' || *p == '%') base = *p++ == '$' ? 16 : 2;
    std::string run(p, std::strspn(p, digits_of_base(base)));

    uint64_t magnitude = 0;
    if (base != 10) {
        // Digits above the lowest 64 bits vanish modulo 2^64.
        const std::size_t kept = base == 16 ? 16 : 64;
        if (run.size() > kept) run.erase(0, run.size() - kept);
        magnitude = run.empty() ? 0 : std::strtoull(run.c_str(), nullptr, base);
    } else {
        const std::size_t first_significant = run.find_first_not_of('0');
        run.erase(0, first_significant == std::string::npos ? run.size() : first_significant);
        if (run.size() <= 19) {
            magnitude = run.empty() ? 0 : std::strtoull(run.c_str(), nullptr, 10);
        } else {
            // Too long for strtoull: one digit more is ten times the rest, plus it.
            const std::string shorter = run.substr(0, run.size() - 1);
            magnitude = static_cast<uint64_t>(integer_value(exact_copy(shorter).get())) * 10u +
                        static_cast<uint64_t>(run.back() - '0');
        }
    }
    const auto expected = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    if (actual != expected) {
        fail("integer_value",
             quoted(text) + " gave " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
}

void check_integer_text(int64_t n) {
    const std::string text = integer_text(n);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%" PRId64, n);
    if (text != expected) fail("integer_text", std::to_string(n) + " gave " + text);
    if (integer_value(exact_copy(text).get()) != n) fail("integer_text reads back", text);
}

// --- decimal_value: strtod in the C locale, narrowed; only decimal forms.

float expected_decimal_value(const char* text) {
    if (equals_ignoring_case(text, "+infinity")) return INFINITY;
    if (equals_ignoring_case(text, "-infinity")) return -INFINITY;
    if (equals_ignoring_case(text, "nan")) return NAN;
    const char* p = text;
    while (is_c_space(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    // strtod's "inf", "nan" and hexadecimal forms are not numbers here.
    if (!is_digit(*p) && !(p[0] == '.' && is_digit(p[1]))) return 0.0f;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const std::string up_to_zero(text, p + 1);
        return static_cast<float>(std::strtod(up_to_zero.c_str(), nullptr));
    }
    return static_cast<float>(std::strtod(text, nullptr));
}

void check_decimal_value(const char* text) {
    const float actual = decimal_value(text);
    const float expected = expected_decimal_value(text);
    if (!same_float(actual, expected)) {
        fail("decimal_value", quoted(text) + " gave " + describe(actual) + ", expected " + describe(expected));
    }
}

// --- round_channel: round() of the narrowed value, which rounds halves away
// from zero whatever the rounding mode.

void check_round_channel(double x) {
    const float narrowed = static_cast<float>(x);
    const double whole = std::round(static_cast<double>(narrowed));
    const float rounded = round_half_away(x);
    if (!(rounded == static_cast<float>(whole) || (std::isnan(rounded) && std::isnan(whole)))) {
        fail("round_half_away", describe(x) + " gave " + describe(rounded) + ", expected " + describe(whole));
    }
    const bool fits = whole >= -2147483648.0 && whole < 2147483648.0;
    const int32_t expected = fits ? static_cast<int32_t>(whole) : integer_indefinite;
    const int32_t actual = round_channel(x);
    if (actual != expected) {
        fail("round_channel",
             describe(x) + " gave " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
}

// --- nearest_channel: nearbyint in the default mode, then the same answer in
// every other rounding mode.

void check_nearest_channel(float x) {
    const double whole = std::nearbyint(static_cast<double>(x));  // round to nearest, ties to even
    const bool fits = whole >= -2147483648.0 && whole < 2147483648.0;
    const int32_t expected = fits ? static_cast<int32_t>(whole) : integer_indefinite;
    const int32_t actual = nearest_channel(x);
    if (actual != expected) {
        fail("nearest_channel",
             describe(x) + " gave " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        const int32_t in_mode = nearest_channel(x);
        std::fesetround(FE_TONEAREST);
        if (in_mode != expected) {
            fail("nearest_channel under another rounding mode",
                 describe(x) + " gave " + std::to_string(in_mode) + " in mode " + std::to_string(mode));
        }
    }
}

// --- float_text: printf's "%.10f" of the single-precision value, with exact
// halves pushed away from zero, trailing zeros and point removed.

bool matches_number_form(const std::string& text) {
    // ^-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?$
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t integer_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t integer_digits = i - integer_start;
    if (integer_digits == 0 || (integer_digits > 1 && text[integer_start] == '0')) return false;
    if (i == text.size()) return true;
    if (text[i] != '.' || text.back() == '0') return false;
    for (++i; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
    }
    return text.back() != '.';
}

std::string expected_float_text(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Infinity" : "-Infinity";
    if (f == 0.0f) return "0";
    double value = f;
    // Exactly eleven binary fraction digits means exactly eleven decimals, the
    // last a 5: an exact half, which printf would send to even. Such a value is
    // below 2^13, so a nudge of 2^-38 away from zero is exact and crosses
    // nothing but the half.
    const bool exact_half =
        std::trunc(value * 2048.0) == value * 2048.0 && std::trunc(value * 1024.0) != value * 1024.0;
    if (exact_half) value += std::copysign(std::ldexp(1.0, -38), value);
    char printed[512];
    std::snprintf(printed, sizeof printed, "%.10f", value);
    std::string text = printed;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

void check_float_text(double x) {
    const float f = static_cast<float>(x);
    const std::string text = float_text(x);
    const std::string expected = expected_float_text(f);
    if (text != expected) fail("float_text", describe(x) + " gave " + text + ", expected " + expected);
    if (!std::isfinite(f)) {
        if (!same_float(decimal_value(text.c_str()), f)) fail("float_text reads back", text);
        return;
    }
    if (!matches_number_form(text)) fail("float_text form", describe(x) + " gave " + text);
    if ((text[0] == '-') != (f < 0)) fail("float_text sign", describe(x) + " gave " + text);

    // Read back: exact when ten decimals hold the value, else within half a
    // unit of the tenth decimal (plus strtod's own rounding to double).
    const double value = f;
    const bool fits_ten_decimals = std::trunc(value * 1024.0) == value * 1024.0;
    const float read_back = decimal_value(exact_copy(text).get());
    if (fits_ten_decimals && read_back != f) {
        fail("float_text reads back exactly", describe(x) + " gave " + text + ", read as " + describe(read_back));
    }
    const double distance = std::fabs(std::strtod(text.c_str(), nullptr) - value);
    if (!(distance <= 5e-11 * (1 + 1e-9) + std::fabs(value) * 1e-15)) {
        fail("float_text within half a unit of the tenth decimal", describe(x) + " gave " + text);
    }
}

template <typename T>
T bits_from(const uint8_t* data, std::size_t size) {
    unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, data, size < sizeof(T) ? size : sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const auto owned = exact_copy(text);

    check_integer_value(owned.get());
    check_decimal_value(owned.get());
    const float from_text = decimal_value(owned.get());
    check_nearest_channel(from_text);
    check_float_text(from_text);
    check_round_channel(from_text);

    const auto as_double = bits_from<double>(data, size);
    const auto as_float = bits_from<float>(data, size);
    check_round_channel(as_double);
    check_round_channel(as_float);
    check_nearest_channel(as_float);
    check_float_text(as_double);
    check_float_text(as_float);
    check_integer_text(bits_from<int64_t>(data, size));
    return 0;
}
