// The port question on Windows, driven from a second thread of this test
// host while the host's own thread sits in the dialog's message loop.
#include "port_choice/port_choice_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "port_choice/dialog_layout.h"
#include "skip_outside_ci.h"

namespace {

// Runs a modal port dialog for real and checks what it shows, what it returns and how it treats
// the windows around it. The test's own thread builds a host_scene, brings it to the front and
// then blocks inside port_choice_dialog, while the driver thread started by run_dialog waits for
// the window, inspects it and answers it through window messages. The driver stores what it saw in
// locals captured by reference, and the test judges them after run_dialog has joined that thread.
// The order matters: ready() must succeed before the dialog opens, and a found dialog has to be
// answered by the driver, or the call does not return.
constexpr char dialog_title[] = "Choix du port de communication pour Arduino+SEN0160";
constexpr char dialog_class[] = "vardelo_port_choice";
// The bars are ordinary characters here: the look test expects the label to hold this string
// unchanged.
constexpr char port_message[] = "disponibles : |Com3|Com7";
// Serves both as the control id the OK button must carry and as the low word of the WM_COMMAND
// that answer() posts.
constexpr WORD accept_command = 1000;
// Every wait on a window, the foreground or the focus: long enough for a
// loaded machine with two cores, where Wine and the X server lag far behind.
constexpr DWORD deadline_ms = 60000;

// Polls `condition` until it holds or the deadline passes; returns whether it held.
template <typename Condition>
bool wait_until(Condition&& condition) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: a start of
    // 0xFFFFFFF0 and a present value of 0x10 give 0x20, so 32 ms. The condition is tried before
    // the clock is looked at, so it runs at least once, even on a very slow machine.
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) {
            return true;
        }
        if (GetTickCount() - start > deadline_ms) {
            return false;
        }
        Sleep(10);
    }
}

// Works across threads, unlike GetFocus and GetActiveWindow, which report on the calling thread.
// On failure all handles come back null, so a caller comparing with a handle that may itself be
// null has to rule that out first.
GUITHREADINFO gui_of(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) {
        return GUITHREADINFO{};
    }
    return info;
}

// Waits, with a deadline, until the dialog's thread has it on screen with
// the keyboard focus in its field: everything the dialog sets up before its
// loop is done by then.
struct found_dialog {
    // A null window means that no dialog was found; it is the one handle run_dialog tests before
    // it calls the driver function.
    HWND window = nullptr;
    HWND label = nullptr;
    HWND edit = nullptr;
    HWND button = nullptr;
};

found_dialog wait_for_dialog(DWORD dialog_thread, const std::atomic<bool>& returned) {
    found_dialog dialog;
    const bool shown = wait_until([&] {
        // A dialog that has already returned will not appear any more, so the polling stops at
        // once instead of using up the deadline. The check after the loop turns this early end
        // into an empty result.
        if (returned) {
            return true;
        }
        // Each poll starts from null handles, so a control found in one attempt is not combined
        // with a window found in a later one.
        dialog = {};
        dialog.window = FindWindowA(nullptr, dialog_title);
        if (dialog.window == nullptr || !IsWindowVisible(dialog.window)) {
            return false;
        }
        dialog.label = FindWindowExA(dialog.window, nullptr, "Static", nullptr);
        dialog.edit = FindWindowExA(dialog.window, nullptr, "Edit", nullptr);
        dialog.button = FindWindowExA(dialog.window, nullptr, "Button", nullptr);
        // The null test comes first because gui_of gives a null focus on failure, and a missing
        // field would then compare equal to it.
        return dialog.edit != nullptr && gui_of(dialog_thread).hwndFocus == dialog.edit;
    });
    if (!shown || returned) {
        return {};
    }
    // Answered only once the dialog's thread is in its loop.
    DWORD_PTR ignored = 0;
    // A message sent from another thread is handled only when the receiver looks at its queue,
    // which makes this a barrier behind the dialog's setup. The outcome is not examined: after a
    // timeout the handles are still returned.
    SendMessageTimeoutA(dialog.window, WM_NULL, 0, 0, SMTO_BLOCK, deadline_ms, &ignored);
    return dialog;
}

