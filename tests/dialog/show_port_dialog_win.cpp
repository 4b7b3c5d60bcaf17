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
constexpr DWORD deadline_ms = 60000;

bool passed(DWORD start) { return GetTickCount() - start > deadline_ms; }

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

void drive(DWORD dialog_thread, const char* ready_file, const char* taken_file, const std::atomic<bool>& returned) {
    const DWORD start = GetTickCount();
    HWND dialog = nullptr;
    HWND edit = nullptr;
    while (!returned && !passed(start)) {
        dialog = FindWindowA(nullptr, dialog_title);
        edit = dialog != nullptr ? FindWindowExA(dialog, nullptr, "Edit", nullptr) : nullptr;
        GUITHREADINFO thread_info{};
        thread_info.cbSize = sizeof thread_info;
        if (edit != nullptr && GetGUIThreadInfo(dialog_thread, &thread_info) && thread_info.hwndFocus == edit) {
            break;
        }
        edit = nullptr;
        Sleep(10);
    }
    if (edit == nullptr) {
        PostThreadMessageA(dialog_thread, WM_QUIT, 1, 0);
        return;
    }
    for (const char* c = typed_name; *c != '\0'; ++c) {
        PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
    }
    // Typed and painted before the picture is taken: posted characters are
    // handled in order, and painting comes once nothing else is waiting.
    while (!typed_in(edit) && !passed(start)) {
        Sleep(10);
    }
    while (!painted(dialog) && !passed(start)) {
        Sleep(10);
    }
    // One more pass of its loop hands the painted window to the display.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_BLOCK, deadline_ms, &ignored);
    if (!create_empty_file(ready_file)) {
        PostThreadMessageA(dialog_thread, WM_QUIT, 1, 0);
        return;
    }
    while (!exists(taken_file) && !passed(start)) {
        Sleep(20);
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
    const std::string answer =
        vardelo::port_choice_dialog(dialog_title, "disponibles : |Com3|Com7", "");
    returned = true;
    driver.join();
    return answer == typed_name ? 0 : 1;
}
