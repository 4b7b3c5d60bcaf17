#include <windows.h>
#include <mmsystem.h>

#include "base/clock.h"

namespace vardelo {

namespace {

// Plain data at namespace scope, not function statics: the first-use guard
// of a function static makes the C++ runtime create a lock that it never
// gives back when the library is unloaded. Since Windows XP the performance
// counter always exists, and its frequency never changes while the system runs.
LARGE_INTEGER counter_frequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency;
}
const LARGE_INTEGER frequency = counter_frequency();

// Whether timeBeginPeriod(1) is in force for us. Windows counts each granted
// request until it is ended, also once the library is gone: the unload ends
// it, or a host that reloads us would pile them up.
bool timer_resolution_held = false;

}  // namespace

double clock_ms() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / (static_cast<double>(frequency.QuadPart) / 1000.0);
}

void sleep_ms(int ms) {
    // Sleep's granularity is the system timer's, 15.6 ms by default: ask for
    // 1 ms once, before the first sleep, and keep it until the unload.
    if (!timer_resolution_held) timer_resolution_held = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (ms <= 0) return;
    Sleep(static_cast<DWORD>(ms));
}

void release_timer_resolution() {
    if (!timer_resolution_held) return;
    timeEndPeriod(1);
    timer_resolution_held = false;
}

}  // namespace vardelo