std::string text_of(HWND window) {
    // Holds 511 characters and the terminator; longer text is cut. For a window of this process
    // the call sends WM_GETTEXT to the owning thread, so from the driver it completes only while
    // the dialog's thread is handling messages.
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Gives no sign of a timeout, so the caller must check the final text or the returned answer
// itself.
void wait_for_text(HWND window, const std::string& text) {
    wait_until([&] { return text_of(window) == text; });
}

std::string class_of(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool is_topmost(HWND window) { return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// A child's rectangle in its dialog's client coordinates.
RECT placement_of(HWND child, HWND dialog) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // The RECT is passed as two points, its top-left and bottom-right corners, and both are moved
    // from screen to client coordinates in one call.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

::testing::AssertionResult has_placement(const RECT& actual, const vardelo::port_choice::layout_box& expected) {
    // The right and bottom edges of a RECT lie just outside it, so plain differences give the
    // size: a box at x 10 with width 75 needs left 10 and right 85.
    if (actual.left == expected.x && actual.top == expected.y && actual.right - actual.left == expected.width &&
        actual.bottom - actual.top == expected.height) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "at (" << actual.left << "," << actual.top << ") "
                                         << actual.right - actual.left << "x" << actual.bottom - actual.top
                                         << ", expected (" << expected.x << "," << expected.y << ") " << expected.width
                                         << "x" << expected.height;
}

LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_host_window(const char* title, DWORD extended_style, DWORD style, int left) {
    // Registered once per process, on the first call from whichever thread makes it; the
    // initialisation of a static local is guarded against a second thread. If registration fails,
    // each call returns null, which ready() and the tests' own checks report.
    static const ATOM host_class = [] {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = host_procedure;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = "port_dialog_test_host";
        return RegisterClassA(&window_class);
    }();
    if (host_class == 0) {
        return nullptr;
    }
    return CreateWindowExA(extended_style, "port_dialog_test_host", title, WS_OVERLAPPEDWINDOW | style, left, 10, 150,
                           100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Also lets messages sent by other threads through, since PeekMessage delivers those before it
// looks at the queue. A WM_QUIT is removed and dropped, so one left behind by a failed run does
// not end the loop of the next test's dialog.
void drain_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            DispatchMessageA(&message);
        }
    }
}

// The host's windows of this thread, each in a state the dialog must treat
// in its own way.
struct host_scene {
    // The left edges are 160 apart and the windows 150 wide, which leaves a gap of 10 between
    // neighbours: the first is asked to span 10 to 160 and the second starts at 170.
    HWND main = make_host_window("host main", 0, WS_VISIBLE, 10);
    HWND second = make_host_window("host second", 0, WS_VISIBLE, 170);
    HWND topmost = make_host_window("host topmost", WS_EX_TOPMOST, WS_VISIBLE, 330);
    HWND disabled_before = make_host_window("host disabled", 0, WS_VISIBLE | WS_DISABLED, 490);
    HWND hidden = make_host_window("host hidden", 0, 0, 650);

    host_scene() = default;
    // DestroyWindow works only on the thread that made the window, so a scene must end on the
    // thread that built it. Handles that are null merely make the call fail. The drain then clears
    // what the destruction left in the queue.
    ~host_scene() {
        for (HWND window : {main, second, topmost, disabled_before, hidden}) {
            DestroyWindow(window);
        }
        drain_messages();
    }
    host_scene(const host_scene&) = delete;
    host_scene& operator=(const host_scene&) = delete;

    // Makes the main window the foreground and this thread's active window,
    // and waits until it is: Wine carries out foreground changes between
    // threads through messages, which arrive when this thread next looks
    // at its queue.
    ::testing::AssertionResult ready() const {
        for (HWND window : {main, second, topmost, disabled_before, hidden}) {
            if (window == nullptr) {
                return ::testing::AssertionFailure() << "a host window could not be made";
            }
        }
        const bool in_front = wait_until([&] {
            if (GetForegroundWindow() != main) {
                SetForegroundWindow(main);
            }
            // Without this the thread would never act on the activation messages it is waiting
            // for, and the condition below could stay false until the deadline.
            drain_messages();
            return GetForegroundWindow() == main && GetActiveWindow() == main;
        });
        if (!in_front) {
            return ::testing::AssertionFailure() << "the host's main window did not become the foreground";
        }
        return ::testing::AssertionSuccess();
    }
};

// What the driver saw of the host's windows while the dialog was open.
struct host_states {
    // Each default is the opposite of what expect_taken_while_open wants, for instance
    // hidden_enabled false where true is expected. A struct the driver never filled therefore
    // fails every check instead of passing by accident.
    bool main_enabled = true;
    bool second_enabled = true;
    bool topmost_enabled = true;
    bool topmost_on_top = true;
    bool disabled_before_enabled = true;
    bool hidden_enabled = false;
};

host_states states_of(const host_scene& scene) {
    // Filled by position, so the order must follow the members of host_states; all are bool, and a
    // swapped pair would still compile.
    return {IsWindowEnabled(scene.main) != FALSE,
            IsWindowEnabled(scene.second) != FALSE,
            IsWindowEnabled(scene.topmost) != FALSE,
            is_topmost(scene.topmost),
            IsWindowEnabled(scene.disabled_before) != FALSE,
            IsWindowEnabled(scene.hidden) != FALSE};
}

void expect_taken_while_open(const host_states& open) {
    EXPECT_FALSE(open.main_enabled) << "the foreground window takes input beside the dialog";
    EXPECT_FALSE(open.second_enabled) << "another window of the thread takes input beside the dialog";
    EXPECT_FALSE(open.topmost_enabled);
    EXPECT_FALSE(open.topmost_on_top) << "a topmost window of the thread stays above the dialog";
    EXPECT_FALSE(open.disabled_before_enabled);
    EXPECT_TRUE(open.hidden_enabled) << "an invisible window is left alone";
}

void expect_given_back(const host_scene& scene) {
    const host_states after = states_of(scene);
    EXPECT_TRUE(after.main_enabled);
    EXPECT_TRUE(after.second_enabled);
    EXPECT_TRUE(after.topmost_enabled);
    EXPECT_TRUE(after.topmost_on_top) << "topmost state not given back";
    EXPECT_FALSE(after.disabled_before_enabled) << "a window disabled before the dialog was enabled by it";
    EXPECT_TRUE(after.hidden_enabled);
    // Looks the class up under this program's module. A class still registered there would show
    // that the dialog's cleanup was incomplete, even if its window is gone.
    WNDCLASSEXA left_over{};
    left_over.cbSize = sizeof left_over;
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), dialog_class, &left_over))
        << "the dialog's window class outlives the dialog";
}

