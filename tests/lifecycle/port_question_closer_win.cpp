// Windows: the closer finds the window by its title and posts it WM_CLOSE,
// the close box, which the library's dialog takes as a cancel. Its thread is
// a plain Windows thread: the host's own C++ runtime (winpthread) would make
// objects of its own now and then, and blur what is measured.
#include <windows.h>

#include <atomic>

#include "port_question_closer.h"

namespace {

HANDLE closer = nullptr;
std::atomic<bool> call_returned{false};
std::atomic<bool> closed{false};

// WM_CLOSE goes to the visible question until the call returns.
DWORD WINAPI close_when_shown(void*) {
    while (!call_returned) {
        const HWND dialog = FindWindowA(nullptr, port_question_title);
        if (dialog != nullptr && IsWindowVisible(dialog)) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            closed = true;
        }
        Sleep(5);
    }
    return 0;
}

}  // namespace

void start_closing_port_question() {
    call_returned = false;
    closed = false;
    closer = CreateThread(nullptr, 0, close_when_shown, nullptr, 0, nullptr);
}

bool port_question_closed() {
    call_returned = true;
    if (closer == nullptr) return false;
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    closer = nullptr;
    return closed;
}
