// The port question as an X11 window, on a private X server: a child process
// asks, the test finds the window, looks at it and answers with xdotool, the
// way a user at the keyboard and mouse would.
// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "forked_child.h"
#include "port_choice/dialog_layout.h"
#include "port_choice/port_choice_dialog.h"
#include "port_choice/x11_fonts.h"
#include "serial/port_names.h"
#include "skip_outside_ci.h"

// Checks a dialog from the outside: a forked child asks the question and reports its answer, while
// the test watches the same X server over a connection of its own. The fixture polls until the
// window has the keyboard focus, and only then do the tests type, click, close or destroy, because
// keys go to whichever window is focused. Answers come back as hex text and are decoded before
// they are compared. The root window's active-window property is state shared by all clients of
// the server, so the fixture clears it before and after a test. Geometry and drawn pixels are
// compared with the dialog's layout functions.
extern char** environ;

namespace {

using dialog_test::deadline;
using dialog_test::forked_child;
using namespace std::chrono_literals;

using vardelo::port_choice::layout;
// The OK button's centre, in the window's coordinates.
constexpr int ok_x = layout.ok_button.x + layout.ok_button.width / 2;
constexpr int ok_y = layout.ok_button.y + layout.ok_button.height / 2;

// Runs a program found through PATH and blocks until it has ended, so that consecutive calls act
// in order. The result is its exit status, or -1 when it could not be started or was ended by a
// signal. The list must hold at least the program's name.
int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers borrow from `arguments`, which outlives the spawn. The cast only satisfies
        // the signature: posix_spawnp does not write to the strings.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Its chatter off the test's output; its complaints stay on stderr.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno, and pid means something only
    // when that value is 0.
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // Waiting also reaps the process. WEXITSTATUS is defined only for a normal exit, hence the
    // WIFEXITED test first.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Reads WM_NAME. A window without a title and a window already gone both give an empty string.
std::string title_of(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// With only_if_exists False the server creates a name it does not know yet, so an atom that no
// client has used still gets a real value and cannot match None by accident.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The items of a property: bytes for format 8, longs for format 32.
struct property {
    // Stays None when the window lacks the property; both containers are then empty as well, so a
    // test on their size notices the absence.
    Atom type = None;
    std::string bytes;
    std::vector<unsigned long> items;
};

// Accepts any type and leaves it to the caller to check. The length counts 32-bit units, so at
// most 4096 bytes are read and the rest of a longer value is dropped.
property read_property(Display* display, Window window, const char* name) {
    property result;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, AnyPropertyType, &result.type, &format,
                           &count, &remaining, &data) != Success) {
        return result;
    }
    if (format == 8) {
        result.bytes.assign(reinterpret_cast<const char*>(data), count);
    } else if (format == 32) {
        // Xlib hands out format 32 as an array of long, whatever the size of long. On a 64-bit
        // system each item takes 8 bytes, and reading it as 32-bit integers would split every
        // value in two.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        result.items.assign(longs, longs + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

// Errors of the test's own requests (a window gone meanwhile) are expected.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// A top-level window standing for the host's, made active as a window
// manager would, and marked as belonging to process `pid`.
Window make_active_host_window(Display* display, pid_t pid) {
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 10, 10, 200, 150, 0, 0, 0);
    XStoreName(display, window, "host window");
    // Xlib reads format 32 input as longs too. Passing the address of the pid_t itself would make
    // it read past a 4-byte variable where long has 8 bytes.
    const long owner = pid;
    XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&owner), 1);
    XMapWindow(display, window);
    const long active = static_cast<long>(window);
    XChangeProperty(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&active), 1);
    // Waits until the server has handled the requests, so a client that looks afterwards finds the
    // window and both properties in place.
    XSync(display, False);
    return window;
}

