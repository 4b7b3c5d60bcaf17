// Shows the port question as the library shows it at load, with a name
// typed into it, and holds it on screen until the picture has been taken.
//
//     show_port_dialog.exe READY_FILE TAKEN_FILE
//
// READY_FILE is created once the dialog is up and typed into; the dialog is
// then answered with Enter as soon as TAKEN_FILE exists. Exit status 0 when
// the dialog returned the typed name, 1 otherwise, 2 for a usage error.
#include "port_choice/port_choice_dialog.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

constexpr char dialog_title[] = "Choix du port de communication pour Arduino+SEN0160";
constexpr char typed_name[] = "Com3";
// Each wait on its own: long enough for a loaded machine with two cores.
constexpr DWORD deadline_ms = 60000;
// The picture may take long to come on such a machine.
constexpr DWORD picture_deadline_ms = 180000;

// Polls `condition` every `period_ms` until it holds or `allowed_ms` pass.
template <typename Condition>
bool wait_until(Condition&& condition, DWORD allowed_ms = deadline_ms, DWORD period_ms = 10) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > allowed_ms) {
            return false;
        }
        Sleep(period_ms);
    }
    return true;
}

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool create_empty_file(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

bool typed_in(HWND edit) {
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    return std::string(text) == typed_name;
}

BOOL CALLBACK note_unpainted(HWND child, LPARAM lparam) {
    if (GetUpdateRect(child, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(lparam) = false;
    }
    return TRUE;
}

bool painted(HWND dialog) {
    bool all_painted = !GetUpdateRect(dialog, nullptr, FALSE);
    EnumChildWindows(dialog, note_unpainted, reinterpret_cast<LPARAM>(&all_painted));
    return all_painted;
}

bool focused(DWORD thread, HWND window) {
    GUITHREADINFO thread_info{};
    thread_info.cbSize = sizeof thread_info;
    return GetGUIThreadInfo(thread, &thread_info) && thread_info.hwndFocus == window;
}

// Any wait that runs out ends the dialog with a quit, so that the program
// fails instead of handing over a picture of a half-made dialog.
void drive(DWORD dialog_thread, const char* ready_file, const char* taken_file, const std::atomic<bool>& returned) {
    const auto give_up = [&] { PostThreadMessageA(dialog_thread, WM_QUIT, 1, 0); };
    HWND dialog = nullptr;
    HWND edit = nullptr;
    const bool shown = wait_until([&] {
        if (returned) {
            return true;
        }
        dialog = FindWindowA(nullptr, dialog_title);
        edit = dialog != nullptr ? FindWindowExA(dialog, nullptr, "Edit", nullptr) : nullptr;
        return edit != nullptr && focused(dialog_thread, edit);
    });
    if (!shown || returned) {
        give_up();
        return;
    }
    for (const char* c = typed_name; *c != '\0'; ++c) {
        PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
    }
    // Typed and painted before the picture is taken: posted characters are
    // handled in order, and painting comes once nothing else is waiting.
    if (!wait_until([&] { return typed_in(edit); }) || !wait_until([&] { return painted(dialog); })) {
        give_up();
        return;
    }
    // One more pass of its loop hands the painted window to the display.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_BLOCK, deadline_ms, &ignored);
    if (!create_empty_file(ready_file)) {
        give_up();
        return;
    }
    if (!wait_until([&] { return exists(taken_file); }, picture_deadline_ms, 20)) {
        give_up();
        return;
    }
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    std::atomic<bool> returned{false};
    const DWORD dialog_thread = GetCurrentThreadId();
    std::thread driver(drive, dialog_thread, argv[1], argv[2], std::cref(returned));
    const std::string answer = vardelo::port_choice_dialog(dialog_title, "disponibles : |Com3|Com7");
    returned = true;
    driver.join();
    return answer == typed_name ? 0 : 1;
}