// Runs the dialog on this thread while `drive` handles it from a second one.
// When the dialog never appears the driver ends it with a quit, so that a
// broken dialog fails the test instead of hanging it.
std::string run_dialog(const std::function<void(const found_dialog&)>& drive, bool& found,
                       const char* message = port_message) {
    // Shared by both threads while the dialog runs, hence atomic. The plain bool behind `found`
    // needs no such care: it is cleared before the driver starts, set by the driver, and read by
    // the test after the join.
    std::atomic<bool> returned{false};
    const DWORD dialog_thread = GetCurrentThreadId();
    found = false;
    std::thread driver([&] {
        const found_dialog dialog = wait_for_dialog(dialog_thread, returned);
        if (dialog.window == nullptr) {
            // Once the dialog has returned there is no loop left to end, and a quit posted then
            // would stay in the test thread's queue and look like one the dialog had passed on.
            if (!returned) {
                PostThreadMessageA(dialog_thread, WM_QUIT, 0, 0);
            }
            return;
        }
        found = true;
        drive(dialog);
    });
    // Called on the test's thread because the host windows belong to it, and the checks are about
    // the windows of the thread that opens the dialog.
    std::string answer = vardelo::port_choice_dialog(dialog_title, message);
    // Must come before the join: if the dialog returned without ever showing, this flag is what
    // ends the driver's polling; otherwise the join would last until the deadline.
    returned = true;
    driver.join();
    return answer;
}

