// The exports' floating-point environment, around arithmetic that raises
// every exception, with the host's exceptions unmasked as a Delphi program
// has them: the body runs masked (an unmasked one would end this program),
// and the host gets its control words and its exception flags back exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/float_environment.h"

namespace vardelo {
namespace {

struct processor_state {
    uint16_t x87_control;
    uint16_t x87_status;
    uint32_t mxcsr;
};

processor_state state_now() {
    processor_state s;
    __asm__ volatile("fnstcw %0" : "=m"(s.x87_control));
    __asm__ volatile("fnstsw %0" : "=m"(s.x87_status));
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    return s;
}

// The x87 environment as FNSTENV stores it; only its first words are touched.
struct x87_environment {
    uint16_t words[14];
};

// Sets the control words and the x87 flags, as a host's own arithmetic
// leaves them.
void set_state(uint16_t x87_control, uint16_t x87_flags, uint32_t mxcsr) {
    x87_environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.words[0] = x87_control;
    environment.words[2] = static_cast<uint16_t>((environment.words[2] & ~0x00FFu) | x87_flags);
    __asm__ volatile("fldenv %0" : : "m"(environment));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// Invalid, division by zero, overflow, underflow and inexact, computed
// where the compiler cannot see the values.
double every_exception() {
    volatile double zero = 0.0;
    volatile double huge = 1e300;
    volatile double tiny = 1e-300;
    volatile double sum = 0.0;
    sum = sum + 1.0 / zero;
    sum = sum + (zero / zero);
    sum = sum + huge * huge;
    sum = sum + tiny * tiny;
    sum = sum + static_cast<float>(huge);
    return sum;
}

constexpr uint16_t delphi_x87_control = 0x1372;  // invalid, zero divide, overflow unmasked
constexpr uint32_t delphi_mxcsr = 0x1900;        // the same for SSE
constexpr uint16_t x87_flags = 0x003F;
constexpr uint32_t mxcsr_flags = 0x003F;

TEST(FloatEnvironment, TheLibraryComputesMaskedAndTheHostGetsItsStateBack) {
    const processor_state before = state_now();
    // The host's own flags: none, or a precision and a denormal flag its own
    // arithmetic raised (masked by it): both come back as they were.
    for (const uint16_t host_flags : {uint16_t{0}, uint16_t{0x22}}) {
        set_state(delphi_x87_control, host_flags, delphi_mxcsr | host_flags);
        const processor_state host = state_now();
        processor_state inside{};
        double result = 0.0;
        {
            const float_environment_guard guard;
            inside = state_now();
            result = every_exception();
        }
        const processor_state after = state_now();
        set_state(before.x87_control, before.x87_status & x87_flags, before.mxcsr);

        EXPECT_EQ(inside.x87_control, 0x037F) << "every x87 exception masked, 64-bit precision, to nearest";
        EXPECT_EQ(inside.mxcsr & ~mxcsr_flags, 0x1F80u) << "every SSE exception masked, to nearest";
        EXPECT_NE(result, 0.0);
        EXPECT_EQ(after.x87_control, host.x87_control);
        EXPECT_EQ(after.x87_status & x87_flags, host_flags) << "the host's x87 flags, and none of the library's";
        EXPECT_EQ(after.mxcsr, delphi_mxcsr | host_flags) << "the host's MXCSR, flags included";
    }
}

// Hosts that nest: a window procedure of the host calls an export while
// another is under way (the port question's message loop).
TEST(FloatEnvironment, NestedCallsEachGiveBackWhatTheyFound) {
    const processor_state before = state_now();
    set_state(delphi_x87_control, 0, delphi_mxcsr);
    processor_state between{};
    {
        const float_environment_guard outer;
        every_exception();
        {
            const float_environment_guard inner;
            every_exception();
        }
        between = state_now();
    }
    const processor_state after = state_now();
    set_state(before.x87_control, before.x87_status & x87_flags, before.mxcsr);
    EXPECT_EQ(between.x87_control, 0x037F);
    EXPECT_EQ(after.x87_control, delphi_x87_control);
    EXPECT_EQ(after.x87_status & x87_flags, 0);
    EXPECT_EQ(after.mxcsr, delphi_mxcsr);
}

TEST(FloatEnvironment, DoublesGoBackAsTheyAre) {
    for (const double x : {0.0, -0.0, 12.35, -777.77, 1e300, -1e-310}) {
        const double back = double_for_host(x);
        EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << x;
    }
}

}  // namespace
}  // namespace vardelo
