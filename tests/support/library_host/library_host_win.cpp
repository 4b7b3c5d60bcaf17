// Windows: LoadLibraryA and GetProcAddress, as a host program calls them
// (a bare file name is found beside the program). The question is a window
// of the library: the user is a plain Windows thread of the host that finds
// it by its title, types into its field and posts OK, or posts WM_CLOSE, the
// close box, which the library takes as a cancel. Not a std::thread: the
// host's own C++ runtime (winpthread) would make objects of its own now and
// then, and blur what a lifecycle host measures.
#include <windows.h>

#include <atomic>

#include "library_host/library_host.h"

namespace library_host {

void* load_library(const char* path, std::string* why) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr && why != nullptr) *why = "LoadLibraryA failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* find_export(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool unload_library(void* library) { return FreeLibrary(static_cast<HMODULE>(library)) != 0; }

double clock_ms() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

// Wine hands the Unix environment to the program: with DISPLAY, windows
// show; without it the window cannot be made, and the question ends.
question_place port_question_place() {
    char display[256];
    const DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    return length > 0 && length < sizeof display ? question_place::window : question_place::nowhere;
}

namespace {

HANDLE user = nullptr;
std::string user_answer;
std::atomic<bool> stopping{false};
std::atomic<bool> shown{false};
std::string seen_message;  // written by the user's thread, read once it has ended

std::string text_of(HWND window) {
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// The question is ready once its window shows with all its controls: the
// window can be found by its title before its children exist.
HWND ready_question(HWND& edit, HWND& message) {
    const HWND dialog = FindWindowA(nullptr, port_question_title);
    if (dialog == nullptr) return nullptr;
    edit = FindWindowExA(dialog, nullptr, "Edit", nullptr);
    message = FindWindowExA(dialog, nullptr, "Static", nullptr);
    const HWND ok = FindWindowExA(dialog, nullptr, "Button", nullptr);
    return edit && message && ok && IsWindowVisible(dialog) && IsWindowEnabled(dialog) ? dialog : nullptr;
}

// An answer is given once; a close goes to every question that shows until
// the user is stopped, in case one was posted while the window was being set up.
DWORD WINAPI play_the_user(void*) {
    while (!stopping) {
        HWND edit = nullptr;
        HWND message = nullptr;
        if (const HWND dialog = ready_question(edit, message)) {
            if (!shown) seen_message = text_of(message);
            shown = true;
            if (user_answer.empty()) {
                PostMessageA(dialog, WM_CLOSE, 0, 0);
            } else {
                SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(user_answer.c_str()));
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
                return 0;
            }
        }
        Sleep(5);
    }
    return 0;
}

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

void start_port_question_user(const std::string& answer) {
    stopping = false;
    shown = false;
    seen_message.clear();
    user_answer = answer;
    user = CreateThread(nullptr, 0, play_the_user, nullptr, 0, nullptr);
}

port_question_seen stop_port_question_user() {
    stopping = true;
    if (user == nullptr) return {};
    WaitForSingleObject(user, INFINITE);
    CloseHandle(user);
    user = nullptr;
    return {shown, seen_message};
}

// The message waits in this thread's queue; the only loop that takes it
// before the load ends is the port question's.
bool call_during_port_question(std::function<void()> call) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = host_window_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "library_host_window";
    if (!RegisterClassA(&window_class)) return false;
    HWND window = CreateWindowExA(0, "library_host_window", "library host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window) return false;
    call_in_window = std::move(call);
    return PostMessageA(window, call_message, 0, 0) != 0;
}

}  // namespace library_host
