// Windows: LoadLibraryA / GetProcAddress, and a watcher thread that closes
// the port-choice window if the library shows one while it loads.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host_platform.h"

namespace abi {
namespace {

constexpr const char* port_dialog_title = "Choix du port de communication pour Arduino+SEN0160";

std::atomic<bool> watching{false};
std::atomic<bool> closed_one{false};
std::thread watcher;

}  // namespace

void* open_library(const char* path, std::string& error) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* find_export(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool close_library(void* library) { return FreeLibrary(static_cast<HMODULE>(library)) != 0; }

std::string unattended_fault() { return {}; }

void start_closing_port_dialog() {
    watching = true;
    closed_one = false;
    watcher = std::thread([] {
        while (watching) {
            if (HWND dialog = FindWindowA(nullptr, port_dialog_title)) {
                // The close box: the library's dialog answers it with the empty text.
                PostMessageA(dialog, WM_CLOSE, 0, 0);
                closed_one = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

bool stop_closing_port_dialog() {
    watching = false;
    if (watcher.joinable()) watcher.join();
    return closed_one;
}

}  // namespace abi
