// The numbers the tool writes and reads.
#include "screen/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vardelo_host {
namespace {

// Of the plain and exponent forms, the shorter one is expected: 0.0001 would take six characters,
// 1e-04 takes five. Results are compared as text, which lets NaN sit in the table although it
// never equals itself.
TEST(NumberText, ShortestTextWithAPoint) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.35, "12.35"},
        {-777.77, "-777.77"},
        {300.0, "300"},
        {0.0, "0"},
        {-3.5, "-3.5"},
        {0.1, "0.1"},
        {0.0001, "1e-04"},
        {1e22, "1e+22"},
        {std::numeric_limits<double>::infinity(), "+Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_text(c.value), c.text) << c.text;
    }
}

TEST(NumberText, KeepsThePointInACommaLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the query returned.
    const std::string saved = previous != nullptr ? previous : "C";
    // The two names are the usual POSIX and Windows spellings. A failed setlocale changes nothing,
    // so skipping here leaves no locale to restore.
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr && std::setlocale(LC_ALL, "French_France.1252") == nullptr) {
        GTEST_SKIP() << "no French locale on this machine";
    }
    const auto text = number_text(12.35);
    // The locale belongs to the whole process, so it is put back before the check and later tests
    // do not inherit the comma.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "12.35");
}

// whole_number needs the entire text to be a number, while leading_whole_number stops at the first
// character that is not a digit: "1.5" gives nothing and 1. A value outside 64 bits gives nothing
// in both, rather than the nearest limit or a shortened number.
TEST(NumberText, WholeNumbersAloneOrAtTheStart) {
    constexpr auto none = std::nullopt;
    const struct {
        const char* text;
        const char* meaning;
        std::optional<std::int64_t> whole;
        std::optional<std::int64_t> leading;
    } cases[] = {
        {"12", "digits", 12, 12},
        {"-7", "a minus sign", -7, -7},
        {"007", "zeros in front", 7, 7},
        {"12 octets", "a word after it", none, 12},
        {"", "nothing", none, none},
        {"-", "a sign alone", none, none},
        {"+5", "no plus sign", none, none},
        {" 5", "no blank in front", none, none},
        {"1.5", "no point", none, 1},
        {"9223372036854775807", "the largest of 64 bits", INT64_MAX, INT64_MAX},
        {"-9223372036854775808", "the smallest of 64 bits", INT64_MIN, INT64_MIN},
        {"9223372036854775808", "one beyond", none, none},
        {"-9223372036854775809", "one below", none, none},
        {"99999999999999999999999", "far beyond", none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(whole_number(c.text), c.whole) << c.text;
        EXPECT_EQ(leading_whole_number(c.text), c.leading) << c.text;
    }
}

// One digit on either side of the point is enough, but the whole text must be used up. An overflow
// such as 1e400 is returned as infinity, not refused, so a caller that needs a finite value must
// check the range itself.
TEST(NumberText, DecimalNumbersOfTheCommandLine) {
    constexpr auto none = std::nullopt;
    const struct {
        const char* text;
        const char* meaning;
        std::optional<double> value;
    } cases[] = {
        {"500", "whole", 500.0},
        {"12.5", "decimals", 12.5},
        {"-3", "negative", -3.0},
        {".5", "no whole digit", 0.5},
        {"5.", "no decimal digit", 5.0},
        {"1e3", "an exponent", 1000.0},
        {"2.5E-1", "a capital E and a signed exponent", 0.25},
        {"1e400", "beyond the largest double: an infinity", std::numeric_limits<double>::infinity()},
        {"", "nothing", none},
        {".", "a point alone", none},
        {"-", "a sign alone", none},
        {"+5", "no plus sign", none},
        {" 5", "no blank in front", none},
        {"5 ", "nor after", none},
        {"12,5", "no comma", none},
        {"1.2.3", "two points", none},
        {"1e", "an exponent without digits", none},
        {"1e+", "nor with a sign alone", none},
        {"inf", "no infinity by name", none},
        {"nan", "no NaN by name", none},
        {"0x10", "no hexadecimal", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // Two optionals are equal when both are empty or both hold equal values, so one comparison
        // covers accepted and refused texts alike.
        EXPECT_EQ(decimal_number(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace vardelo_host
