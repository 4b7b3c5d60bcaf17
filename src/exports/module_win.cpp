// The loader's notifications. The load sequence is not run here: the port
// dialog shown under the loader lock could deadlock the host. It runs on the
// first export call instead; detach closes the ports.
//
// Thread notifications stay on (no DisableThreadLibraryCalls): the compiler
// runtime is linked in statically, and it frees its per-thread data when a
// thread of the host ends only if the thread-detach notification reaches it;
// so does the library, for the text it last returned to that thread.
#include <windows.h>

#include "base/thread_text.h"
#include "device/lifecycle.h"

namespace {

HINSTANCE library_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            library_module = module;
            break;
        case DLL_PROCESS_DETACH:
            vardelo::run_unload_sequence();
            vardelo::release_thread_texts();
            break;
        case DLL_THREAD_DETACH:
            // The text this thread was last given dies with it.
            vardelo::release_calling_thread_text();
            break;
        default:
            break;
    }
    return TRUE;
}
