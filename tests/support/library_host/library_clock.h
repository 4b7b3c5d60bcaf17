// The clock and the sleeps of the library, as a test host sees them. The
// library asks the scale at most once a second after its load; a host that
// only needs that second to have passed, and not the real time a simulated
// board lives by, moves the clock the library reads forward instead of
// waiting. The library reads the system's monotonic clock (clock_gettime on
// Linux, QueryPerformanceCounter on Windows) and sleeps through the system
// (nanosleep, Sleep); the host puts itself in between:
//   Linux    the host program defines clock_gettime and nanosleep and exports
//            them, and the dynamic linker binds the library's calls to them
//            (the host's own clock moves with the library's);
//   Windows  after each load the host rewrites the library's import slots of
//            QueryPerformanceCounter and Sleep.
// Nothing of the shipped library changes, and it has no way of its own to
// move its clock. One file per platform.
#pragma once

#include <string>

namespace library_host {

// Puts the host between the library loaded at `library` and the system's
// clock and sleep: "" when done, else what failed.
std::string watch_library_clock(void* library);

// Moves the clock the library reads `ms` milliseconds forward, for good.
void advance_library_clock(double ms);

// How many sleeps the library has asked for since the process started.
long library_sleeps();

}  // namespace library_host