// Posted, not sent, so that the keys pass through the dialog's message loop, where a loop can act
// on them before they reach the control. The low bits give a repeat count of 1; the two top bits
// of the second value mark a key that was down and is now released.
void post_key(HWND window, WPARAM key) {
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void post_typing(HWND edit, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        // Characters go straight to the field, so keyboard layout and shift state play no part.
        // The cast keeps a byte above 0x7F from being sign-extended into a huge WPARAM.
        PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
    }
}

enum class answer_way {
    click_ok,       // BM_CLICK on the button
    ok_command,     // the OK command sent to the dialog
    enter_key,      // keyboard: Enter in the field
    escape_key,     // keyboard: Escape in the field
    close_message,  // WM_CLOSE
    close_box,      // what the close box sends
    quit,           // WM_QUIT for the dialog's thread
};

struct answer_case {
    const char* what;
    // Replaces the whole content of the field. With both this and `typed` null the field is left
    // as the dialog opened it, which is how the empty-field cases work.
    const char* set_text;  // WM_SETTEXT on the field first, unless nullptr
    const char* typed;     // then typed as characters into the field, unless nullptr
    answer_way way;
    const char* expected;
};

// Failures name the case, not its bytes.
void PrintTo(const answer_case& c, std::ostream* out) { *out << c.what; }

void answer(const found_dialog& dialog, const answer_case& c, DWORD dialog_thread) {
    if (c.set_text != nullptr) {
        SendMessageA(dialog.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.set_text));
    }
    if (c.typed != nullptr) {
        post_typing(dialog.edit, c.typed);
    }
    switch (c.way) {
        // Sent, so it is handled ahead of anything still waiting in the queue. That fits cases
        // whose text was set with WM_SETTEXT, which is complete when SendMessage returns; typed
        // text is posted and would be overtaken, so the typed cases use Enter, which queues up
        // behind the characters.
        case answer_way::click_ok: SendMessageA(dialog.button, BM_CLICK, 0, 0); break;
        case answer_way::ok_command:
            PostMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(accept_command, BN_CLICKED),
                         reinterpret_cast<LPARAM>(dialog.button));
            break;
        case answer_way::enter_key: post_key(dialog.edit, VK_RETURN); break;
        case answer_way::escape_key: post_key(dialog.edit, VK_ESCAPE); break;
        case answer_way::close_message: PostMessageA(dialog.window, WM_CLOSE, 0, 0); break;
        // DefWindowProc turns this command into WM_CLOSE, so the case covers the step before the
        // one that close_message starts with.
        case answer_way::close_box: PostMessageA(dialog.window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        // The 42 is the exit code the test looks for afterwards, which shows that the same quit
        // was passed on with its code and not just some quit.
        case answer_way::quit: PostThreadMessageA(dialog_thread, WM_QUIT, 42, 0); break;
    }
}

// The cancelling cases put \"Com5\" in the field first and still expect an empty answer, so a
// dialog that returned the field's text on cancel would fail. The long name is typed rather than
// set because a field without automatic scrolling refuses typed characters once it is full.
const answer_case answer_cases[] = {
    {"OK button returns the name", "Com5", nullptr, answer_way::click_ok, "Com5"},
    {"OK command returns the name", "Com5", nullptr, answer_way::ok_command, "Com5"},
    {"Enter returns what was typed", nullptr, "Com5", answer_way::enter_key, "Com5"},
    {"blanks and case stay as typed", nullptr, " cOM 5 ", answer_way::enter_key, " cOM 5 "},
    {"Enter on an empty field gives empty", nullptr, nullptr, answer_way::enter_key, ""},
    {"OK on an empty field gives empty", nullptr, nullptr, answer_way::click_ok, ""},
    {"a name longer than the field scrolls in", nullptr, "\\\\.\\COM12-and-a-very-long-tail-0123456789",
     answer_way::enter_key, "\\\\.\\COM12-and-a-very-long-tail-0123456789"},
    {"Escape cancels", "Com5", nullptr, answer_way::escape_key, ""},
    {"WM_CLOSE cancels", "Com5", nullptr, answer_way::close_message, ""},
    {"the close box cancels", "Com5", nullptr, answer_way::close_box, ""},
    {"a quit for the thread cancels", "Com5", nullptr, answer_way::quit, ""},
};

class PortDialogAnswers : public ::testing::TestWithParam<answer_case> {};

