#include <dlfcn.h>
#include <time.h>

#include "host_platform.h"

void* load_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* find_export(void* library, const char* name) { return dlsym(library, name); }
void unload_library(void* library) { dlclose(library); }

double host_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1.0e6;
}

void host_sleep_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {}
}

// On Linux the question is asked on the controlling terminal; the test
// driver that owns that terminal answers it.
void answer_port_question_in_background(const std::string&) {}
std::string port_question_message() { return ""; }

bool call_during_port_question(std::function<void()>) { return false; }
