// The floating-point environment every export runs in. A host may run with
// floating-point exceptions unmasked (Delphi and Free Pascal programs do:
// x87 control word $1372, MXCSR $1900), and then a NaN channel, a 1e39 text or
// a board's forty nines would raise an exception out of the library, losing
// the call's effects and leaving its lock held. So each export saves the
// host's state on entry, works with every exception masked, round to nearest
// and the precision every test of the library runs with (what a MinGW program
// starts with: x87 control word $037F, MXCSR $1F80), and gives the host back
// its state exactly, exception flags included, on the way out. One file per
// processor family, chosen by the build: on 32-bit x86 the whole x87
// environment and the MXCSR; on x86-64, where the library computes with SSE
// only, the MXCSR and the x87 control word.
#pragma once

#include <cstdint>

namespace vardelo {

// The host's state while the library works, in the processor's own layout.
struct host_float_environment {
    uint32_t saved[8];
};

// Out of line, and so called where the x87 register stack is empty: the
// x87 state is saved and restored whole, its register tags included, and a
// double result on its way back in ST(0) must not be there yet.
void enter_library_float_environment(host_float_environment& host);
void leave_library_float_environment(const host_float_environment& host);

// A double handed back to the host as the masked library hands it: on
// 32-bit x86 it travels in ST(0), and loading a signalling NaN there quiets
// it (with the host's exceptions unmasked it would raise instead); elsewhere
// it is returned bit for bit.
double double_for_host(double x);

// The double of the 8 bytes a host passed (on 32-bit x86, taken as an
// integer), loaded only now: out of line, called once the library's
// environment is in place.
double double_from_bits(uint64_t bits);

struct float_environment_guard {
    float_environment_guard() { enter_library_float_environment(host); }
    ~float_environment_guard() { leave_library_float_environment(host); }
    float_environment_guard(const float_environment_guard&) = delete;
    float_environment_guard& operator=(const float_environment_guard&) = delete;
    host_float_environment host;
};

}  // namespace vardelo
