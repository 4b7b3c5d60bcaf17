// On Windows the tool carries the C++ runtime, linked statically, and its
// default terminate handler would bring a C++ name demangler and a printf
// (about 46 KB, a tenth of the 32-bit tool) only to name the type of an
// exception nobody caught on a console the user may not see. The link sends
// the handler here (-Wl,--wrap, CMakeLists.txt): the process ends as the
// handler itself ends it, by abort(), without the message.
#include <cstdlib>

extern "C" {

// __gnu_cxx::__verbose_terminate_handler()
[[noreturn]] void __wrap__ZN9__gnu_cxx27__verbose_terminate_handlerEv() { std::abort(); }

}  // extern "C"
