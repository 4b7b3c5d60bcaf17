// The C++ runtime is linked into the library statically, and four of its
// functions would bring along about 130 KB that the library never needs:
// the default terminate handler, which prints the type of the exception
// that ended the process and so carries a whole C++ name demangler (and a
// printf for it), and the functions that throw the standard exceptions
// with a message (std::length_error and its kin), which carry a second
// string implementation for those messages. The link wraps them
// (-Wl,--wrap, src/exports/CMakeLists.txt): their calls come here instead.
//
// Nothing changes for the host: the library catches no exception, so a
// throw that is not std::bad_alloc could only end in std::terminate and
// abort(); now it goes there at once, without a message on a standard error
// stream that a Windows host does not have. std::bad_alloc, the one
// exception a working library may meet (the heap exhausted), is thrown as
// before.
#include <cstdlib>
#include <exception>
#include <new>

extern "C" {

// __gnu_cxx::__verbose_terminate_handler()
[[noreturn]] void __wrap__ZN9__gnu_cxx27__verbose_terminate_handlerEv() { std::abort(); }

// std::__throw_bad_alloc()
[[noreturn]] void __wrap__ZSt17__throw_bad_allocv() { throw std::bad_alloc(); }

// std::__throw_bad_array_new_length()
[[noreturn]] void __wrap__ZSt28__throw_bad_array_new_lengthv() { throw std::bad_array_new_length(); }

// std::__throw_length_error(const char*), std::__throw_logic_error(const
// char*), std::__throw_out_of_range_fmt(const char*, ...): a string longer
// than the address space, a string made from a null pointer, an index out
// of range. Programming errors, which the library's tests rule out.
[[noreturn]] void __wrap__ZSt20__throw_length_errorPKc(const char*) { std::terminate(); }
[[noreturn]] void __wrap__ZSt19__throw_logic_errorPKc(const char*) { std::terminate(); }
[[noreturn]] void __wrap__ZSt24__throw_out_of_range_fmtPKcz(const char*, ...) { std::terminate(); }

}  // extern "C"