TEST_P(PortDialogAnswers, ReturnsTheAnswerAndGivesTheWindowsBack) {
    const answer_case& c = GetParam();
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    const DWORD dialog_thread = GetCurrentThreadId();
    host_states open;
    bool found = false;
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            open = states_of(scene);
            answer(dialog, c, dialog_thread);
        },
        found);
    // Stops here when the driver never saw a dialog, because `open` then still holds its defaults
    // and the later failures would only hide the real cause.
    ASSERT_TRUE(found) << "no dialog titled \"" << dialog_title << "\" with the focus in its field";
    EXPECT_EQ(returned, c.expected);
    expect_taken_while_open(open);

    MSG message;
    // Takes a quit out of the queue and leaves other messages there. This has to happen while the
    // scene is alive, since its destructor drains the queue and would discard the quit unseen.
    const bool quit_passed_on = PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    if (c.way == answer_way::quit) {
        EXPECT_TRUE(quit_passed_on) << "the quit meant for the host's loop was swallowed";
        EXPECT_EQ(message.wParam, 42u);
    } else {
        EXPECT_FALSE(quit_passed_on);
    }
    expect_given_back(scene);
}

INSTANTIATE_TEST_SUITE_P(Ways, PortDialogAnswers, ::testing::ValuesIn(answer_cases),
                         [](const ::testing::TestParamInfo<answer_case>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // \"Escape cancels\" becomes Escape_cancels. They must also be
                             // unique: two cases that differ only in punctuation would collide.
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// What the driver read of the dialog while it was open.
struct dialog_look {
    // Everything is copied out while the dialog is open, because by the time the test compares it
    // the windows are destroyed. The window handles kept here serve for comparison only.
    RECT window{};
    DWORD style = 0;
    HWND owner = nullptr;
    HWND foreground = nullptr;
    std::string title;
    std::string label_text, label_class, edit_text, button_text;
    DWORD label_style = 0, edit_style = 0, edit_extended_style = 0, button_style = 0;
    RECT label{}, edit{}, button{};
    int button_id = 0;
    HGDIOBJ label_font = nullptr, edit_font = nullptr, button_font = nullptr;
    COLORREF background = CLR_INVALID;
};

COLORREF background_colour(HWND window) {
    const auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
    const auto as_index = reinterpret_cast<INT_PTR>(brush);
    // A class background is either a real brush or a system colour index plus one stored in the
    // handle. COLOR_BTNFACE is 15, so it is stored as 16 and gives GetSysColor(15). A null handle
    // fails the range test, then fails GetObject as well, and ends as CLR_INVALID.
    if (as_index > 0 && as_index <= COLOR_MENUBAR + 1) {
        return GetSysColor(static_cast<int>(as_index - 1));
    }
    LOGBRUSH description{};
    if (GetObjectA(brush, sizeof description, &description) == sizeof description) {
        return description.lbColor;
    }
    return CLR_INVALID;
}

dialog_look look_at(const found_dialog& dialog) {
    dialog_look look;
    GetWindowRect(dialog.window, &look.window);
    look.style = static_cast<DWORD>(GetWindowLongA(dialog.window, GWL_STYLE));
    look.owner = GetWindow(dialog.window, GW_OWNER);
    // The focus can be in the field before the foreground change has come through, so this allows
    // for the delay. A timeout needs no handling: the foreground is read next and the test
    // compares it.
    wait_until([&] { return GetForegroundWindow() == dialog.window; });
    look.foreground = GetForegroundWindow();
    look.title = text_of(dialog.window);
    look.label_text = text_of(dialog.label);
    look.label_class = class_of(dialog.label);
    look.edit_text = text_of(dialog.edit);
    look.button_text = text_of(dialog.button);
    look.label_style = static_cast<DWORD>(GetWindowLongA(dialog.label, GWL_STYLE));
    look.edit_style = static_cast<DWORD>(GetWindowLongA(dialog.edit, GWL_STYLE));
    look.edit_extended_style = static_cast<DWORD>(GetWindowLongA(dialog.edit, GWL_EXSTYLE));
    look.button_style = static_cast<DWORD>(GetWindowLongA(dialog.button, GWL_STYLE));
    look.label = placement_of(dialog.label, dialog.window);
    look.edit = placement_of(dialog.edit, dialog.window);
    look.button = placement_of(dialog.button, dialog.window);
    look.button_id = GetDlgCtrlID(dialog.button);
    look.label_font = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog.label, WM_GETFONT, 0, 0));
    look.edit_font = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog.edit, WM_GETFONT, 0, 0));
    look.button_font = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog.button, WM_GETFONT, 0, 0));
    look.background = background_colour(dialog.window);
    return look;
}

