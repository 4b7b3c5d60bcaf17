// Calling conventions of the exported names. On 32-bit x86 the two differ:
// callee-pops (stdcall) and caller-pops (cdecl). Elsewhere there is one C
// convention and both macros are empty; the names stay the same.
#pragma once

#if defined(__i386__) || defined(_M_IX86)
#define VARDELO_CALLEE_POPS __attribute__((stdcall))
#define VARDELO_CALLER_POPS __attribute__((cdecl))
#else
#define VARDELO_CALLEE_POPS
#define VARDELO_CALLER_POPS
#endif

// Windows exports come from the .def file alone; the shared object marks
// each export visible and hides the rest.
#if defined(_WIN32)
#define VARDELO_EXPORT
#else
#define VARDELO_EXPORT __attribute__((visibility("default")))
#endif
