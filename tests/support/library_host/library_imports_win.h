// A host between the library and the system: the library's import slots,
// which the loader fills at each load, pointed at the host's own functions.
#pragma once

#include <windows.h>

namespace library_host {

// Points the slot of `function` imported from `dll` by the loaded `module`
// at `replacement`; false when it imports no such function.
bool point_library_import(HMODULE module, const char* dll, const char* function, void* replacement);

}  // namespace library_host
