// x86-64: doubles are computed with SSE; the x87 unit is left alone by the
// library's code, so its state is only looked at, and restored only when
// something did change it.
#include <cstring>

#include "base/float_environment.h"
#include "base/float_environment_x87.h"

namespace vardelo {

namespace {

struct saved_state {
    uint16_t x87_control;
    uint16_t x87_status;
    uint32_t mxcsr;
};
static_assert(sizeof(saved_state) <= sizeof(host_float_environment::saved));

using x87::library_control_word;
using x87::library_mxcsr;
// The x87 status word's "exception summary": a flag set that the control
// word unmasks, pending until the next waiting x87 instruction.
constexpr uint16_t pending_exception = 0x0080;

// Puts back the host's control word and status word whole, exception flags
// included, where the x87 stack is empty.
__attribute__((noinline)) void restore_x87(const saved_state& s) {
    x87::environment whole;
    __asm__ volatile("fnstenv %0" : "=m"(whole));
    whole.control = s.x87_control;
    whole.status = s.x87_status;
    __asm__ volatile("fldenv %0" : : "m"(whole));
}

}  // namespace

__attribute__((noinline)) void enter_library_float_environment(host_float_environment& host) {
    saved_state s;
    __asm__ volatile("fnstcw %0" : "=m"(s.x87_control));
    __asm__ volatile("fnstsw %0" : "=m"(s.x87_status));
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    if (s.x87_control != library_control_word) {
        // A pending exception would fire at the FLDCW: the host's flags come
        // back on the way out.
        if (s.x87_status & pending_exception) __asm__ volatile("fnclex");
        __asm__ volatile("fldcw %0" : : "m"(library_control_word));
    }
    if (s.mxcsr != library_mxcsr) __asm__ volatile("ldmxcsr %0" : : "m"(library_mxcsr));
    std::memcpy(host.saved, &s, sizeof s);
}

__attribute__((noinline)) void leave_library_float_environment(const host_float_environment& host) {
    saved_state s;
    std::memcpy(&s, host.saved, sizeof s);
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    if (mxcsr != s.mxcsr) __asm__ volatile("ldmxcsr %0" : : "m"(s.mxcsr));
    uint16_t status;
    uint16_t control;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    __asm__ volatile("fnstcw %0" : "=m"(control));
    if (status != s.x87_status) {
        restore_x87(s);
    } else if (control != s.x87_control) {
        __asm__ volatile("fldcw %0" : : "m"(s.x87_control));
    }
}

// Doubles travel in XMM0, bit for bit.
double double_for_host(double x) { return x; }

__attribute__((noinline)) double double_from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace vardelo
