// The clock and the sleeps of the library, as this host sees them. The
// library asks the scale at most once a second after its load, and the
// exchange case waits that second out in every cycle: in real time, 65
// cycles would take more than a minute. Instead the host moves the clock the
// library reads forward. The library reads the system's monotonic clock
// (clock_gettime on Linux, QueryPerformanceCounter on Windows) and sleeps
// through the system (nanosleep, Sleep); the host puts itself in between:
//   Linux    the host program defines clock_gettime and nanosleep and exports
//            them, and the dynamic linker binds the library's calls to them;
//   Windows  after each load the host rewrites the library's import slots of
//            QueryPerformanceCounter and Sleep.
// Nothing of the shipped library changes, and it has no way of its own to
// move its clock. One file per platform.
#pragma once

#include <string>

// Puts the host between the library loaded at `library` and the system's
// clock and sleep: "" when done, else what failed.
std::string watch_library_clock(void* library);

// Moves the clock the library reads `ms` milliseconds forward, for good.
void advance_library_clock(double ms);

// How many sleeps the library has asked for since the process started.
long library_sleeps();
