/*
 * Polls for the port question's window from a background thread, copies its message and answers it
 * through window messages, while the remaining functions wrap the Win32 loader and clock. The
 * answering thread has to be started before the call that raises the question. Reading the message
 * joins that thread, so it belongs after the question has closed.
 */
#include <windows.h>

#include <mutex>
#include <thread>

#include "host_platform.h"

namespace {

std::mutex message_mutex;
std::string seen_message;
std::thread answering_thread;

const char* const question_title = "Choix du port de communication pour Arduino+SEN0160";

std::string text_of(HWND window) {
    // Text beyond 511 characters is cut, as the last byte holds the terminator.
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// The question is ready once its window shows with all its controls: the
// window can be found by its title before its children exist.
bool question_ready(HWND dialog, HWND& edit, HWND& message) {
    edit = FindWindowExA(dialog, nullptr, "Edit", nullptr);
    message = FindWindowExA(dialog, nullptr, "Static", nullptr);
    HWND ok = FindWindowExA(dialog, nullptr, "Button", nullptr);
    return edit && message && ok && IsWindowVisible(dialog) && IsWindowEnabled(dialog);
}

void answer(std::string reply) {
    const double deadline = host_clock_ms() + 60000.0;
    HWND dialog = nullptr;
    HWND edit = nullptr;
    HWND message = nullptr;
    while (host_clock_ms() < deadline) {
        dialog = FindWindowA(nullptr, question_title);
        if (dialog && question_ready(dialog, edit, message)) break;
        // Forgets a window found but not yet ready, so that reaching the deadline in that state
        // still counts as no question.
        dialog = nullptr;
        Sleep(20);
    }
    if (!dialog) return;
    {
        std::lock_guard<std::mutex> lock(message_mutex);
        seen_message = text_of(message);
    }
    if (reply == "<cancel>") {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        return;
    }
    // Sent, not posted: the text is in place before the click is queued, and `reply` outlives the
    // call.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.c_str()));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
}

// Set and run on the thread that owns the window, so it needs no lock; emptied after one run.
std::function<void()> call_in_window;
constexpr UINT call_message = WM_APP + 7;

LRESULT CALLBACK host_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == call_message && call_in_window) {
        call_in_window();
        call_in_window = nullptr;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// The message waits in this thread's queue; the only loop that takes it
// before the load ends is the port question's.
bool call_during_port_question(std::function<void()> call) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = host_window_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "e2e_host_window";
    // The class stays registered, so a second call in the same process ends here with false.
    if (!RegisterClassA(&window_class)) return false;
    HWND window = CreateWindowExA(0, "e2e_host_window", "e2e host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (!window) return false;
    call_in_window = std::move(call);
    return PostMessageA(window, call_message, 0, 0) != 0;
}

void* load_library(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* find_export(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

double host_clock_ms() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    // For example, 25,000,000 ticks at 10,000,000 a second give 2500 ms.
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void host_sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

// Join the previous thread through port_question_message() before starting another: assigning over
// a joinable std::thread terminates the process.
void answer_port_question_in_background(const std::string& reply) { answering_thread = std::thread(answer, reply); }

std::string port_question_message() {
    // Can wait about 60 seconds if no question appears; later calls skip the join and return the
    // same text.
    if (answering_thread.joinable()) answering_thread.join();
    std::lock_guard<std::mutex> lock(message_mutex);
    return seen_message;
}
