// Calling conventions of the exported names. On 32-bit x86 the two differ:
// callee-pops (stdcall) and caller-pops (cdecl). Elsewhere there is one C
// convention and both macros are empty; the names stay the same.
//
// double_argument: a double argument's type as the export takes it. On 32-bit x86 it is the
// host's 8 bytes, the same slot on the stack, taken as an integer: the
// compiler copies a double argument through the x87 unit, and it may do so
// before the export's floating-point environment is in place, where a
// signalling NaN or a denormal would raise in the host's own environment.
// On x86-64 a double comes in an XMM register and is never loaded.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(_M_IX86)
#define VARDELO_CALLEE_POPS __attribute__((stdcall))
#define VARDELO_CALLER_POPS __attribute__((cdecl))
using double_argument = uint64_t;
#else
#define VARDELO_CALLEE_POPS
#define VARDELO_CALLER_POPS
using double_argument = double;
#endif

// Windows exports come from the .def file alone; the shared object marks
// each export visible and hides the rest.
#if defined(_WIN32)
#define VARDELO_EXPORT
#else
#define VARDELO_EXPORT __attribute__((visibility("default")))
#endif
