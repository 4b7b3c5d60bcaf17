// Linux: the program exports clock_gettime and nanosleep (visible, and
// named to the linker in CMakeLists.txt), and a library loaded later binds
// its calls of them to these.
#include <dlfcn.h>
#include <time.h>

#include <atomic>

#include "library_host/library_clock.h"

namespace {

using clock_function = int (*)(clockid_t, timespec*);
using sleep_function = int (*)(const timespec*, timespec*);

std::atomic<long long> clock_advance_ns{0};
std::atomic<long> sleeps{0};

clock_function system_clock() {
    static const auto function = reinterpret_cast<clock_function>(dlsym(RTLD_NEXT, "clock_gettime"));
    return function;
}

sleep_function system_sleep() {
    static const auto function = reinterpret_cast<sleep_function>(dlsym(RTLD_NEXT, "nanosleep"));
    return function;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec* now) {
    const int result = system_clock()(clock, now);
    if (result != 0 || clock != CLOCK_MONOTONIC) return result;
    const long long advance = clock_advance_ns.load();
    const long long nanoseconds = now->tv_nsec + advance % 1000000000LL;
    now->tv_sec += static_cast<time_t>(advance / 1000000000LL + nanoseconds / 1000000000LL);
    now->tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return result;
}

extern "C" __attribute__((visibility("default"))) int nanosleep(const timespec* pause, timespec* remaining) {
    ++sleeps;
    return system_sleep()(pause, remaining);
}

namespace library_host {

// Nothing to do at each load: the binding is the dynamic linker's. Whether
// it took is seen in library_sleeps().
std::string watch_library_clock(void*) {
    if (system_clock() == nullptr || system_sleep() == nullptr)
        return "the C library's clock_gettime or nanosleep is not found";
    return {};
}

void advance_library_clock(double ms) { clock_advance_ns += static_cast<long long>(ms * 1.0e6); }

long library_sleeps() { return sleeps.load(); }

}  // namespace library_host
