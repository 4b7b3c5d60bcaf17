#include <windows.h>

#include "base/library_lock.h"

namespace vardelo {

namespace {

// Initialised at load and deleted at unload: a critical section left behind
// would stay in the process's list of them after the library is gone.
CRITICAL_SECTION library_section;

}  // namespace

void prepare_library_lock() { InitializeCriticalSection(&library_section); }

void release_library_lock() { DeleteCriticalSection(&library_section); }

void lock_library() {
    if (TryEnterCriticalSection(&library_section)) return;
    // Another thread is in the library, perhaps with the port question open.
    // The question disables and enables the host's windows, which sends
    // messages to the threads that own them: a thread waiting here must
    // take those in, or both would wait for each other forever.
    for (;;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (TryEnterCriticalSection(&library_section)) return;
    }
}

void unlock_library() { LeaveCriticalSection(&library_section); }

}  // namespace vardelo
