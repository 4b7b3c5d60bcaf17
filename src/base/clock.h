// Time as the measurement sees it.
#pragma once

namespace vardelo {

// Monotonic milliseconds, as a double that does not wrap while loaded.
double clock_ms();

// Sleeps at least ms milliseconds with a 1 ms timer resolution, requested
// from the platform once before the first sleep. ms <= 0 does not sleep.
void sleep_ms(int ms);

// Gives back the 1 ms timer resolution, if it was requested (at unload).
void release_timer_resolution();

}  // namespace vardelo
