#include "port_choice/xlib_library.h"

#include <dlfcn.h>

namespace vardelo::port_choice {

// The soname with its version: the unversioned name exists only where the
// development files are installed. RTLD_NODELETE: once opened, libX11 stays
// for the life of the process, as in any program with a window; it was not
// made to be unloaded, and what it allocates for itself (about 33 KB) would
// be lost each time.
loaded_xlib::loaded_xlib() : handle_(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (handle_ == nullptr) {
        return;
    }
    bool all_found = true;
#define VARDELO_LOAD(name)                                                    \
    api_.name = reinterpret_cast<decltype(api_.name)>(dlsym(handle_, #name)); \
    all_found = all_found && api_.name != nullptr;
    VARDELO_XLIB_FUNCTIONS(VARDELO_LOAD)
#undef VARDELO_LOAD
    complete_ = all_found;
#define VARDELO_LOAD_OPTIONAL(name) api_.name = reinterpret_cast<decltype(api_.name)>(dlsym(handle_, #name));
    VARDELO_XLIB_OPTIONAL_FUNCTIONS(VARDELO_LOAD_OPTIONAL)
#undef VARDELO_LOAD_OPTIONAL
}

loaded_xlib::~loaded_xlib() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

}  // namespace vardelo::port_choice
