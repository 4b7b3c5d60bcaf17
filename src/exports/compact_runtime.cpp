// The library's runtime rule: nothing in it throws to be caught. No code of
// src/ has a try or a catch (tests/layout fails on one), every export body
// is noexcept, and so a throw anywhere inside the library, whatever it
// throws, ends the host's process at once through abort(), with no message
// of the library's own: on Linux the signal SIGABRT, on Windows msvcrt's
// abort(), exit status 3 (whatever msvcrt shows first is its own; Wine
// shows nothing). No exception of ours ever reaches the host's code, whose
// C++ runtime is not ours: a 64-bit Windows host, whose unwinding crosses
// modules, would catch it otherwise. tests/runtime makes an allocation
// inside the library fail under a host that tries to catch the throw.
//
// That rule lets the statically linked C++ runtime leave out what only a
// caught or described exception needs, about 130 KB: the default terminate
// handler, which prints the type of the exception that ended the process and
// so carries a whole C++ name demangler (and a printf for it), and the
// functions that throw the standard exceptions with a message
// (std::length_error and its kin), which carry a second string
// implementation for those messages. The link wraps them (-Wl,--wrap,
// cmake/library_runtime.cmake): their calls come here instead, and each
// ends where an uncaught throw would, in std::terminate and abort(). A
// std::bad_alloc from operator new, the heap exhausted, is thrown and meets
// the noexcept of the export: the same end.
#include <cstdlib>
#include <exception>

extern "C" {

// __gnu_cxx::__verbose_terminate_handler()
[[noreturn]] void __wrap__ZN9__gnu_cxx27__verbose_terminate_handlerEv() { std::abort(); }

// std::__throw_bad_alloc(), std::__throw_bad_array_new_length(): an
// allocator's size beyond what it can hold.
[[noreturn]] void __wrap__ZSt17__throw_bad_allocv() { std::terminate(); }
[[noreturn]] void __wrap__ZSt28__throw_bad_array_new_lengthv() { std::terminate(); }

// std::__throw_length_error(const char*), std::__throw_logic_error(const
// char*), std::__throw_out_of_range_fmt(const char*, ...): a string longer
// than the address space, a string made from a null pointer, an index out
// of range. Programming errors, which the library's tests rule out.
[[noreturn]] void __wrap__ZSt20__throw_length_errorPKc(const char*) { std::terminate(); }
[[noreturn]] void __wrap__ZSt19__throw_logic_errorPKc(const char*) { std::terminate(); }
[[noreturn]] void __wrap__ZSt24__throw_out_of_range_fmtPKcz(const char*, ...) { std::terminate(); }

}  // extern "C"
