#include <windows.h>

#include "base/library_lock.h"

namespace vardelo {

namespace {

CRITICAL_SECTION library_section;
INIT_ONCE section_ready = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK initialise_section(INIT_ONCE*, void*, void**) {
    InitializeCriticalSection(&library_section);
    return TRUE;
}

}  // namespace

void lock_library() {
    InitOnceExecuteOnce(&section_ready, initialise_section, nullptr, nullptr);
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
