// 32-bit x86: the library's code computes on the x87 unit; the C runtime's
// may use SSE, on processors that have it.
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "base/float_environment.h"
#include "base/float_environment_x87.h"

namespace vardelo {

namespace {

struct saved_state {
    x87::environment environment;
    uint32_t mxcsr;
};
static_assert(sizeof(saved_state) <= sizeof(host_float_environment::saved));

using x87::library_control_word;
using x87::library_mxcsr;

// The MXCSR exists only where SSE does (CPUID leaf 1, EDX bit 25); asked
// once. Constant-initialised: nothing to construct or destroy.
std::atomic<int> sse_known{-1};

bool has_sse() {
    int known = sse_known.load(std::memory_order_relaxed);
    if (known < 0) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        known = __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 25)) != 0 ? 1 : 0;
        sse_known.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

}  // namespace

__attribute__((noinline)) void enter_library_float_environment(host_float_environment& host) {
    saved_state s{};
    // FNSTENV waits for nothing, and masks every exception once it has
    // stored the environment: a flag the host left pending cannot fire here.
    __asm__ volatile("fnstenv %0" : "=m"(s.environment));
    __asm__ volatile("fldcw %0" : : "m"(library_control_word));
    if (has_sse()) {
        __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
        __asm__ volatile("ldmxcsr %0" : : "m"(library_mxcsr));
    }
    std::memcpy(host.saved, &s, sizeof s);
}

__attribute__((noinline)) void leave_library_float_environment(const host_float_environment& host) {
    saved_state s;
    std::memcpy(&s, host.saved, sizeof s);
    if (has_sse()) __asm__ volatile("ldmxcsr %0" : : "m"(s.mxcsr));
    // Control word, exception flags and register tags as the host had them:
    // its stack was empty on the way in and is empty again now.
    __asm__ volatile("fldenv %0" : : "m"(s.environment));
}

__attribute__((noinline)) double double_for_host(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    constexpr uint64_t exponent = 0x7FF0'0000'0000'0000u;
    constexpr uint64_t fraction = 0x000F'FFFF'FFFF'FFFFu;
    constexpr uint64_t quiet = 0x0008'0000'0000'0000u;
    if ((bits & exponent) == exponent && (bits & fraction) != 0) bits |= quiet;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

__attribute__((noinline)) double double_from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace vardelo
