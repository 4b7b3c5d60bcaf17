// A host that makes an allocation inside the library fail, and tries to
// catch what comes out: the library's runtime rule says that a throw inside
// it ends the process through abort() and never reaches the host.
//
//   throw_host LIBRARY
//
// The first call loads the library (no display, no terminal: the port
// question ends by itself). Then the heap runs out for the library
// (library_host/library_heap.h) and the host hands stdeadstr a text of
// 8 MB, which the export copies before anything else: the copy's operator
// new throws std::bad_alloc. The host prints "calling" before that call;
// were the call to return, or the exception to come out, it says so and
// exits with 1. The test (expect_abort.py) wants the process ended by
// abort() right after "calling".
#include <cstdio>
#include <exception>
#include <string>

#include "calling_conventions.h"
#include "library_host/library_heap.h"
#include "library_host/library_host.h"

namespace {

using text_of_nothing = const char*(CALLEE*)();
using text_of_text = const char*(CALLEE*)(const char*);

constexpr std::size_t text_bytes = 8u << 20;
// Room left for what the library allocates that is small: the text must not fit.
constexpr std::size_t largest_allocation = 1u << 20;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: throw_host LIBRARY\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (library_host::port_question_place() != library_host::question_place::nowhere) {
        std::fprintf(stderr, "throw_host: the port question would be asked (run with no display, under setsid)\n");
        return 2;
    }
    std::string why;
    void* library = library_host::load_library(argv[1], &why);
    if (library == nullptr) {
        std::fprintf(stderr, "throw_host: cannot load %s: %s\n", argv[1], why.c_str());
        return 2;
    }
    const auto titre = reinterpret_cast<text_of_nothing>(library_host::find_export(library, "stdtitre"));
    const auto stdeadstr = reinterpret_cast<text_of_text>(library_host::find_export(library, "stdeadstr"));
    if (titre == nullptr || stdeadstr == nullptr) {
        std::fprintf(stderr, "throw_host: the library lacks stdtitre or stdeadstr\n");
        return 2;
    }
    std::printf("loaded: %s\n", titre());  // the load runs here, with the heap whole

    const std::string channel(text_bytes, '0');
    if (const std::string fault = library_host::starve_library_heap(library, largest_allocation); !fault.empty()) {
        std::fprintf(stderr, "throw_host: %s\n", fault.c_str());
        return 2;
    }
    std::printf("calling stdeadstr with a text of %zu bytes\n", channel.size());
    try {
        const char* reading = stdeadstr(channel.c_str());
        std::printf("returned \"%s\": the allocation that should have failed did not\n", reading ? reading : "");
    } catch (const std::exception& caught) {
        std::printf("caught in the host: %s\n", caught.what());
    } catch (...) {
        std::printf("caught in the host: an exception of another type\n");
    }
    return 1;
}
