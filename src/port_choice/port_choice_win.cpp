// The port question on Windows: a small modal window of our own, with its
// own message loop, run on the host's thread while the library loads.
#include "port_choice/port_choice_dialog.h"

#include <windows.h>

#include <iterator>
#include <utility>
#include <vector>

#include "port_choice/dialog_layout.h"
#include "port_choice/question_journal.h"

namespace vardelo::port_choice {

namespace {

constexpr WORD accept_command = 1000;  // the OK button and Enter
constexpr WORD cancel_command = 1001;  // Escape
constexpr int edit_control_id = 1002;  // distinct, so its notifications are no command
constexpr char window_class_name[] = "vardelo_port_choice";

struct dialog_state {
    HWND edit = nullptr;
    bool finished = false;
    std::string answer;
};

// An answer may come in a message sent from another thread, which
// GetMessage handles without returning: a posted message wakes the loop.
void finish(HWND window, dialog_state& state, std::string answer) {
    state.answer = std::move(answer);
    state.finished = true;
    PostMessageA(window, WM_NULL, 0, 0);
}

// One window of the host whose state the dialog changed and must give back.
struct host_window_change {
    HWND window;
    bool disabled;
    bool was_topmost;
};

// What the dialog did to the host's windows while it is open.
struct host_windows {
    HWND foreground_disabled = nullptr;  // the foreground window, when the dialog disabled it
    std::vector<host_window_change> changes;
};

std::string window_text(HWND window) {
    const int length = GetWindowTextLengthA(window);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<dialog_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lparam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
            break;
        }
        case WM_COMMAND:
            if (state == nullptr) {
                break;
            }
            if (LOWORD(wparam) == accept_command) {
                finish(window, *state, window_text(state->edit));
                return 0;
            }
            if (LOWORD(wparam) == cancel_command) {
                finish(window, *state, {});
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // Coming back to the dialog puts the caret back in the field.
            if (LOWORD(wparam) != WA_INACTIVE && state != nullptr && state->edit != nullptr) {
                SetFocus(state->edit);
                return 0;
            }
            break;
        case WM_CLOSE:
            // The close box cancels; the window is destroyed once the host's
            // windows have been given back.
            if (state != nullptr) {
                finish(window, *state, {});
            }
            return 0;
        case WM_DESTROY:
            // Destroyed from outside: nothing left to answer.
            if (state != nullptr && !state->finished) {
                state->answer.clear();
                state->finished = true;
                // The window is going: wake the loop through the thread's queue.
                PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
            }
            break;
        default: break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HMODULE own_module() {
    // The library's own handle, not the host program's: the class belongs to us.
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&dialog_procedure), &module);
    return module;
}

bool register_dialog_class(HMODULE module) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(module, window_class_name, &existing)) {
        return existing.lpfnWndProc == dialog_procedure;
    }
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = dialog_procedure;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = window_class_name;
    return RegisterClassExA(&window_class) != 0;
}

struct thread_window_scan {
    HWND foreground;
    host_windows* changes;
};