TEST(PortDialogLook, WindowAndControlsAsLaidOut) {
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    dialog_look look;
    found_dialog seen;
    bool found = false;
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            seen = dialog;
            look = look_at(dialog);
            // Comes last, since the dialog may be gone as soon as the key is handled and look_at
            // needs it open.
            post_key(dialog.edit, VK_ESCAPE);
        },
        found);
    ASSERT_TRUE(found);
    EXPECT_EQ(returned, "");

    using vardelo::port_choice::layout;
    // Screen and window are halved separately, which matters for odd sizes: a screen of 1920 and a
    // width of 401 give 960 - 200 = 760, while halving the difference would give 759.
    const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - layout.outer_width / 2;
    const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - layout.outer_height / 2;
    EXPECT_TRUE(has_placement(look.window, {left, top, layout.outer_width, layout.outer_height}))
        << "the window, centred on the screen";
    EXPECT_EQ(look.title, dialog_title);
    // WS_CAPTION consists of two bits, one of which is WS_BORDER, so the masked value is compared
    // with the whole; a test for non-zero would accept a window that has just a border.
    EXPECT_EQ(look.style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_NE(look.style & WS_SYSMENU, 0u) << "no close box";
    EXPECT_EQ(look.style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0u)
        << "resizable, minimisable or not top-level";
    EXPECT_EQ(look.owner, scene.main) << "the host's foreground window owns the dialog";
    EXPECT_EQ(look.foreground, seen.window) << "the dialog is not in front";
    EXPECT_EQ(look.background, GetSysColor(COLOR_BTNFACE));

    EXPECT_EQ(look.label_class, "Static");
    EXPECT_EQ(look.label_text, port_message);
    EXPECT_TRUE(has_placement(look.label, layout.message)) << "the message";
    // The low bits of a static control's style hold one type number, not separate flags, so they
    // are masked and compared as a value. The same goes for BS_TYPEMASK on the button below.
    EXPECT_EQ(look.label_style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP)) << "not single-line, clipped";

    EXPECT_TRUE(has_placement(look.edit, layout.field)) << "the field";
    EXPECT_EQ(look.edit_text, "") << "the field does not start empty";
    EXPECT_NE(look.edit_extended_style & WS_EX_CLIENTEDGE, 0u) << "the field has no sunken edge";
    EXPECT_NE(look.edit_style & ES_AUTOHSCROLL, 0u);
    EXPECT_EQ(look.edit_style & ES_MULTILINE, 0u);

    EXPECT_TRUE(has_placement(look.button, layout.ok_button)) << "the OK button";
    EXPECT_EQ(look.button_text, "OK");
    EXPECT_EQ(look.button_style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(look.button_id, accept_command);

    // A stock object has one handle within the process, so comparing handles is enough to prove
    // the font.
    const HGDIOBJ gui_font = GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ(look.label_font, gui_font);
    EXPECT_EQ(look.edit_font, gui_font);
    EXPECT_EQ(look.button_font, gui_font);
    expect_given_back(scene);
}

TEST(PortDialogLook, TabDoesNotLeaveTheField) {
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    const DWORD dialog_thread = GetCurrentThreadId();
    bool found = false;
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            // The key tests whether the loop uses Tab to move the focus, the character whether the
            // field accepts a tab. A moved focus leads to Escape and an empty answer; a tab in the
            // text gives \"\\tCom5\" after the wait has run out. Either one differs from the
            // expected \"Com5\".
            post_key(dialog.edit, VK_TAB);
            PostMessageA(dialog.edit, WM_CHAR, '\t', 1);
            post_typing(dialog.edit, "Com5");
            // Posted messages are handled in order: once the name is in, so is the Tab.
            wait_for_text(dialog.edit, "Com5");
            GUITHREADINFO thread_info{};
            thread_info.cbSize = sizeof thread_info;
            GetGUIThreadInfo(dialog_thread, &thread_info);
            if (thread_info.hwndFocus == dialog.edit) {
                post_key(dialog.edit, VK_RETURN);
            } else {
                // Enter elsewhere would still accept: make the failure visible.
                post_key(dialog.edit, VK_ESCAPE);
            }
        },
        found);
    ASSERT_TRUE(found);
    EXPECT_EQ(returned, "Com5") << "Tab moved the focus or went into the text";
    expect_given_back(scene);
}

