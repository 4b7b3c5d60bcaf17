// Numbers as the board writes them: integer arithmetic, "." as the point.
#include <gtest/gtest.h>

#include <climits>

#include "captured_output.h"

namespace {

// value counts units of the last decimal: 1235 with 2 decimals is 12.35.
struct fixed_case {
    int32_t value;
    uint8_t decimals;
    const char* fixed;
    const char* trimmed;
};

// The hard ones: -5 must keep its sign though its whole part is 0; trimming 500.000 drops the
// point and the zeros after it, not those of 500; INT32_MIN has no positive counterpart in 32
// bits, so simply negating it would overflow.
const fixed_case fixed_cases[] = {
    {1235, 2, "12.35", "12.35"},
    {-1235, 2, "-12.35", "-12.35"},
    {5, 2, "0.05", "0.05"},
    {-5, 2, "-0.05", "-0.05"},
    {0, 2, "0.00", "0"},
    {100, 2, "1.00", "1"},
    {-320, 2, "-3.20", "-3.2"},
    {500000, 3, "500.000", "500"},
    {2500, 3, "2.500", "2.5"},
    {125, 3, "0.125", "0.125"},
    {-100, 3, "-0.100", "-0.1"},
    {INT32_MAX, 2, "21474836.47", "21474836.47"},
    {INT32_MIN, 0, "-2147483648", "-2147483648"},
    {7, 0, "7", "7"},
};

TEST(TextOutput, FixedPointNumbers) {
    for (const fixed_case& c : fixed_cases) {
        captured_text captured;
        put_fixed(captured.output(), c.value, c.decimals);
        EXPECT_EQ(captured.take(), c.fixed) << c.value << " with " << int(c.decimals) << " decimals";
        // Goes to the same capture, so the take() above has to empty it, or the fixed text would
        // come first here.
        put_trimmed_fixed(captured.output(), c.value, c.decimals);
        EXPECT_EQ(captured.take(), c.trimmed) << c.value << " trimmed";
    }
}

TEST(TextOutput, IntegersTextsAndLineEnds) {
    captured_text captured;
    put_integer(captured.output(), -120000);
    put_byte(captured.output(), ' ');
    put_flash_text(captured.output(), "ok");
    put_line_end(captured.output());
    EXPECT_EQ(captured.take(), "-120000 ok\r\n");
}

}  // namespace