BOOL CALLBACK take_thread_window(HWND window, LPARAM lparam) {
    auto* scan = reinterpret_cast<thread_window_scan*>(lparam);
    host_window_change change{window, false, false};
    if (window != scan->foreground && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        change.disabled = true;
    }
    if ((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        change.was_topmost = true;
    }
    if (change.disabled || change.was_topmost) {
        scan->changes->changes.push_back(change);
    }
    return TRUE;
}

bool belongs_to_this_process(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// Keeps the host's windows from taking input while the dialog is open.
// Returns the dialog's owner: the host's foreground window, or none.
HWND take_host_windows(host_windows& taken) {
    const HWND foreground = GetForegroundWindow();
    thread_window_scan scan{foreground, &taken};
    EnumThreadWindows(GetCurrentThreadId(), take_thread_window, reinterpret_cast<LPARAM>(&scan));
    if (foreground == nullptr || !belongs_to_this_process(foreground)) {
        return nullptr;
    }
    if (IsWindowEnabled(foreground)) {
        EnableWindow(foreground, FALSE);
        taken.foreground_disabled = foreground;
    }
    return foreground;
}

// The foreground window first, so that it is the one activated when the
// dialog goes away; windows disabled before the dialog stay as they were.
void give_back_host_windows(const host_windows& taken) {
    if (taken.foreground_disabled != nullptr) {
        EnableWindow(taken.foreground_disabled, TRUE);
    }
    for (const host_window_change& change : taken.changes) {
        if (change.disabled) {
            EnableWindow(change.window, TRUE);
        }
    }
    for (const host_window_change& change : taken.changes) {
        if (change.was_topmost) {
            SetWindowPos(change.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
}

HWND create_control(HWND dialog, HMODULE module, const char* control_class, const char* text, DWORD style,
                    DWORD extended_style, const layout_box& placement, int id) {
    const HWND control = CreateWindowExA(extended_style, control_class, text, WS_CHILD | WS_VISIBLE | style,
                                         placement.x, placement.y, placement.width, placement.height, dialog,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
    if (control != nullptr) {
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    return control;
}

// The window and its three controls; nullptr when any of them cannot be made.
HWND create_dialog(HMODULE module, HWND owner, dialog_state& state, const char* title, const char* message) {
    const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - layout.outer_width / 2;
    const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - layout.outer_height / 2;
    // Caption and close box only: no sizing border, no minimise or maximise box.
    const HWND dialog = CreateWindowExA(0, window_class_name, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, left, top,
                                        layout.outer_width, layout.outer_height, owner, nullptr, module, &state);
    if (dialog == nullptr) {
        return nullptr;
    }
    // SS_LEFTNOWORDWRAP keeps the message on one line and clips what does not
    // fit, and unlike SS_SIMPLE it paints its background; SS_NOPREFIX shows
    // an "&" in a port name instead of turning it into a mnemonic.
    const HWND label =
        create_control(dialog, module, "STATIC", message, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, layout.message, -1);
    state.edit = create_control(dialog, module, "EDIT", "", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, layout.field,
                                edit_control_id);
    const HWND ok_button =
        create_control(dialog, module, "BUTTON", "OK", BS_DEFPUSHBUTTON, 0, layout.ok_button, accept_command);
    if (label == nullptr || state.edit == nullptr || ok_button == nullptr) {
        DestroyWindow(dialog);
        return nullptr;
    }
    return dialog;
}

HACCEL create_key_table() {
    ACCEL keys[] = {
        {FVIRTKEY, VK_RETURN, accept_command},
        {FVIRTKEY, VK_ESCAPE, cancel_command},
    };
    return CreateAcceleratorTableA(keys, static_cast<int>(std::size(keys)));
}

struct loop_outcome {
    bool quit_received = false;
    int quit_code = 0;
};

// Until the dialog is answered. No IsDialogMessage: Tab stays where it is.
loop_outcome run_message_loop(HWND dialog, HACCEL keys, const dialog_state& state) {
    loop_outcome outcome;
    while (!state.finished) {
        MSG message;
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            outcome.quit_received = true;
            outcome.quit_code = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) {
            break;
        }
        const bool for_dialog = message.hwnd == dialog || IsChild(dialog, message.hwnd);
        if (for_dialog && keys != nullptr && TranslateAcceleratorA(dialog, keys, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return outcome;
}

}  // namespace
}  // namespace vardelo::port_choice

namespace vardelo {

using namespace port_choice;

std::string port_choice_dialog(const char* title, const char* message) {
    const HMODULE module = own_module();
    host_windows taken;
    const HWND owner = take_host_windows(taken);

    dialog_state state;
    HWND dialog = nullptr;
    if (register_dialog_class(module)) {
        dialog = create_dialog(module, owner, state, title != nullptr ? title : "", message != nullptr ? message : "");
    }
    if (dialog == nullptr) {
        give_back_host_windows(taken);
        UnregisterClassA(window_class_name, module);
        journal_not_asked(journal::question_end::window_impossible);
        return {};
    }
    journal_asked(journal::question_place::window, message != nullptr ? message : "");

    const HACCEL keys = create_key_table();
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
    SetForegroundWindow(dialog);
    SetFocus(state.edit);

    const loop_outcome outcome = run_message_loop(dialog, keys, state);
    std::string answer = outcome.quit_received ? std::string() : state.answer;

    give_back_host_windows(taken);
    if (IsWindow(dialog)) {
        DestroyWindow(dialog);
    }
    if (keys != nullptr) {
        DestroyAcceleratorTable(keys);
    }
    // The library may be unloaded after the dialog: no class of ours outlives it.
    UnregisterClassA(window_class_name, module);
    if (outcome.quit_received) {
        // The quit was meant for the host's own loop.
        PostQuitMessage(outcome.quit_code);
        journal_not_asked(journal::question_end::quit_requested);
    } else {
        journal_answer(answer);
    }
    return answer;
}

}  // namespace vardelo
