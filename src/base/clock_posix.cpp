#include <cerrno>
#include <ctime>

#include "base/clock.h"

namespace vardelo {

double clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal delivered to the host must not cut the wait short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {}
}

// The system timer already has a fine resolution; nothing was requested.
void release_timer_resolution() {}

}  // namespace vardelo
