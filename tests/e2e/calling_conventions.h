// The conventions the hosts call the library with, declared here as any host
// declares them, sharing no header with the library: callee-pops (stdcall)
// and caller-pops (cdecl) on 32-bit x86, one C convention elsewhere.
#pragma once

#if defined(__i386__)
#define CALLEE __attribute__((stdcall))
#define CALLER __attribute__((cdecl))
#else
#define CALLEE
#define CALLER
#endif
