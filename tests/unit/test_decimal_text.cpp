// The decimal text module: numbers read from texts and written to texts,
// exactly. One line per case: input, what the case means, expected result.
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace vardelo::decimal {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();
// denorm_min is 2^-1074, about 4.94e-324, the lowest bit a double can carry. The cases just above
// and just below half of it tell whether a text rounds to this value or to zero.
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();
// For a floating type min() is the smallest positive normal value, 2^-1022, and not the most
// negative number. One step below it lies the largest subnormal, whose bits are
// 0x000FFFFFFFFFFFFF.
constexpr double smallest_normal = std::numeric_limits<double>::min();

// Results are compared through their bits because == holds 0.0 and -0.0 equal, while the cases for
// minus zero need them told apart: -0.0 is 0x8000000000000000.
uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
double of_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

// n must not be negative, since the cast would turn it into a huge size. The zeros place a digit:
// after "0." and zeros(323) the next digit is the 324th decimal, so "4940..." there means
// 4.940...e-324.
std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

// 2^1024 - 2^970: exactly halfway between the largest double and 2^1024.
const std::string halfway_above_largest =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
    "207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711"
    "531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093"
    "042880177904174497792";
// 2^1024 - 2^971, a number of 309 digits. It serves as an input of the reading test and as an
// expected text of the fixed-text test, which keeps a pointer into it from c_str(), so the string
// has to outlive that table.
const std::string largest_exactly =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766"
    "878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328"
    "944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881"
    "250404026184124858368";

struct reading_case {
    // Owned by the case, because several texts are put together at run time with zeros() and a
    // bare pointer to them would dangle.
    std::string text;
    const char* meaning;
    double expected;
};

// The check is not fatal, so one wrong case does not hide those after it. The message cuts the
// text at 60 characters, as some inputs run to hundreds of digits.
void expect_reads(const reading_case& c, number_form form) {
    SCOPED_TRACE(c.meaning);
    const double value = leading_value(c.text, form);
    EXPECT_EQ(bits_of(value), bits_of(c.expected))
        << "text \"" << c.text.substr(0, 60) << (c.text.size() > 60 ? "...\"" : "\"") << " gave " << value
        << ", expected " << c.expected;
}

// The ties rest on doubles being 2 apart from 2^53 on: 9007199254740993 lies halfway between
// ...992 and ...994 and goes to ...992, whose last significand bit is zero. A single 1 after 790
// more zeros lifts it above the tie, to ...994, so a reader that drops far digits without noting
// that one was not zero fails here.
TEST(DecimalReading, ReadingFormTakesMinusDigitsAndOnePoint) {
    const reading_case cases[] = {
        {"12.35", "a mass", 12.35},
        {"-12.3", "negative", -12.3},
        {"1.2.3", "a second point ends the number", 1.2},
        {"12/5", "a slash ends it", 12.0},
        {"12.3-", "a minus after the digits ends it", 12.3},
        {"--5", "two minus signs: no number", 0.0},
        {"-", "a sign alone: no number, plus zero", 0.0},
        {".", "a point alone", 0.0},
        {"", "nothing", 0.0},
        {"-0", "minus zero keeps its sign", -0.0},
        {"-.5", "no integer digits", -0.5},
        {"5.", "no fraction digits", 5.0},
        {"+5", "no plus sign in a reading", 0.0},
        {" 5", "no blank before it", 0.0},
        {"1e3", "no exponent in a reading", 1.0},
        {"0000000012.5000000", "leading and trailing zeros", 12.5},
        {"0.1", "the double nearest to 0.1", 0.1},
        {"9007199254740993", "2^53 + 1: a tie, to the even 2^53", 9007199254740992.0},
        {"9007199254740995", "2^53 + 3: a tie, to the even 2^53 + 4", 9007199254740996.0},
        {"9007199254740993." + zeros(790) + "1", "just above the tie, the last digit far beyond 800",
         9007199254740994.0},
        {"9007199254740993." + zeros(900), "the tie itself with 900 zeros after it", 9007199254740992.0},
        {largest_exactly, "the largest double, all its digits", largest},
        {halfway_above_largest, "halfway above it: ties to even, an infinity", inf},
        {"-1" + zeros(400), "beyond the largest double, negative", -inf},
        {"0." + zeros(323) + "4940656458412465441765687928682213723651", "the smallest subnormal", smallest_subnormal},
        {"0." + zeros(323) + "2470328229206232720882", "just below half the smallest subnormal: zero", 0.0},
        {"0." + zeros(323) + "2470328229206232720883", "just above half of it", smallest_subnormal},
        {"-0." + zeros(400) + "1", "far below the smallest subnormal: minus zero", -0.0},
        {"0." + zeros(307) + "22250738585072011", "the largest subnormal, a famous hard case",
         of_bits(0x000FFFFFFFFFFFFFu)},
        {"0." + zeros(307) + "22250738585072012", "the smallest normal", smallest_normal},
    };
    for (const auto& c : cases) expect_reads(c, number_form::reading);
}

// The no-break space case is written as two adjacent literals because a hex escape takes every hex
// digit that follows: joined, the 7 would become part of the escape. The twenty nines in the
// exponent exceed 64 bits, so a plain integer accumulator would wrap and miss the infinity. In
// "0.000001e6" the exponent has to be applied before rounding for the result to be exactly 1.
TEST(DecimalReading, CLibraryFormAddsBlanksPlusAndExponent) {
    const reading_case cases[] = {
        {" \t\n-2.5e1", "C blanks, sign, exponent", -25.0},
        {"+1e3", "plus sign", 1000.0},
        {"1E+3", "capital E, signed exponent", 1000.0},
        {"1e", "an e with no digit is not an exponent", 1.0},
        {"1e+", "nor with a sign and no digit", 1.0},
        {"1.e5", "no fraction digits before the exponent", 100000.0},
        {".e5", "no digit at all", 0.0},
        {"12,5", "the comma is no separator", 12.0},
        {"\xA0"
         "7",
         "a no-break space is no C blank", 0.0},
        {"1e-400", "below the smallest subnormal", 0.0},
        {"-1e-400", "the same, negative", -0.0},
        {"inf", "no infinity by name (strtod: an infinity)", 0.0},
        {"-infinity", "nor by its long name, with a sign", 0.0},
        {"nan", "no NaN by name (strtod: a NaN)", 0.0},
        {"0x10", "the number ends at the x (strtod: 16)", 0.0},
        {"1e400", "beyond the largest double", inf},
        {"-1e400", "the same, negative", -inf},
        {"1e99999999999999999999", "an exponent far beyond any", inf},
        {"0e99999", "zero whatever the exponent", 0.0},
        {"4.9e-324", "the smallest subnormal", smallest_subnormal},
        {"2.4703282292062327e-324", "just below half of it", 0.0},
        {"2.4703282292062328e-324", "just above half of it", smallest_subnormal},
        {"1.7976931348623158e308", "the largest double", largest},
        {"1.7976931348623159e308", "beyond it", inf},
        {"2.2250738585072011e-308", "the largest subnormal", of_bits(0x000FFFFFFFFFFFFFu)},
        {"0.000001e6", "the exponent makes up for the zeros", 1.0},
        {"123456789012345678901234567890e-20", "30 digits", 1234567890.1234567890123456789},
    };
    for (const auto& c : cases) expect_reads(c, number_form::c_library);
}

TEST(DecimalReading, IgnoresTheRoundingModeOfTheProcessor) {
    // Fatal on purpose: if the mode cannot be set, going on would test ordinary rounding and prove
    // nothing.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const double up = leading_value("0.1", number_form::c_library);
    // This is the reading that tells the modes apart: rounded upward, 2^53 + 1 would become
    // 9007199254740994 instead of the even 9007199254740992.
    const double tie = leading_value("9007199254740993", number_form::reading);
    // Put back before the checks, because the mode belongs to the thread and would otherwise reach
    // the comparisons and the tests that run after this one.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(bits_of(up), bits_of(0.1));
    EXPECT_EQ(tie, 9007199254740992.0);
}

struct fixed_case {
    double input;
    int decimals;
    // Matters just when the stored binary value lies exactly halfway between two neighbouring
    // results, as 0.25 does at one decimal; 0.35 does not, being stored slightly below its decimal
    // spelling.
    tie_rule ties;
    const char* meaning;
    const char* expected;
};

// With one decimal 0.25 lies between 0.2 and 0.3: to_even picks the even digit 2, away_from_zero
// the 3. The value -777.77001953125 has eleven decimals, the last a 5, so ten decimals make an
// exact tie: away from zero ends in 5313, where to_even would end in 5312. Zero decimals also drop
// the point, and a result that rounds to zero still shows the minus sign of its input.
TEST(FixedText, ExactDecimalsRoundedByTheTieRule) {
    constexpr auto even = tie_rule::to_even;
    constexpr auto away = tie_rule::away_from_zero;
    const fixed_case cases[] = {
        {302.14, 1, even, "a duration in the journal", "302.1"},
        {0.0, 1, even, "zero", "0.0"},
        {-0.0, 1, even, "minus zero keeps its sign", "-0.0"},
        {-0.04, 1, even, "rounds to zero, keeps its sign", "-0.0"},
        {0.25, 1, even, "an exact half, to even", "0.2"},
        {0.75, 1, even, "an exact half, to even upwards", "0.8"},
        {0.25, 1, away, "an exact half, away from zero", "0.3"},
        {-0.25, 1, away, "negative, away from zero", "-0.3"},
        {0.35, 1, even, "0.35 is a little below 0.35 in binary", "0.3"},
        {2.5, 0, even, "no decimals, no point", "2"},
        {2.5, 0, away, "no decimals, away from zero", "3"},
        {9.96, 1, even, "the rounding carries", "10.0"},
        {-777.77001953125, 10, away, "the error reading in single precision", "-777.7700195313"},
        {smallest_subnormal, 20, even, "far below the last decimal", "0.00000000000000000000"},
        {1e21, 0, even, "a whole number beyond 2^64", "1000000000000000000000"},
        {largest, 0, even, "the largest double, every digit", largest_exactly.c_str()},
        {inf, 1, even, "infinity", "inf"},
        {-inf, 1, even, "minus infinity", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 1, even, "NaN", "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), 1, even, "NaN with its sign bit set", "-nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(fixed_text(c.input, c.decimals, c.ties), c.expected);
    }
}

// 8/3 shows both ends of the range at once: no decimals round it to 3, while twenty decimals print
// the stored double, which is a little below 8/3, and so end in 51864 instead of a row of sixes.
TEST(FixedText, DecimalsOutsideTheirRangeTakeTheNearestEnd) {
    struct range_case {
        int decimals;
        const char* meaning;
        const char* expected;
    };
    const range_case cases[] = {
        {-1, "one below the range: no decimals", "3"},
        {std::numeric_limits<int>::min(), "the most negative count, which must not become a huge size", "3"},
        {21, "one above the range: twenty", "2.66666666666666651864"},
        {std::numeric_limits<int>::max(), "the largest count", "2.66666666666666651864"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(fixed_text(8.0 / 3.0, c.decimals, tie_rule::to_even), c.expected);
    }
}

struct shortest_case {
    double input;
    const char* meaning;
    const char* expected;
};

// The plain form wins unless the exponent form is strictly shorter. For 0.001 both "0.001" and
// "1e-03" take five characters, so it stays plain; 0.0001 takes six against the five of "1e-04"
// and gets the exponent. The digits are the fewest that read back to the same double: the largest
// subnormal needs sixteen here, though the reading tests give it with seventeen. A whole number in
// plain form shows its exact value, so 2^54 keeps its final 4.
TEST(ShortestText, FewestDigitsThatReadBack) {
    const shortest_case cases[] = {
        {12.35, "a mass", "12.35"},
        {-777.77, "the error reading", "-777.77"},
        {300.0, "a whole number", "300"},
        {0.5, "below one", "0.5"},
        {3276.8, "the largest 16-bit decigrams", "3276.8"},
        {0.0, "zero", "0"},
        {-0.0, "minus zero keeps its sign", "-0"},
        {0.1, "the double nearest to 0.1", "0.1"},
        {1.0 / 3.0, "sixteen digits", "0.3333333333333333"},
        {0.001, "plain on a tie of lengths", "0.001"},
        {0.0001, "an exponent when shorter", "1e-04"},
        {1e-7, "the exponent has two digits at least", "1e-07"},
        {123456.0, "plain when shorter", "123456"},
        {1e15, "a one and fifteen zeros", "1e+15"},
        {1e22, "a power of ten beyond 2^64", "1e+22"},
        {9007199254740993.0, "2^53 + 1 is 2^53", "9007199254740992"},
        {18014398509481984.0, "2^54: a whole number keeps all its digits", "18014398509481984"},
        {9223372036854775808.0, "2^63, plain: shorter than 9.223372036854776e+18", "9223372036854775808"},
        {1e23, "the double nearest 10^23, written 1e+23", "1e+23"},
        {smallest_normal, "the smallest normal", "2.2250738585072014e-308"},
        {of_bits(0x000FFFFFFFFFFFFFu), "the largest subnormal", "2.225073858507201e-308"},
        {smallest_subnormal, "the smallest subnormal", "5e-324"},
        {largest, "the largest double", "1.7976931348623157e+308"},
        {-1.5e300, "negative, with a three-digit exponent", "-1.5e+300"},
        {inf, "infinity", "inf"},
        {-inf, "minus infinity", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(shortest_text(c.input), c.expected);
    }
}

// The standard library's shortest conversion, which the tool's texts used
// to come from: the same text for doubles of every size and for masses.
TEST(ShortestText, SameAsTheStandardLibrary) {
    // The fixed seed makes the bit patterns the same on every run, so that a difference found once
    // can be found again.
    std::mt19937_64 random(20260102);
    // Counted in hundredths, so the masses run from -100000.00 to 100000.00, both ends included.
    std::uniform_int_distribution<int64_t> hundredths(-10000000, 10000000);
    int differences = 0;
    // The first 2098 passes cover the exponents -1074 to 1023, which are all the powers of two a
    // double holds. The other 20002 alternate between masses on even i and bit patterns on odd i.
    // Ten differences end the loop, which keeps a general failure from flooding the output.
    for (int i = 0; i < 22100 && differences < 10; ++i) {
        // Every power of two (the gap below each is half the one above),
        // random bit patterns that are numbers, and masses of two decimals.
        double x = i < 2098 ? std::ldexp(1.0, i - 1074) : of_bits(random());
        // NaN is left out because the standard library's text for it may carry a sign or a
        // payload. The test stands before the choice of a mass, so a NaN pattern drawn on an even
        // i skips that pass too. Infinities go on and are compared.
        if (std::isnan(x)) continue;
        // Dividing by 100.0 gives the double nearest to a number of two decimals, 1235 becoming
        // 12.35, so the shortest text should have at most two decimals.
        if (i >= 2098 && i % 2 == 0) x = static_cast<double>(hundredths(random)) / 100.0;
        char expected[64];
        // Without a format or precision, to_chars writes the shortest text that reads back, plain
        // on a tie of lengths. The longest such text has 24 characters, as in
        // "-2.2250738585072014e-308", so the buffer suffices. No terminator is written, hence the
        // strings built from the pointer to the end.
        const auto end = std::to_chars(expected, expected + sizeof expected, x).ptr;
        const std::string text = shortest_text(x);
        if (text != std::string(expected, end)) {
            ++differences;
            // The bits identify the input exactly, even when both texts are wrong.
            ADD_FAILURE() << "bits 0x" << std::hex << bits_of(x) << ": " << text << " against "
                          << std::string(expected, end);
        }
    }
}

struct integer_case {
    int64_t input;
    // Counts digits without the sign: -7 with three digits becomes "-007", four characters. It is
    // a minimum, so longer numbers are not cut.
    int min_digits;
    const char* meaning;
    const char* expected;
};

// INT64_MIN is the hard case: its magnitude, 9223372036854775808, is one more than int64_t can
// hold, so a conversion that simply negates its input would overflow.
TEST(IntegerText, DigitsWithSignAndZerosInFront) {
    const integer_case cases[] = {
        {0, 1, "zero", "0"},
        {5, 2, "a month", "05"},
        {2026, 4, "a year", "2026"},
        {12345, 4, "more digits than asked", "12345"},
        {0, 3, "zero milliseconds", "000"},
        {-7, 3, "negative, zeros after the sign", "-007"},
        {INT64_MAX, 1, "largest", "9223372036854775807"},
        {INT64_MIN, 1, "smallest", "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(integer_text(c.input, c.min_digits), c.expected);
    }
}

}  // namespace
}  // namespace vardelo::decimal
