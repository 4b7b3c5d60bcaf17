// POSIX: dlopen / dlsym. The library asks for the port on the display or
// else on the controlling terminal; the test runs with neither, so the
// question is answered with nothing and there is no window to close.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "host_platform.h"

namespace abi {

void* open_library(const char* path, std::string& error) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) error = dlerror();
    return library;
}

void* find_export(void* library, const char* name) { return dlsym(library, name); }

bool close_library(void* library) { return dlclose(library) == 0; }

std::string unattended_fault() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return "DISPLAY is set: the port question would open a window";
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (terminal >= 0) {
        close(terminal);
        return "a controlling terminal is open: the port question would wait for an answer (run under setsid)";
    }
    return {};
}

void start_closing_port_dialog() {}
bool stop_closing_port_dialog() { return false; }

}  // namespace abi
