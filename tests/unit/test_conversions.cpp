// The conversions between what double-only and text-only hosts pass and the
// channels and values of the device. One line per case: input, what the case
// means, expected result.
#include "exports/conversions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

#include "skip_outside_ci.h"

namespace vardelo {
namespace {

// Checks the number and text conversions through tables of input, meaning and expected result,
// with the meaning traced so that a failure names its case. Numbers and texts from a host are
// turned into channels or single-precision values, and results are turned back into text. A
// channel that does not fit 32 bits becomes integer_indefinite, which low16 then reads as channel
// 0. Two rounding rules exist side by side: round_channel takes halves away from zero,
// nearest_channel takes them to even. The rounding mode and the locale belong to more than one
// test, so those that change them put them back.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Added to 0.5 in single precision this gives 1 - 2^-25, a tie that rounds to 1.0, and the floor
// would be 1. In double precision the sum stays below 1 and the floor is 0.
constexpr float largest_float_below_half = 0.49999997f;  // 0.5 - 2^-25
// Singles just below 2^31 are 128 apart, so this is 2^31 - 128.
constexpr float largest_float_below_2_31 = 2147483520.0f;
// Beyond 2^31 singles are 256 apart, so this is -(2^31 + 256). The value -2^31 itself is a single
// and still fits an int32_t.
constexpr float smallest_float_below_minus_2_31 = -2147483904.0f;

// Same value, same sign of zero; any NaN equals any NaN.
::testing::AssertionResult same_float(float actual, float expected) {
    // NaN never equals NaN, so this case has to be settled before the comparison below.
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    // The == operator holds 0.0 and -0.0 equal; the sign bits tell them apart, which the zero
    // cases depend on.
    if (actual == expected && std::signbit(actual) == std::signbit(expected)) {
        return ::testing::AssertionSuccess();
    }
    char text[128];
    // Nine significant digits are enough to tell any two different singles apart, so a failure
    // never prints the same number twice for unequal values.
    std::snprintf(text, sizeof text, "got %.9g, expected %.9g", static_cast<double>(actual),
                  static_cast<double>(expected));
    return ::testing::AssertionFailure() << text;
}

// The expected result is a float, not an integer, so that a case can ask for minus zero, an
// infinity or NaN.
struct round_case {
    double input;
    const char* meaning;
    float expected;
};

TEST(RoundHalfAway, NarrowsThenRoundsHalvesAwayFromZero) {
    // The input is narrowed first, and that can decide the result: 0.49999999 becomes 0.5f, then
    // 0.5 + 0.5 = 1. Values above zero take the floor of x + 0.5 and the others the ceiling of x -
    // 0.5, so 0.0 gives ceil(-0.5), which is minus zero. 16777217 is 2^24 + 1, halfway between two
    // singles, and goes to the even one, 16777216.
    const round_case cases[] = {
        {2.5, "half rounds up", 3.0f},
        {-2.5, "negative half rounds down", -3.0f},
        {2.4, "below half", 2.0f},
        {-2.4, "negative, below half", -2.0f},
        {0.49999999, "0.5 once narrowed to single precision", 1.0f},
        {largest_float_below_half, "the addition of 0.5 is done in double precision", 0.0f},
        {-largest_float_below_half, "the same below zero keeps the sign of zero", -0.0f},
        {0.0, "zero is not above zero: ceil(-0.5), minus zero", -0.0f},
        {16777217.0, "narrowing loses the last unit", 16777216.0f},
        {1e300, "too large for single precision", inf_f},
        {-inf, "infinity stays", -inf_f},
        {nan_value, "NaN stays", nan_f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_TRUE(same_float(round_half_away(c.input), c.expected)) << "input " << c.input;
    }
}

struct channel_case {
    double input;
    const char* meaning;
    int32_t expected;
};

TEST(RoundChannel, RoundsHalvesAwayAndMarksWhatDoesNotFit) {
    // The range is checked on the narrowed and rounded value, not on the double. INT32_MAX fits as
    // a double but narrows to 2^31, one too many. 65535 and 65536 come back whole: cutting to 16
    // bits is a separate step, left to low16.
    const channel_case cases[] = {
        {2.5, "half away from zero", 3},
        {-2.5, "negative half away from zero", -3},
        {2.4, "below half", 2},
        {0.5, "channel 1, not 0", 1},
        {-0.5, "negative half", -1},
        {0.49999999, "0.5 once narrowed", 1},
        {largest_float_below_half, "largest single below 0.5", 0},
        {-0.0, "minus zero", 0},
        {65535.0, "16-bit -1 once its low bits are taken", 65535},
        {65536.0, "16-bit 0 once its low bits are taken", 65536},
        {largest_float_below_2_31, "largest single that fits", 2147483520},
        {2147483647.0, "INT32_MAX narrows to 2^31, which does not fit", integer_indefinite},
        {-2147483648.0, "INT32_MIN fits", INT32_MIN},
        {smallest_float_below_minus_2_31, "just below the 32-bit range", integer_indefinite},
        {1e10, "out of range", integer_indefinite},
        {1e300, "infinite once narrowed", integer_indefinite},
        {inf, "plus infinity", integer_indefinite},
        {-inf, "minus infinity", integer_indefinite},
        {nan_value, "NaN", integer_indefinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(round_channel(c.input), c.expected) << "input " << c.input;
    }
}

// The cut never fails or clamps, so different inputs share a channel: 65536 and NaN both end at 0,
// and 65537 ends at 1. A caller that must tell a bad number from channel 0 has to look before this
// step.
TEST(Low16, KeepsTheLowBitsReadAsSigned) {
    EXPECT_EQ(low16(65536), 0);
    EXPECT_EQ(low16(65535), -1);
    EXPECT_EQ(low16(32768), -32768);
    EXPECT_EQ(low16(-1), -1);
    EXPECT_EQ(low16(integer_indefinite), 0) << "the indefinite value reads as channel 0";
    EXPECT_EQ(low16(round_channel(nan_value)), 0);
    EXPECT_EQ(low16(integer_value("65537")), 1);
}

// The expected value is 64 bits wide so that the wrapping cases can be told from a result cut to
// 32 bits.
struct integer_case {
    const char* input;
    const char* meaning;
    int64_t expected;
};

TEST(IntegerValue, ReadsDecimalHexadecimalAndBinary) {
    // A leading 1, 63 zeros and a final 1 make 65 digits, one more than 64 bits can hold; the top
    // digit falls off and 1 is left.
    const std::string binary_two_pow_64_plus_1 = "%1" + std::string(63, '0') + "1";
    // The order read is blanks and tabs, at most one sign, an optional $ or % mark, then digits up
    // to the first character that is not one. Anything out of that order gives 0 rather than an
    // error. Overflow wraps modulo 2^64: $7FFFFFFFFFFFFFFF1 keeps FFFFFFFFFFFFFFF1, which is -15
    // when read as signed.
    const integer_case cases[] = {
        {nullptr, "absent text", 0},
        {"", "empty text", 0},
        {" 12abc", "blank skipped, stops at a letter", 12},
        {" \t \t12", "blanks and tabs skipped", 12},
        {"\n12", "only blanks and tabs are skipped", 0},
        {"3.7", "stops at the point", 3},
        {"007", "leading zeros", 7},
        {"$1F", "hexadecimal", 31},
        {"$1f", "hexadecimal in lower case", 31},
        {"$fFg", "hexadecimal stops at a non-digit", 255},
        {"%101", "binary", 5},
        {"%102", "binary stops at the digit 2", 2},
        {"-$10", "negative hexadecimal", -16},
        {"-%11", "negative binary", -3},
        {"+42", "plus sign skipped", 42},
        {"-42", "negative decimal", -42},
        {"  -7", "blanks before the sign", -7},
        {"abc", "no digits", 0},
        {"$", "hexadecimal mark alone", 0},
        {"%", "binary mark alone", 0},
        {"$G1", "no hexadecimal digit", 0},
        {"%2", "no binary digit", 0},
        {"--5", "a second sign is not a digit", 0},
        {"+-5", "a sign after the plus is not a digit", 0},
        {"- 5", "no blank after the sign", 0},
        {"$-1", "no sign after the mark", 0},
        {"0x10", "no C-style hexadecimal", 0},
        {"1e3", "no exponent", 1},
        {"65536", "a value whose low 16 bits are 0", 65536},
        {"9223372036854775807", "INT64_MAX", INT64_MAX},
        {"9223372036854775808", "INT64_MAX + 1 wraps", INT64_MIN},
        {"-9223372036854775808", "INT64_MIN", INT64_MIN},
        {"18446744073709551615", "2^64 - 1 wraps to -1", -1},
        {"18446744073709551616", "2^64 wraps to 0", 0},
        {"-18446744073709551617", "-(2^64 + 1) wraps to -1", -1},
        {"$FFFFFFFFFFFFFFFF", "64 set bits", -1},
        {"$10000000000000000", "bit 64 falls off", 0},
        {"$7FFFFFFFFFFFFFFF1", "overlong hexadecimal keeps the low 64 bits", -15},
        {binary_two_pow_64_plus_1.c_str(), "65 binary digits: 2^64 + 1 wraps to 1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(integer_value(c.input), c.expected) << "input \"" << (c.input ? c.input : "(null)") << "\"";
    }
}

struct decimal_case {
    const char* input;
    const char* meaning;
    float expected;
};

TEST(DecimalValue, ReadsTheLongestLeadingNumber) {
    // 400 digits go well past the range of a double, which ends near 1.8e308, so the exponent and
    // the digits can pull in opposite directions in the texts below.
    const std::string four_hundred_zeros(400, '0');
    const std::string huge_without_exponent = "1" + four_hundred_zeros;
    const std::string tiny_without_exponent = "0." + four_hundred_zeros + "1";
    // The value is 10^-401 times 10^50, or 10^-351, still below the smallest double. A reader that
    // took a positive exponent to mean overflow would answer infinity.
    const std::string tiny_with_positive_exponent = "0." + four_hundred_zeros + "1e50";
    // The value is 10^400 times 10^-50, or 10^350, still too large for a double although the
    // exponent is negative.
    const std::string huge_with_negative_exponent = "1" + four_hundred_zeros + "e-50";
    // The digit stands at 10^-401 and the exponent brings it back to exactly 1. Scaling the digits
    // before the exponent is applied would lose it to underflow.
    const std::string back_to_one = "0." + four_hundred_zeros + "1e401";
    // Reading stops at the first character that cannot continue the number, and an exponent
    // without digits is left out: "1e+" gives 1. The words for NaN and the infinities count only
    // as the whole text, and an infinity needs its sign. A negative number that underflows keeps
    // its sign as -0.0, whereas a text without a number gives plain 0.0. The no-break space and
    // the 7 are separate literals because "\xA07" would be read as one escape.
    const decimal_case cases[] = {
        {nullptr, "absent text", 0.0f},
        {"", "empty text", 0.0f},
        {"12.5", "point as separator", 12.5f},
        {"12,5", "the comma is not a separator", 12.0f},
        {"1e3", "exponent", 1000.0f},
        {"1E3", "exponent in capitals", 1000.0f},
        {"1.5e1x", "exponent, then junk", 15.0f},
        {"1e", "an exponent needs a digit", 1.0f},
        {"1e+", "an exponent needs a digit after its sign", 1.0f},
        {"1e-2", "negative exponent", 0.01f},
        {"+2.5", "plus sign", 2.5f},
        {"-2.5", "minus sign", -2.5f},
        {"-0", "minus zero", -0.0f},
        {".5", "no integer digits", 0.5f},
        {"5.", "no decimals", 5.0f},
        {"1 5", "stops at the blank", 1.0f},
        {" \t\n\v\f\r7", "C white space skipped", 7.0f},
        {"\xA0"
         "7",
         "a no-break space is not C white space", 0.0f},
        {"- 7", "no blank after the sign", 0.0f},
        {".", "point alone", 0.0f},
        {"-", "sign alone", 0.0f},
        {"e5", "exponent alone", 0.0f},
        {".e5", "point and exponent, no digit", 0.0f},
        {"abc", "no number", 0.0f},
        {"0x10", "no hexadecimal form", 0.0f},
        {"0.1", "narrowed to single precision", 0.1f},
        {"123.4", "narrowed to single precision", 123.4f},
        {"0.49999999", "0.5 once narrowed", 0.5f},
        {"3.4028235e38", "largest single", std::numeric_limits<float>::max()},
        {"1.4e-45", "smallest single", std::numeric_limits<float>::denorm_min()},
        {"1e39", "beyond single precision", inf_f},
        {"-1e39", "beyond single precision, negative", -inf_f},
        {"1e400", "beyond double precision", inf_f},
        {"-1e400", "beyond double precision, negative", -inf_f},
        {"1e99999999999999999999", "exponent beyond any integer", inf_f},
        {"0e99999999999999999999", "zero with a huge exponent", 0.0f},
        {"1e-50", "below single precision", 0.0f},
        {"1e-400", "below double precision", 0.0f},
        {"-1e-400", "below double precision, negative", -0.0f},
        {"1e-99999999999999999999", "negative exponent beyond any integer", 0.0f},
        {huge_without_exponent.c_str(), "401 digits", inf_f},
        {tiny_without_exponent.c_str(), "401 leading zeros after the point", 0.0f},
        {tiny_with_positive_exponent.c_str(), "underflow despite a positive exponent", 0.0f},
        {huge_with_negative_exponent.c_str(), "overflow despite a negative exponent", inf_f},
        {back_to_one.c_str(), "leading zeros made up by the exponent", 1.0f},
        {"+Infinity", "plus infinity", inf_f},
        {"-Infinity", "minus infinity", -inf_f},
        {"-INFINITY", "minus infinity in capitals", -inf_f},
        {"+iNfInItY", "mixed case", inf_f},
        {"NaN", "NaN", nan_f},
        {"nan", "NaN in lower case", nan_f},
        {"Infinity", "infinity needs its sign", 0.0f},
        {"inf", "only the whole words", 0.0f},
        {"+Infinityx", "the whole text must be the word", 0.0f},
        {"NaN1", "the whole text must be the word", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // The null check comes before std::string is built, which must not be given a null
        // pointer. The text is cut to 40 characters because some inputs run past 400.
        EXPECT_TRUE(same_float(decimal_value(c.input), c.expected))
            << "input \"" << (c.input ? std::string(c.input).substr(0, 40) : "(null)") << "\"";
    }
}

struct nearest_case {
    float input;
    const char* meaning;
    int32_t expected;
};

// Shared by the two tests below, so both rounding modes and default runs are held to the same
// results. Ties go to the even neighbour: 1.5 and 2.5 both give 2, where round_channel gives 3 for
// 2.5. 8388607.5 is the last single with a fraction, as from 2^23 on they are whole numbers; its
// odd neighbour below sends it up to 8388608.
const nearest_case nearest_cases[] = {
    {1.5f, "tie to even, up", 2},
    {2.5f, "tie to even, down", 2},
    {0.5f, "tie to even: channel 0", 0},
    {-0.5f, "negative tie to even", 0},
    {-1.5f, "negative tie to even, down", -2},
    {-2.5f, "negative tie to even, up", -2},
    {3.5f, "odd below a tie", 4},
    {0.4f, "below half", 0},
    {0.6f, "above half", 1},
    {-0.6f, "negative, above half", -1},
    {2.4999998f, "just below a tie", 2},
    {8388607.5f, "largest tie in single precision", 8388608},
    {4194304.5f, "tie onto an even number", 4194304},
    {65536.0f, "a value whose low 16 bits are 0", 65536},
    {largest_float_below_2_31, "largest single that fits", 2147483520},
    {2147483648.0f, "2^31 does not fit", integer_indefinite},
    {-2147483648.0f, "-2^31 fits", INT32_MIN},
    {smallest_float_below_minus_2_31, "just below the 32-bit range", integer_indefinite},
    {inf_f, "plus infinity", integer_indefinite},
    {-inf_f, "minus infinity", integer_indefinite},
    {nan_f, "NaN", integer_indefinite},
};

TEST(NearestChannel, RoundsTiesToEven) {
    for (const auto& c : nearest_cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(nearest_channel(c.input), c.expected) << "input " << c.input;
    }
}

// Restores the rounding mode a test changed.
struct rounding_mode_guard {
    // Read when the guard is built, so the guard has to be declared before the mode is changed.
    int saved = std::fegetround();
    // A destructor also runs when a failed ASSERT leaves the test early, so later tests do not
    // inherit a changed mode.
    ~rounding_mode_guard() { std::fesetround(saved); }
};

TEST(NearestChannel, IgnoresTheCurrentRoundingMode) {
    rounding_mode_guard guard;
    // A conversion that followed the current mode would give 3 for 2.5 upward and 1 for 1.5
    // downward; each of these modes breaks at least one case in the table.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // Stops the test if the mode is refused, since the loop below would otherwise pass in the
        // old mode and prove nothing.
        ASSERT_EQ(std::fesetround(mode), 0) << "rounding mode " << mode << " cannot be set";
        for (const auto& c : nearest_cases) {
            SCOPED_TRACE(c.meaning);
            EXPECT_EQ(nearest_channel(c.input), c.expected) << "input " << c.input << ", mode " << mode;
        }
    }
}

// Follows a text host's channel along its whole path: decimal_value reads a single,
// nearest_channel rounds it and low16 cuts it. Text without a number becomes 0.0 and so selects
// channel 0, just as NaN does by way of integer_indefinite.
TEST(NearestChannel, TakesTheChannelOfADecimalText) {
    EXPECT_EQ(nearest_channel(decimal_value("1.5")), 2);
    EXPECT_EQ(nearest_channel(decimal_value("2.5")), 2);
    EXPECT_EQ(nearest_channel(decimal_value("0.4")), 0);
    EXPECT_EQ(nearest_channel(decimal_value("0.5")), 0) << "ties to even, where round_channel gives 1";
    EXPECT_EQ(nearest_channel(decimal_value("")), 0);
    EXPECT_EQ(low16(nearest_channel(decimal_value("NaN"))), 0) << "NaN reads as channel 0";
}

struct text_case {
    double input;
    const char* meaning;
    const char* expected;
};

TEST(FloatText, TenDecimalsOfTheSinglePrecisionValue) {
    // The value is narrowed, written with ten decimals, then stripped of trailing zeros and of a
    // bare point. 123.4 becomes the single 123.40000152587890625 and prints as 123.4000015259. The
    // single for 777.77 is exactly 777.77001953125, a tie at the tenth decimal: away from zero it
    // ends in 3, to even it would end in 2. The minus sign follows the value, not the digits left,
    // so -1e-12 prints "-0" while minus zero, which is not below zero, prints "0".
    const text_case cases[] = {
        {12.5, "trailing zeros removed", "12.5"},
        {300.0, "point removed too", "300"},
        {-777.0, "the mark of unsupported operations", "-777"},
        {0.0, "zero", "0"},
        {-0.0, "minus zero is zero", "0"},
        {1.0, "one", "1"},
        {123.4, "narrowed before it is printed", "123.4000015259"},
        {0.3, "narrowed before it is printed", "0.3000000119"},
        {0.1, "narrowed before it is printed", "0.1000000015"},
        {-777.77, "exact half rounds away from zero, not to even", "-777.7700195313"},
        {777.77, "exact half rounds away from zero, positive", "777.7700195313"},
        {0.00048828125, "2^-11: exact half onto an even digit", "0.0004882813"},
        {-0.00048828125, "-2^-11", "-0.0004882813"},
        {9.9e-10, "rounding carries into the next digit", "0.000000001"},
        {5e-11, "just above half a unit of the tenth decimal", "0.0000000001"},
        {4.9999997e-11, "just below half a unit of the tenth decimal", "0"},
        {-1e-12, "tiny negative keeps its sign", "-0"},
        {1e-12, "tiny positive", "0"},
        {-1.401298464324817e-45, "smallest negative single", "-0"},
        {1e10, "large whole number", "10000000000"},
        {16777217.0, "narrowing loses the last unit", "16777216"},
        {3.4028234663852886e38, "largest single", "340282346638528859811704183484516925440"},
        {1e300, "too large for single precision", "+Infinity"},
        {-1e300, "too large for single precision, negative", "-Infinity"},
        {inf, "plus infinity", "+Infinity"},
        {-inf, "minus infinity", "-Infinity"},
        {nan_value, "NaN", "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(float_text(c.input), c.expected) << "input " << c.input;
    }
}

struct integer_text_case {
    int64_t input;
    const char* meaning;
    const char* expected;
};

TEST(IntegerText, DecimalDigitsWithSign) {
    // INT64_MIN has no positive counterpart in 64 bits, so code that negates first and prints
    // afterwards overflows on that case alone.
    const integer_text_case cases[] = {
        {0, "zero", "0"},
        {7, "one digit", "7"},
        {1000, "no separators", "1000"},
        {-777, "the mark of unsupported operations", "-777"},
        {INT64_MAX, "largest", "9223372036854775807"},
        {INT64_MIN, "smallest", "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(integer_text(c.input), c.expected);
    }
}

TEST(IntegerText, ReadsBackThroughIntegerValue) {
    for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{65535}, int64_t{-777}, INT64_MAX, INT64_MIN}) {
        // The temporary string lives until the end of the full expression, so the pointer is valid
        // throughout the call. INT64_MIN comes back only because the digits 9223372036854775808
        // wrap before or while the sign is applied.
        EXPECT_EQ(integer_value(integer_text(n).c_str()), n);
    }
}

// Puts the process in a locale whose decimal separator is a comma, as a
// French host does, and the C locale back afterwards.
class DecimalCommaLocale : public ::testing::Test {
  protected:
    // Tries the names in order and stops at the first that really prints a decimal comma, as a
    // locale may be accepted under a name and still use a point.
    void SetUp() override {
        // glibc names, then the names the Windows C runtime knows.
        for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_FR.ISO-8859-1", "fr_FR@euro", "fr_FR",
                                 "French_France.1252", "fr-FR", "French"}) {
            // A refused name leaves the current locale as it was, so the next one can be tried
            // straight away.
            if (std::setlocale(LC_ALL, name) == nullptr) continue;
            char printed[16];
            std::snprintf(printed, sizeof printed, "%.1f", 1.5);
            if (std::string(printed) == "1,5") {
                locale_name_ = name;
                return;
            }
        }
        // A name may have been accepted without giving a comma, and that locale would still be in
        // force here.
        std::setlocale(LC_ALL, "C");
        // Either outcome of the macro returns from SetUp, and GoogleTest then leaves out the test
        // body, so the checks never run in a locale with a point.
        VARDELO_SKIP_OUTSIDE_CI(
            "NO FRENCH LOCALE: none of fr_FR.UTF-8, fr_FR, French_France.1252 could be set with a "
            "decimal comma, so locale independence is NOT checked here. On Debian generate one: "
            "'fr_FR.UTF-8 UTF-8' in /etc/locale.gen, then locale-gen (package locales).");
    }
    // GoogleTest calls this even after SetUp has skipped or failed. The locale belongs to the
    // whole process, so leaving it set would change how later tests print and read numbers.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Names the locale in the trace, because the one found depends on the machine.
    std::string locale_name_;
};

TEST_F(DecimalCommaLocale, ConversionsKeepThePoint) {
    SCOPED_TRACE("locale " + locale_name_);
    // The C library really follows the comma locale now.
    char printed[16];
    // These two ASSERTs keep the test from passing for nothing: if the C library still used a
    // point, even a conversion built on printf or strtod would satisfy the checks below.
    std::snprintf(printed, sizeof printed, "%.3f", 2.5);
    ASSERT_STREQ(printed, "2,500");
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "strtod reads the point as the end of the number";

    EXPECT_TRUE(same_float(decimal_value("1.5"), 1.5f));
    EXPECT_TRUE(same_float(decimal_value("12,5"), 12.0f)) << "the comma is still not a separator";
    EXPECT_TRUE(same_float(decimal_value(" -2.5e1"), -25.0f));
    // A single-byte French locale can class 0xA0 as white space; skipping it here would give 7
    // instead of 0.
    EXPECT_TRUE(same_float(decimal_value("\xA0"
                                         "7"),
                           0.0f))
        << "white space is still that of the C locale";
    EXPECT_EQ(float_text(12.5), "12.5");
    EXPECT_EQ(float_text(-777.77), "-777.7700195313");
    EXPECT_EQ(float_text(0.3), "0.3000000119");
    // Grouping is a locale setting of its own, so long numbers are checked apart from the decimal
    // point.
    EXPECT_EQ(float_text(1e10), "10000000000") << "no thousands separator";
    EXPECT_EQ(integer_text(-1234567), "-1234567") << "no thousands separator";
    EXPECT_EQ(integer_value("1234567"), 1234567);
    EXPECT_EQ(nearest_channel(decimal_value("2.5")), 2);
}

}  // namespace
}  // namespace vardelo