// The connection belongs to the test process. A forked child inherits the socket but must not use
// it, since two processes writing to one X connection would mix their requests; the child's host
// window therefore opens its own.
class PortDialogX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            VARDELO_SKIP_OUTSIDE_CI("no DISPLAY: run under tests/support/with_xvfb.sh");
        }
        if (run_program({"xdotool", "version"}) != 0) {
            VARDELO_SKIP_OUTSIDE_CI("xdotool is not installed");
        }
        display_ = XOpenDisplay(nullptr);
        // A failure here ends SetUp, yet GoogleTest still runs TearDown, which is why TearDown
        // checks for null.
        ASSERT_NE(display_, nullptr) << "cannot open the display " << std::getenv("DISPLAY");
        // Xlib's default handler ends the process on a protocol error. With this one a failed
        // request shows in the return value of the call, which the helpers test. The setting holds
        // for the whole process.
        XSetErrorHandler(ignore_error);
        root_ = DefaultRootWindow(display_);
        // A root property outlives the client that set it, so a window id left by an earlier run
        // could be taken for the active window. Deleting an absent property does nothing.
        XDeleteProperty(display_, root_, atom(display_, "_NET_ACTIVE_WINDOW"));
        XSync(display_, False);
    }
    void TearDown() override {
        if (display_ != nullptr) {
            XDeleteProperty(display_, root_, atom(display_, "_NET_ACTIVE_WINDOW"));
            XCloseDisplay(display_);
        }
    }

    // The question's window once it is shown with the keyboard focus; None
    // when that does not happen before the deadline.
    Window wait_for_dialog() {
        const deadline until(20s);
        while (!until.passed()) {
            const Window found = find_by_title(dialog_test::dialog_title);
            XWindowAttributes attributes{};
            // The window may vanish between the search and this request, so a failed query just
            // means another round. Being mapped is not enough either: without the focus, the first
            // typed characters would go elsewhere.
            if (found != None && XGetWindowAttributes(display_, found, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                Window focus = None;
                int revert = 0;
                XGetInputFocus(display_, &focus, &revert);
                if (focus == found) {
                    return found;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return None;
    }

    // Looks only at the root's direct children, so a window manager that puts windows inside
    // frames would hide the dialog from it. The title must match exactly; None means no match or a
    // failed query.
    Window find_by_title(const std::string& title) {
        Window root_return = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = None;
        if (XQueryTree(display_, root_, &root_return, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == None; ++i) {
                if (title_of(display_, children[i]) == title) {
                    found = children[i];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        return found;
    }

    // Imitates a window manager's close request, which asks the client to close and leaves the
    // window in place. With an empty event mask the server delivers the event to the client that
    // created the window.
    void send_delete_window(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(display_, "WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom(display_, "WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        // XSendEvent only queues the request. The caller next waits for the child without touching
        // the display, so an unflushed event would never leave.
        XFlush(display_);
    }

    Display* display_ = nullptr;
    Window root_ = None;
};

// The child: a process of its own with no terminal, so that only the window
// can answer; with `own_host_window`, it first shows an active window of
// its own, as a host with a main window would.
std::string ask_in_window(bool own_host_window, const char* message = dialog_test::port_message) {
    // A new session has no controlling terminal, so the child cannot reach the one the tests were
    // started from through /dev/tty.
    setsid();
    Display* host_display = nullptr;
    if (own_host_window) {
        host_display = XOpenDisplay(nullptr);
        if (host_display == nullptr) {
            return "no display";
        }
        make_active_host_window(host_display, getpid());
    }
    const std::string answer = vardelo::port_choice_dialog(dialog_test::dialog_title, message);
    // Closing the connection destroys the host window, so it has to stay open until the question
    // has been answered.
    if (host_display != nullptr) {
        XCloseDisplay(host_display);
    }
    // Hex carries blanks and other bytes through the report unchanged. An empty answer adds no
    // characters, which the killed-connection test relies on when it expects exactly "alive ".
    return dialog_test::hex(answer);
}

enum class act { type, key, click_ok, close_by_window_manager, destroy };

// Only `type` and `key` read the text; the other acts leave it empty.
struct step {
    act what;
    std::string text;  // typed text or key name
};

// `what` also becomes the test's name, so the descriptions must still differ once their
// punctuation has turned into underscores. An empty `expected` stands both for a cancel and for an
// accepted empty field.
struct window_case {
    const char* what;
    std::vector<step> steps;
    std::string expected;
};

// Failures name the case, not its bytes.
void PrintTo(const window_case& c, std::ostream* out) { *out << c.what; }

// The cancelling cases type a name first, so a dialog that returned the field's content on cancel
// would fail. In the BackSpace case "Com6" loses its 6 and gains a 5, giving "Com5".
const window_case window_cases[] = {
    {"Enter returns the typed name", {{act::type, "Com5"}, {act::key, "Return"}}, "Com5"},
    {"blanks and upper case stay as typed",
     {{act::type, " /dev/ttyUSB0 X "}, {act::key, "Return"}},
     " /dev/ttyUSB0 X "},
    {"the OK button returns the typed name", {{act::type, "Com7"}, {act::click_ok, ""}}, "Com7"},
    {"keypad Enter accepts too", {{act::type, "Com7"}, {act::key, "KP_Enter"}}, "Com7"},
    {"BackSpace erases",
     {{act::type, "Com6"}, {act::key, "BackSpace"}, {act::type, "5"}, {act::key, "Return"}},
     "Com5"},
    {"Enter on an empty field is empty", {{act::key, "Return"}}, ""},
    {"a name wider than the field scrolls in",
     {{act::type, "/dev/serial/by-id/usb-Arduino_Uno_85735313"}, {act::key, "Return"}},
     "/dev/serial/by-id/usb-Arduino_Uno_85735313"},
    {"Escape cancels", {{act::type, "Com5"}, {act::key, "Escape"}}, ""},
    {"the window manager's close cancels", {{act::type, "Com5"}, {act::close_by_window_manager, ""}}, ""},
    {"the window destroyed by another client cancels", {{act::type, "Com5"}, {act::destroy, ""}}, ""},
};

class PortDialogX11Answers : public PortDialogX11, public ::testing::WithParamInterface<window_case> {};

TEST_P(PortDialogX11Answers, ReturnsWhatTheUserDid) {
    const window_case& c = GetParam();
    forked_child child([&] { return ask_in_window(false); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None}) << "no window titled \"" << dialog_test::dialog_title
                                    << "\" with the keyboard focus";
    const std::string window_id = std::to_string(dialog);
    for (const step& s : c.steps) {
        switch (s.what) {
            case act::type: ASSERT_EQ(run_program({"xdotool", "type", "--delay", "80", s.text}), 0); break;
            case act::key: ASSERT_EQ(run_program({"xdotool", "key", s.text}), 0); break;
            // The coordinates are relative to the window, so the click lands on the button
            // wherever the dialog was placed.
            case act::click_ok:
                ASSERT_EQ(run_program({"xdotool", "mousemove", "--window", window_id, std::to_string(ok_x),
                                       std::to_string(ok_y), "click", "1"}),
                          0);
                break;
            case act::close_by_window_manager: send_delete_window(dialog); break;
            case act::destroy:
                // The server lets any client destroy a window, so the child loses its dialog
                // without having asked for it. The flush is needed because the wait for the report
                // sends nothing.
                XDestroyWindow(display_, dialog);
                XFlush(display_);
                break;
        }
    }
    // The deadline starts afresh here; time spent waiting for the window and typing does not count
    // against it.
    const std::optional<std::string> report = child.report(deadline(20s));
    ASSERT_TRUE(report) << "the question did not end";
    EXPECT_EQ(dialog_test::unhex(*report), c.expected);
    // Checked after the report, when the dialog call has returned and its window must be gone.
    EXPECT_EQ(find_by_title(dialog_test::dialog_title), Window{None}) << "the window outlived the question";
}

INSTANTIATE_TEST_SUITE_P(Ways, PortDialogX11Answers, ::testing::ValuesIn(window_cases),
                         [](const ::testing::TestParamInfo<window_case>& info) {
                             std::string name;
                             // GoogleTest takes letters, digits and underscores in these names:
                             // "the OK button returns the typed name" becomes
                             // "the_OK_button_returns_the_typed_name". The cast keeps a negative
                             // char out of isalnum, where it would be undefined behaviour.
                             for (const char* c = info.param.what; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// What xkill does: the server closes the question's connection. The host
// must live on, with the question cancelled.
TEST_F(PortDialogX11, AKilledConnectionIsACancelAndTheHostLivesOn) {
    // The prefix can be reported only if ask_in_window returns. Xlib by default exits the process
    // when its connection breaks, and then no "alive " would arrive.
    forked_child child([] { return "alive " + ask_in_window(false); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None});
    // A name in the field: the cancel must not return it.
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "80", "Com1"}), 0);
    ASSERT_EQ(run_program({"xdotool", "windowkill", std::to_string(dialog)}), 0);
    const std::optional<std::string> report = child.report(deadline(20s));
    ASSERT_TRUE(report) << "the question did not end";
    EXPECT_EQ(*report, "alive ") << "the host died with its X connection, or the question was not cancelled";
}

// Eight ports do not fit the usual width: the window grows so that the
// whole list shows, and stays on the screen.
TEST_F(PortDialogX11, ALongPortListWidensTheWindow) {
    static const char long_message[] =
        "disponibles : |/dev/ttyS0|/dev/ttyS1|/dev/ttyS3|/dev/ttyS12|/dev/ttyUSB0|/dev/ttyUSB1|/dev/ttyACM0|"
        "/dev/ttyACM12";
    forked_child child([] { return ask_in_window(false, long_message); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None});
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, dialog, &attributes), 0);
    const int screen_width = DisplayWidth(display_, DefaultScreen(display_));
    // The margin of 200 pixels keeps a slightly wider window from passing for one that fits the
    // list.
    EXPECT_GT(attributes.width, layout.client_width + 200) << "the window kept the width that cuts the list off";
    // The dialog was found among the root's children, so its x is already a screen coordinate.
    EXPECT_LE(attributes.x + attributes.width, screen_width);
    EXPECT_GE(attributes.x, 0);
    ASSERT_EQ(run_program({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(child.report(deadline(20s))) << "the question did not end";
}

// The ink of a message area: whether each pixel is drawn in black.
std::vector<bool> ink_of(Display* display, Drawable drawable, const vardelo::port_choice::layout_box& area) {
    std::vector<bool> ink;
    XImage* image = XGetImage(display, drawable, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // The server refuses the image when the window is not viewable or the area is not wholly on
    // the screen. The empty result tells callers that nothing could be read.
    if (image == nullptr) {
        return ink;
    }
    const unsigned long black = BlackPixel(display, DefaultScreen(display));
    // Row by row from the top: in an area 10 pixels wide, pixel (3, 2) is entry 23. Any colour
    // other than black counts as no ink.
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            ink.push_back(XGetPixel(image, x, y) == black);
        }
    }
    XDestroyImage(image);
    return ink;
}

// Every name the Linux probe tries, listed: wider than the screen, the
// list goes on several lines, the window grows in height, and every name is
// drawn. The test wraps the list itself in the dialog's font, checks the
// window's size against the layout of those lines, and compares the
// message area pixel by pixel with the lines drawn by the test: a list cut
// at the screen's edge, or a line missing, has other pixels.
TEST_F(PortDialogX11, SixtyThreePortsWrapOntoLinesAndEveryNameIsDrawn) {
    namespace pc = vardelo::port_choice;
    const std::vector<std::string> names = vardelo::serial::candidate_port_names();
    // Pins the length of the probe's list, so a change there stops the test here instead of
    // silently changing what is drawn.
    ASSERT_EQ(names.size(), 63u);
    std::string message = "disponibles : ";
    for (const std::string& name : names) {
        message += "|" + name;
    }

    // The dialog's font: the first of its list that the server has.
    XFontStruct* font = nullptr;
    for (const char* name : pc::x11_font_names) {
        font = XLoadQueryFont(display_, name);
        if (font != nullptr) {
            break;
        }
    }
    ASSERT_NE(font, nullptr) << "none of the dialog's fonts on this server";
    // Gives the width in pixels of text that need not end in a null character, as the wrapped
    // lines do not.
    const auto measure = [font](std::string_view text) {
        return XTextWidth(font, text.data(), static_cast<int>(text.size()));
    };
    const int screen = DefaultScreen(display_);
    const int screen_width = DisplayWidth(display_, screen);
    // A precondition of the test: on a screen wide enough for the whole list, nothing below would
    // exercise the wrapping.
    ASSERT_GT(measure(message), pc::widest_message(screen_width)) << "the list fits on one line: nothing to wrap";
    // The lines are views, not copies, so `message` must stay unchanged until the last one is
    // drawn.
    const std::vector<std::string_view> lines = pc::wrapped_lines(message, pc::widest_message(screen_width), measure);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    int widest_line = 0;
    for (const std::string_view line : lines) {
        joined += line;
        widest_line = std::max(widest_line, measure(line));
    }
    // Wrapping may neither drop, add nor reorder a character, not even at a break.
    ASSERT_EQ(joined, message);
    for (const std::string& name : names) {
        const bool whole_on_a_line = std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
            // The character after the name decides: "|/dev/ttyS1" is also found inside
            // "|/dev/ttyS12", but the 2 that follows is neither a bar nor the line's end. `end` is
            // meaningless when nothing was found, so the npos test has to come first.
            const size_t at = line.find("|" + name);
            const size_t end = at + 1 + name.size();
            return at != std::string_view::npos && (end == line.size() || line[end] == '|');
        });
        EXPECT_TRUE(whole_on_a_line) << name << " is cut across two lines";
    }
    const int line_height = font->ascent + font->descent;
    const pc::dialog_layout expected =
        pc::fitted_to_lines(widest_line, static_cast<int>(lines.size()), line_height, screen_width);

    forked_child child([&] { return ask_in_window(false, message.c_str()); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None});
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, dialog, &attributes), 0);
    EXPECT_EQ(attributes.width, expected.client_width);
    EXPECT_EQ(attributes.height, expected.client_height) << lines.size() << " lines";
    EXPECT_GE(attributes.x, 0);
    EXPECT_LE(attributes.x + attributes.width, screen_width);
    EXPECT_GE(attributes.y, 0);
    EXPECT_LE(attributes.y + attributes.height, DisplayHeight(display_, screen));

    // The lines as the dialog must draw them, black on white, in the message's own coordinates.
    const pc::layout_box area = expected.message;
    // Has the screen's default depth, so the black pixel value means the same here as on the
    // screen. A new pixmap's content is undefined, hence the white fill before any text is drawn.
    const Pixmap reference = XCreatePixmap(display_, root_, static_cast<unsigned>(area.width),
                                           static_cast<unsigned>(area.height), DefaultDepth(display_, screen));
    const GC pen = XCreateGC(display_, reference, 0, nullptr);
    XSetForeground(display_, pen, WhitePixel(display_, screen));
    XFillRectangle(display_, reference, pen, 0, 0, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
    XSetForeground(display_, pen, BlackPixel(display_, screen));
    XSetFont(display_, pen, font->fid);
    for (size_t i = 0; i < lines.size(); ++i) {
        const pc::layout_box box = pc::message_line(expected, static_cast<int>(i), line_height);
        // The layout counts from the window's corner and the pixmap from the area's: with the area
        // starting at row 12, a baseline at row 40 is drawn at row 28. XDrawString takes the
        // baseline, not the top of the text.
        XDrawString(display_, reference, pen, box.x - area.x,
                    pc::centred_baseline(box, font->ascent, font->descent) - area.y, lines[i].data(),
                    static_cast<int>(lines[i].size()));
    }
    const std::vector<bool> wanted = ink_of(display_, reference, {0, 0, area.width, area.height});
    // Without this check, two failed reads would give two empty vectors that compare equal, and
    // the test would pass without having seen a pixel.
    ASSERT_EQ(wanted.size(), static_cast<size_t>(area.width * area.height));

    // The dialog draws when the server exposes it: wait until it has.
    std::vector<bool> shown;
    const deadline until(20s);
    while (!until.passed()) {
        shown = ink_of(display_, dialog, area);
        if (shown == wanted) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // A last read of another size counts as wholly different: with 1000 wanted pixels and none
    // shown, the count starts and ends at 1000. With equal sizes the loop counts the mismatches.
    size_t differing = shown.size() == wanted.size() ? 0 : wanted.size();
    for (size_t i = 0; i < shown.size() && i < wanted.size(); ++i) {
        differing += shown[i] != wanted[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "pixels of the message area differ from the " << lines.size() << " lines";

    XFreeGC(display_, pen);
    XFreePixmap(display_, reference);
    XFreeFont(display_, font);
    ASSERT_EQ(run_program({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(child.report(deadline(20s))) << "the question did not end";
}

TEST_F(PortDialogX11, DescribesItselfToTheWindowManager) {
    forked_child child([] { return ask_in_window(true); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None});
    // The child sets this property before it asks, so it is already there once the dialog has been
    // found.
    const property active = read_property(display_, root_, "_NET_ACTIVE_WINDOW");
    ASSERT_EQ(active.items.size(), 1u) << "the child's host window is not active";
    const Window host = active.items[0];

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, dialog, &attributes), 0);
    const int screen = DefaultScreen(display_);
    // On a screen of 1280 by 1024, for example, the window's corner must be at 490, 447.
    EXPECT_EQ(attributes.x, DisplayWidth(display_, screen) / 2 - 150);
    EXPECT_EQ(attributes.y, DisplayHeight(display_, screen) / 2 - 65);
    EXPECT_EQ(attributes.width, layout.client_width);
    EXPECT_EQ(attributes.height, layout.client_height);

    EXPECT_EQ(title_of(display_, dialog), dialog_test::dialog_title);
    // The title is kept in two properties: title_of reads the older WM_NAME, this one the UTF-8
    // name. Both must be set.
    const property utf8_name = read_property(display_, dialog, "_NET_WM_NAME");
    EXPECT_EQ(utf8_name.type, atom(display_, "UTF8_STRING"));
    EXPECT_EQ(utf8_name.bytes, dialog_test::dialog_title);

    XSizeHints size{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display_, dialog, &size, &supplied), 0) << "no WM_NORMAL_HINTS";
    // The sizes count only when their flags are set; masking ignores other hints. Equal minimum
    // and maximum tell the window manager that the window cannot be resized.
    EXPECT_EQ(size.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(size.min_width, layout.client_width);
    EXPECT_EQ(size.max_width, layout.client_width);
    EXPECT_EQ(size.min_height, layout.client_height);
    EXPECT_EQ(size.max_height, layout.client_height);

    const property type = read_property(display_, dialog, "_NET_WM_WINDOW_TYPE");
    ASSERT_EQ(type.items.size(), 1u);
    EXPECT_EQ(type.items[0], atom(display_, "_NET_WM_WINDOW_TYPE_DIALOG"));

    Window transient_for = None;
    EXPECT_NE(XGetTransientForHint(display_, dialog, &transient_for), 0) << "not transient for the host's window";
    EXPECT_EQ(transient_for, host);
    const property state = read_property(display_, dialog, "_NET_WM_STATE");
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0], atom(display_, "_NET_WM_STATE_MODAL"));

    const property protocols = read_property(display_, dialog, "WM_PROTOCOLS");
    // Exactly one protocol is expected, so a dialog that announced another one would fail here.
    ASSERT_EQ(protocols.items.size(), 1u);
    EXPECT_EQ(protocols.items[0], atom(display_, "WM_DELETE_WINDOW"));

    const property pid = read_property(display_, dialog, "_NET_WM_PID");
    ASSERT_EQ(pid.items.size(), 1u);
    EXPECT_EQ(pid.items[0], static_cast<unsigned long>(child.pid()));

    ASSERT_EQ(run_program({"xdotool", "key", "Escape"}), 0);
    const std::optional<std::string> report = child.report(deadline(20s));
    ASSERT_TRUE(report);
    EXPECT_EQ(dialog_test::unhex(*report), "");
}

TEST_F(PortDialogX11, ActiveWindowOfAnotherProcessIsNotItsParent) {
    // Carries the test's own process id, not the child's, and exists before the child is forked,
    // so the dialog meets an active window it does not own.
    const Window others = make_active_host_window(display_, getpid());
    forked_child child([] { return ask_in_window(false); });
    ASSERT_TRUE(child.started());
    const Window dialog = wait_for_dialog();
    ASSERT_NE(dialog, Window{None});
    Window transient_for = None;
    // Zero means that the hint is absent, which is the expected result here.
    EXPECT_EQ(XGetTransientForHint(display_, dialog, &transient_for), 0)
        << "transient for window " << transient_for << " of another process";
    // Without a parent window the question must still take the focus and return its answer.
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "80", "Com3"}), 0);
    ASSERT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    const std::optional<std::string> report = child.report(deadline(20s));
    ASSERT_TRUE(report);
    EXPECT_EQ(dialog_test::unhex(*report), "Com3");
    XDestroyWindow(display_, others);
}

}  // namespace
