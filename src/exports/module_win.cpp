// The loader's notifications. The load sequence is not run here: the port
// dialog shown under the loader lock could deadlock the host. It runs on the
// first export call instead; detach closes the ports and gives back all the
// library took, so that a host can load and unload it again and again.
//
// Thread notifications stay on (no DisableThreadLibraryCalls): the compiler
// runtime is linked in statically, and it frees its per-thread data when a
// thread of the host ends only if the thread-detach notification reaches it;
// so does the library, for the text it last returned to that thread.
#include <windows.h>

#include "base/float_environment.h"
#include "base/library_lock.h"
#include "base/thread_text.h"
#include "device/lifecycle.h"
#include "exports/static_runtime.h"

namespace {

// Wine's WINMM brings MSACM32 along, and the pair leaves a dozen registry
// keys open each time they are unloaded with us. Once loaded, WINMM stays
// for the life of the process, as in any program that plays a sound.
void keep_multimedia_library_loaded() {
    HMODULE multimedia = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "winmm.dll", &multimedia);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) noexcept {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            keep_multimedia_library_loaded();
            vardelo::prepare_library_lock();
            vardelo::prepare_thread_texts();
            break;
        case DLL_PROCESS_DETACH: {
            // The host's floating-point state, whatever it is, stays its own.
            const vardelo::float_environment_guard floating_point;
            vardelo::run_unload_sequence();
            vardelo::release_thread_texts();
            vardelo::release_library_lock();
            // Last: no exception is thrown after it.
            vardelo::release_static_runtime();
            break;
        }
        case DLL_THREAD_DETACH:
            // The text this thread was last given dies with it.
            vardelo::release_calling_thread_text();
            break;
        default: break;
    }
    return TRUE;
}
