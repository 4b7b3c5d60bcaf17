#include "exports/static_runtime.h"

namespace vardelo {

// The sanitized tree links the C++ runtime as a shared library, the whole
// process's: nothing of it is the library's to give back.
void release_static_runtime() {}

}  // namespace vardelo
