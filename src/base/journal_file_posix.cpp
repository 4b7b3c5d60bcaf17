/*
 * Reads the environment, the clock and the process number through POSIX calls, keeping no state of
 * its own between calls.
 */
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "base/journal_file.h"

namespace vardelo::journal {

std::FILE* open_journal_file() {
    const char* path = std::getenv("VARDELO_JOURNAL");
    if (path == nullptr || path[0] == '\0') return nullptr;
    // "e": the descriptor is not inherited by programs the host starts.
    return std::fopen(path, "abe");
}

local_time local_time_now() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, hence the two offsets; microseconds are cut,
    // not rounded, so 417999 gives 417.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_usec / 1000)};
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace vardelo::journal