TEST(PortDialogText, Windows1252BytesComeBackUnchanged) {
    // The ANSI calls convert bytes through the process's code page, so the values below are
    // certain to survive the round trip only where that page defines them as 1252 does.
    if (GetACP() != 1252) {
        VARDELO_SKIP_OUTSIDE_CI("the ANSI code page here is " << GetACP() << ", not 1252");
    }
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    std::string label_text;
    bool found = false;
    // A hex escape runs on for as long as hex digits follow, so each one here must be followed by
    // something else, such as the r after \\xE9. A letter from a to f in that place would become
    // part of the escape.
    const char* const message = "disponibles : |P\xE9riph\xE9rique \x80";
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            label_text = text_of(dialog.label);
            SendMessageA(dialog.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Com\xE9 \x80"));
            SendMessageA(dialog.button, BM_CLICK, 0, 0);
        },
        found, message);
    ASSERT_TRUE(found);
    EXPECT_EQ(label_text, message);
    EXPECT_EQ(returned, "Com\xE9 \x80");
}

TEST(PortDialogText, AmpersandInTheMessageIsShownAsIs) {
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    bool found = false;
    DWORD label_style = 0;
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            // The style is checked because the text cannot tell: the window text keeps its \"&\"
            // whether or not the control draws it as a mnemonic.
            label_style = static_cast<DWORD>(GetWindowLongA(dialog.label, GWL_STYLE));
            post_key(dialog.edit, VK_ESCAPE);
        },
        found, "disponibles : |R&D");
    ASSERT_TRUE(found);
    EXPECT_NE(label_style & SS_NOPREFIX, 0u) << "an \"&\" of the message would become a mnemonic";
}

