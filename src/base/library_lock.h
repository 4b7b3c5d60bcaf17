// One lock for the whole library, taken around the work of every export, so
// that a host calling from several threads is served one call at a time.
// Re-entrant: a host window procedure run by the port question's message
// loop may call an export on the thread that holds it.
#pragma once

namespace vardelo {

void lock_library();
void unlock_library();

// Made when the library is loaded and released when it is unloaded (the
// Windows module's notifications; nothing to do elsewhere).
void prepare_library_lock();
void release_library_lock();

struct library_lock_guard {
    library_lock_guard() { lock_library(); }
    ~library_lock_guard() { unlock_library(); }
    library_lock_guard(const library_lock_guard&) = delete;
    library_lock_guard& operator=(const library_lock_guard&) = delete;
};

}  // namespace vardelo
