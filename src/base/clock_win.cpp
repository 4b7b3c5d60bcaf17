#include <windows.h>
#include <mmsystem.h>

#include "base/clock.h"

namespace vardelo {

namespace {

// Whether timeBeginPeriod(1) is in force for us; the unload ends it, since a
// raised timer rate costs the whole machine power for as long as it lasts.
bool timer_resolution_held = false;

}  // namespace

double clock_ms() {
    static LARGE_INTEGER frequency{};
    static bool has_counter = QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0;
    if (has_counter) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        return static_cast<double>(count.QuadPart) / (static_cast<double>(frequency.QuadPart) / 1000.0);
    }
    // GetTickCount wraps after 49.7 days; count the wraps so the clock never goes back.
    static DWORD last_ticks = 0;
    static double wraps = 0.0;
    const DWORD ticks = GetTickCount();
    if (ticks < last_ticks) wraps += 4294967296.0;
    last_ticks = ticks;
    return wraps + static_cast<double>(ticks);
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
