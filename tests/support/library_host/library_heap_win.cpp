// Windows: the library's calls of malloc, through which its C++ runtime's
// operator new allocates, reach the host's, which refuses large sizes.
#include <windows.h>

#include <cstdlib>

#include "library_host/library_heap.h"
#include "library_host/library_imports_win.h"

namespace library_host {
namespace {

std::size_t largest_allowed = 0;

void* __cdecl refusing_malloc(std::size_t size) { return size > largest_allowed ? nullptr : std::malloc(size); }

}  // namespace

std::string starve_library_heap(void* library, std::size_t largest) {
    largest_allowed = largest;
    if (!point_library_import(static_cast<HMODULE>(library), "msvcrt.dll", "malloc",
                              reinterpret_cast<void*>(&refusing_malloc)))
        return "the library imports no malloc from msvcrt";
    return {};
}

}  // namespace library_host