// A window made and kept by another thread of this process, with its own loop.
class other_thread_window {
  public:
    other_thread_window() {
        thread_ = std::thread([this] {
            // The window must be made on this thread, because its messages go to the thread that
            // created it. The handle and the thread id are plain members, published by setting
            // made_ after both are written.
            window_ = make_host_window("host other thread", 0, WS_VISIBLE, 10);
            thread_id_ = GetCurrentThreadId();
            made_ = true;
            MSG message;
            // Ends on WM_QUIT, where GetMessage returns 0, and also on an error, where it returns
            // -1.
            while (GetMessageA(&message, nullptr, 0, 0) > 0) {
                DispatchMessageA(&message);
            }
            DestroyWindow(window_);
        });
        wait_until([&] { return made_.load(); });
    }
    ~other_thread_window() {
        // The thread's lambda uses this object's members, so the destructor must end the loop and
        // join before they go away.
        PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    other_thread_window(const other_thread_window&) = delete;
    other_thread_window& operator=(const other_thread_window&) = delete;
    HWND window() const { return window_; }

    // Called from another thread: makes the window the foreground, and waits
    // until its own thread has activated it and the calling thread has
    // handled all it was told of the change. A window made visible takes
    // the foreground by itself, and Wine then sends the thread that had it
    // a message to deactivate its window; handled later, inside the
    // dialog's loop, that message would deactivate the dialog instead.
    ::testing::AssertionResult take_foreground() const {
        const bool in_front = wait_until([&] {
            if (GetForegroundWindow() != window_) {
                SetForegroundWindow(window_);
            }
            drain_messages();
            // GetActiveWindow would report on the calling thread, so the state of the window's own
            // thread is queried by its id.
            const GUITHREADINFO own = gui_of(thread_id_);
            return GetForegroundWindow() == window_ && own.hwndActive == window_ && own.hwndFocus == window_;
        });
        // Handles what arrived between the last drain in the loop and the moment the condition
        // held.
        drain_messages();
        if (!in_front) {
            return ::testing::AssertionFailure() << "the window of the other thread did not become the foreground";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::atomic<bool> made_{false};
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

TEST(PortDialogWindows, ForegroundWindowOfAnotherThreadOfTheProcessIsTakenToo) {
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    // Built after ready(), which puts the scene's main window in front, and declared after the
    // scene so that it is destroyed first.
    other_thread_window other;
    ASSERT_NE(other.window(), nullptr);
    ASSERT_TRUE(other.take_foreground());

    bool found = false;
    bool other_enabled = true;
    bool main_enabled = true;
    HWND owner = nullptr;
    const std::string returned = run_dialog(
        [&](const found_dialog& dialog) {
            other_enabled = IsWindowEnabled(other.window()) != FALSE;
            main_enabled = IsWindowEnabled(scene.main) != FALSE;
            owner = GetWindow(dialog.window, GW_OWNER);
            SendMessageA(dialog.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Com7"));
            SendMessageA(dialog.button, BM_CLICK, 0, 0);
        },
        found);
    ASSERT_TRUE(found);
    EXPECT_EQ(returned, "Com7");
    EXPECT_FALSE(other_enabled) << "the process's foreground window takes input beside the dialog";
    EXPECT_FALSE(main_enabled) << "a window of the thread, no longer foreground, stays enabled";
    EXPECT_EQ(owner, other.window());
    EXPECT_TRUE(IsWindowEnabled(other.window()));
    expect_given_back(scene);
}

// Refuses, for this thread, the creation of windows of one class.
class creation_refusal {
  public:
    explicit creation_refusal(const char* refused_class) {
        // A hook procedure gets no object pointer, so the class name is static and only one
        // refusal can be in use at a time. It is set before the hook is installed. Only the
        // pointer is kept, so the string must outlive the object.
        refused_class_ = refused_class;
        hook_ = SetWindowsHookExA(WH_CBT, refuse, nullptr, GetCurrentThreadId());
    }
    ~creation_refusal() {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
    }
    creation_refusal(const creation_refusal&) = delete;
    creation_refusal& operator=(const creation_refusal&) = delete;
    bool active() const { return hook_ != nullptr; }
    static int refused_count() { return refused_; }

  private:
    static LRESULT CALLBACK refuse(int code, WPARAM wparam, LPARAM lparam) {
        // At this point the new window's handle already answers for its class. The comparison
        // ignores case because window class names do. A non-zero result makes the creation fail,
        // and the code asking for the window receives null.
        if (code == HCBT_CREATEWND && _stricmp(class_of(reinterpret_cast<HWND>(wparam)).c_str(), refused_class_) == 0) {
            ++refused_;
            return 1;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static inline const char* refused_class_ = "";
    // Runs on across tests and is never reset, so a test compares it with a count taken
    // beforehand.
    static inline int refused_ = 0;
    HHOOK hook_ = nullptr;
};

class PortDialogNotCreated : public ::testing::TestWithParam<const char*> {};

TEST_P(PortDialogNotCreated, GivesEmptyAndTheWindowsBack) {
    host_scene scene;
    ASSERT_TRUE(scene.ready());
    creation_refusal refusal(GetParam());
    ASSERT_TRUE(refusal.active());
    const int refused_before = creation_refusal::refused_count();
    // Nothing is shown, so nothing drives it: it must return by itself.
    const std::string returned = vardelo::port_choice_dialog(dialog_title, port_message);
    EXPECT_EQ(creation_refusal::refused_count(), refused_before + 1) << "the refusal was not reached";
    EXPECT_EQ(returned, "");
    EXPECT_EQ(FindWindowA(nullptr, dialog_title), nullptr) << "a half-made dialog was left on screen";
    expect_given_back(scene);
}

// The first value refuses the dialog's own window; the second refuses the field, when the outer
// window may already exist and has to be cleaned up. A further value would need its own name
// below, since every index but 0 gives \"field\".
INSTANTIATE_TEST_SUITE_P(Refused, PortDialogNotCreated, ::testing::Values(dialog_class, "Edit"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "window" : "field");
                         });

}  // namespace
