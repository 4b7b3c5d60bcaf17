// Windows: the library's import slots of QueryPerformanceCounter and Sleep,
// which the loader fills at each load, are pointed at this host's own.
#include <windows.h>

#include "library_host/library_clock.h"
#include "library_host/library_imports_win.h"

namespace {

// Kept in counts of the performance counter, the unit the library reads, so that each reading
// needs just one addition.
LONGLONG clock_advance_counts = 0;
long sleeps = 0;

// The call below goes through the host's own import slot, which is not rewritten, so it reaches
// the system and does not come back here.
BOOL WINAPI advanced_performance_counter(LARGE_INTEGER* count) {
    const BOOL read = QueryPerformanceCounter(count);
    if (read) count->QuadPart += clock_advance_counts;
    return read;
}

void WINAPI counted_sleep(DWORD ms) {
    ++sleeps;
    Sleep(ms);
}

}  // namespace

namespace library_host {

std::string watch_library_clock(void* library) {
    const auto module = static_cast<HMODULE>(library);
    if (!point_library_import(module, "kernel32.dll", "QueryPerformanceCounter",
                              reinterpret_cast<void*>(&advanced_performance_counter)))
        return "the library imports no QueryPerformanceCounter from KERNEL32";
    // A failure here leaves the counter's slot already redirected.
    if (!point_library_import(module, "kernel32.dll", "Sleep", reinterpret_cast<void*>(&counted_sleep)))
        return "the library imports no Sleep from KERNEL32";
    return {};
}

void advance_library_clock(double ms) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // At 10,000,000 counts a second, 1500 ms add 15,000,000 counts; a fraction of a count is cut
    // off, and successive advances add up.
    clock_advance_counts += static_cast<LONGLONG>(ms * static_cast<double>(frequency.QuadPart) / 1000.0);
}

long library_sleeps() { return sleeps; }

}  // namespace library_host
