// x86-64: the library computes with SSE only, so the MXCSR is the state that
// matters: saved, set, and put back whole, exception flags included. The x87
// unit is used by nothing in the library: its status cannot change, and its
// control word is set for the library only should some runtime code load it
// (reading the status word costs as much as the rest together, and a cached
// reading is meant to cost little more than a clock read).
#include <cstring>

#include "base/float_environment.h"
#include "base/float_environment_x87.h"

namespace vardelo {

namespace {

struct saved_state {
    uint16_t x87_control;
    uint32_t mxcsr;
};
static_assert(sizeof(saved_state) <= sizeof(host_float_environment::saved));

using x87::library_control_word;
using x87::library_mxcsr;

}  // namespace

__attribute__((noinline)) void enter_library_float_environment(host_float_environment& host) {
    saved_state s;
    __asm__ volatile("fnstcw %0" : "=m"(s.x87_control));
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    if (s.x87_control != library_control_word) __asm__ volatile("fldcw %0" : : "m"(library_control_word));
    if (s.mxcsr != library_mxcsr) __asm__ volatile("ldmxcsr %0" : : "m"(library_mxcsr));
    std::memcpy(host.saved, &s, sizeof s);
}

__attribute__((noinline)) void leave_library_float_environment(const host_float_environment& host) {
    saved_state s;
    std::memcpy(&s, host.saved, sizeof s);
    // The library's own flags (a division inexact, an overflow masked) go.
    __asm__ volatile("ldmxcsr %0" : : "m"(s.mxcsr));
    if (s.x87_control != library_control_word) __asm__ volatile("fldcw %0" : : "m"(s.x87_control));
}

// Doubles travel in XMM0, bit for bit.
double double_for_host(double x) { return x; }

__attribute__((noinline)) double double_from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace vardelo
