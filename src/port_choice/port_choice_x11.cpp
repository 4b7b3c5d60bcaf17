// The port question as a small X11 window, through libX11 opened at run time
// (xlib_library.h). The window lives on a connection of its own, never on
// the host's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows1252.h"
#include "port_choice/dialog_layout.h"
#include "port_choice/port_choice_posix.h"
#include "port_choice/question_journal.h"
#include "port_choice/x11_fonts.h"
#include "port_choice/xlib_library.h"

namespace vardelo::port_choice {

namespace {

// Pixels kept free between the sunken field's inner edge and the text, on both the left and the
// right. draw() takes it off twice to get the room the text has.
constexpr int field_padding = 3;

// Errors for our requests arrive asynchronously, for instance BadMatch when
// the focus is asked for before the window manager has shown the window;
// none of them is fatal to a question, and Xlib's default would exit.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection lost while the question is open (the window killed with
// xkill, the server gone) is a cancel, not the end of the host. Xlib calls
// the display's exit handler then, and must not be returned to: the handler
// jumps back to the question, past Xlib's frames only (the code between the
// jump's two ends keeps no object with a destructor on its stack).
struct connection_guard {
    // Filled by setjmp in ask_on_x_display and valid only while that call is still running, so the
    // guard must not outlive it.
    std::jmp_buf back;
};

// Xlib passes back the pointer registered with XSetIOErrorExitHandler. The value 1 is what setjmp
// then returns in ask_on_x_display, which selects its branch for a lost connection.
[[noreturn]] void connection_lost(Display*, void* guard) {
    std::longjmp(static_cast<connection_guard*>(guard)->back, 1);
}

// The I/O error handler is process-wide: quiet for the question's own
// connection (Xlib's default prints to the host's standard error), the
// host's own handler for any other.
Display* question_display = nullptr;
// Saved when quiet_io_error is installed, both to forward errors of other connections and to be
// put back when the question is over.
XIOErrorHandler host_io_error_handler = nullptr;

// Returning 0 does not end the matter: Xlib goes on to call the display's exit handler, which for
// question_display is connection_lost.
int quiet_io_error(Display* display) {
    if (display != question_display && host_io_error_handler != nullptr) return host_io_error_handler(display);
    return 0;
}

// Latin-1 characters a port name can hold: no control characters.
bool is_printable_latin1(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c >= 0xA0; }

// Pixel values of the screen's default colormap, not RGB. The face is the background of window and
// button, light, shadow and dark draw the bevels, and text also serves for the caret and the frame
// of the OK button.
struct palette {
    unsigned long face, light, shadow, dark, text, field;
};

// One question from window to answer. create() must have returned true before run() is called;
// run() then loops over events, whose handlers edit text_ and repaint, until finish() sets answer_
// and finished_. Any call that talks to the server may leave through connection_lost, so strings
// and vectors needed across such calls are members: the destructor still releases them after the
// jump.
class question_window {
  public:
    question_window(const xlib& x, Display* display) : x_(x), display_(display) {}
    // Also runs after a create() that stopped halfway, so each resource is tested before it is
    // released. The display itself is not closed here; ask_on_x_display does that afterwards.
    ~question_window() {
        if (gc_ != nullptr) {
            x_.XFreeGC(display_, gc_);
        }
        if (font_ != nullptr) {
            x_.XFreeFont(display_, font_);
        }
        // After a DestroyNotify the id no longer names a window of ours, so it is not destroyed a
        // second time.
        if (window_ != None && !destroyed_) {
            x_.XDestroyWindow(display_, window_);
        }
        if (!allocated_.empty()) {
            x_.XFreeColors(display_, colormap_, allocated_.data(), static_cast<int>(allocated_.size()), 0);
        }
        x_.XFlush(display_);
    }
    question_window(const question_window&) = delete;
    question_window& operator=(const question_window&) = delete;

    // The order matters: the font gives the text widths, these give the line breaks, and the lines
    // give the size the window is created with. On false the destructor releases what was already
    // obtained, and the caller of ask_on_x_display gets nullopt and can still ask on the terminal.
    bool create(const char* title, const char* message) {
        const int screen = x_.XDefaultScreen(display_);
        root_ = x_.XRootWindow(display_, screen);
        colormap_ = x_.XDefaultColormap(display_, screen);
        utf8_title_ = text::windows1252_to_utf8(title);
        if (!load_font()) {
            return false;
        }
        // A list wider than the screen allows goes on several lines.
        const int screen_width = x_.XDisplayWidth(display_, screen);
        const auto measure = [this](std::string_view text) { return text_width(text); };
        int widest_line = 0;
        // The vector from wrapped_lines lives on the stack for the whole loop. That fits the rule
        // on jumps because XTextWidth computes from the loaded font's metrics without a request to
        // the server, so no connection error can arise here. Adding a server call to this loop
        // would break it.
        for (const std::string_view line : wrapped_lines(message, widest_message(screen_width), measure)) {
            message_lines_.emplace_back(line);
            widest_line = std::max(widest_line, measure(line));
        }
        line_height_ = font_->ascent + font_->descent;
        // For example, two lines, the widest 400 pixels, at a line height of 13 on a 1920-pixel
        // screen: the growth is 10 + 400 + 10 - 294 = 126, so the client area becomes 420 x 114
        // and the OK button moves to x = 173.
        layout_ = fitted_to_lines(widest_line, static_cast<int>(message_lines_.size()), line_height_, screen_width);
        // Black and white come first because they are the fallbacks for the greys below: a light
        // grey that cannot be allocated becomes white, a darker one black.
        colours_.text = x_.XBlackPixel(display_, screen);
        colours_.light = x_.XWhitePixel(display_, screen);
        colours_.field = colours_.light;
        colours_.face = colour(0xF0F0, colours_.light);
        colours_.shadow = colour(0xA0A0, colours_.text);
        colours_.dark = colour(0x6969, colours_.text);

        // Centred by the outer size, since the window manager adds its frame, while the window is
        // created with the client size. On a 1920 x 1080 screen the usual layout gives 960 - 150 =
        // 810 and 540 - 65 = 475.
        const int left = x_.XDisplayWidth(display_, screen) / 2 - layout_.outer_width / 2;
        const int top = x_.XDisplayHeight(display_, screen) / 2 - layout_.outer_height / 2;
        window_ = x_.XCreateSimpleWindow(display_, root_, left, top, layout_.client_width, layout_.client_height, 0,
                                         colours_.text, colours_.face);
        if (window_ == None) {
            return false;
        }
        gc_ = x_.XCreateGC(display_, window_, 0, nullptr);
        if (gc_ == nullptr) {
            return false;
        }
        x_.XSetFont(display_, gc_, font_->fid);
        // StructureNotifyMask brings the MapNotify that triggers the focus request and the
        // DestroyNotify that ends the loop. Without it, a window destroyed from outside would
        // leave run() waiting.
        x_.XSelectInput(display_, window_,
                        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        describe_to_window_manager(title, left, top);
        return true;
    }

    // Shows the window and answers its events until the question is over.
    std::string run() {
        x_.XMapRaised(display_, window_);
        while (!finished_) {
            XEvent event;
            x_.XNextEvent(display_, &event);
            handle(event);
        }
        return answer_;
    }

  private:
    // Takes the first name in x11_font_names that the server can load, so the order of that list
    // is the order of preference.
    bool load_font() {
        for (const char* name : x11_font_names) {
            font_ = x_.XLoadQueryFont(display_, name);
            if (font_ != nullptr) {
                return true;
            }
        }
        return false;
    }

    // Only pixels that were really allocated enter allocated_. A fallback is left out, because
    // XFreeColors must not be given a cell this client did not allocate.
    unsigned long colour(unsigned short grey, unsigned long fallback) {
        XColor wanted{};
        wanted.red = wanted.green = wanted.blue = grey;
        wanted.flags = DoRed | DoGreen | DoBlue;
        if (x_.XAllocColor(display_, colormap_, &wanted) == 0) {
            return fallback;
        }
        allocated_.push_back(wanted.pixel);
        return wanted.pixel;
    }

    Atom atom(const char* name) { return x_.XInternAtom(display_, name, False); }

    // The host's active window, when it belongs to this process: the window
    // manager then keeps the question above it and may mark it modal.
    Window host_active_window() {
        // The window may vanish between the two reads. The resulting BadWindow goes to
        // ignore_x_error and the read yields 0, which is the same as an absent property.
        const Window active = read_property_value(root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
        if (active == None) {
            return None;
        }
        const unsigned long owner_pid = read_property_value(active, atom("_NET_WM_PID"), XA_CARDINAL);
        // A window without _NET_WM_PID reads as 0, which getpid() never returns, so it counts as
        // foreign.
        return owner_pid == static_cast<unsigned long>(getpid()) ? active : None;
    }

    // The first item of a 32-bit property, or 0 when it is absent.
    unsigned long read_property_value(Window window, Atom property, Atom type) {
        Atom actual_type = None;
        int actual_format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (x_.XGetWindowProperty(display_, window, property, 0, 1, False, type, &actual_type, &actual_format, &count,
                                  &remaining, &data) == Success &&
            data != nullptr) {
            // When the property has another type, XGetWindowProperty still succeeds but returns no
            // items, so success alone does not prove there is a value to read.
            if (actual_type == type && actual_format == 32 && count >= 1) {
                // Format-32 data comes as longs, whatever the width of long.
                value = *reinterpret_cast<const unsigned long*>(data);
            }
            // Freed whenever Xlib returned a buffer, even one with no items: it allocates one for
            // an empty property too.
            x_.XFree(data);
        }
        return value;
    }

    // Called before the window is mapped, so that the window manager finds size limits, type,
    // owner and modal state when it first handles the window.
    void describe_to_window_manager(const char* title, int left, int top) {
        XTextProperty name{};
        char* names[] = {const_cast<char*>(title)};
        // This sends the title's bytes unconverted; the UTF-8 form goes into the _NET_WM
        // properties further down. On failure name.value stays null, and the cleanup loop skips
        // it.
        const bool have_name = x_.XStringListToTextProperty(names, 1, &name) != 0;

        XSizeHints* size = x_.XAllocSizeHints();
        if (size != nullptr) {
            // min = max: not resizable.
            size->flags = PPosition | PSize | PMinSize | PMaxSize;
            size->x = left;
            size->y = top;
            size->width = size->min_width = size->max_width = layout_.client_width;
            size->height = size->min_height = size->max_height = layout_.client_height;
        }
        XWMHints* hints = x_.XAllocWMHints();
        if (hints != nullptr) {
            hints->flags = InputHint | StateHint;
            hints->input = True;
            hints->initial_state = NormalState;
        }
        XClassHint* class_hint = x_.XAllocClassHint();
        char instance_name[] = "vardelo_arduino_SEN0160";
        char class_name[] = "Vardelo";
        if (class_hint != nullptr) {
            class_hint->res_name = instance_name;
            class_hint->res_class = class_name;
        }
        // WM_NAME, WM_ICON_NAME, the hints, WM_CLASS and WM_CLIENT_MACHINE.
        x_.XSetWMProperties(display_, window_, have_name ? &name : nullptr, have_name ? &name : nullptr, nullptr, 0,
                            size, hints, class_hint);
        // XSetWMProperties has already copied everything into properties on the window. XFree on
        // the class hint releases the structure alone, which matters because its two strings are
        // local arrays.
        for (void* allocated : {static_cast<void*>(size), static_cast<void*>(hints), static_cast<void*>(class_hint),
                                static_cast<void*>(name.value)}) {
            if (allocated != nullptr) {
                x_.XFree(allocated);
            }
        }

        const Atom utf8_string = atom("UTF8_STRING");
        for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
            x_.XChangeProperty(display_, window_, atom(property), utf8_string, 8, PropModeReplace,
                               reinterpret_cast<const unsigned char*>(utf8_title_.data()),
                               static_cast<int>(utf8_title_.size()));
        }
        // Must be a long: for format 32 Xlib reads an array of longs, so a 4-byte pid_t would be
        // read past its end where long has 8 bytes. Atom meets the same need in the properties
        // below.
        const long pid = getpid();
        x_.XChangeProperty(display_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(&pid), 1);
        const Atom dialog_type = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        x_.XChangeProperty(display_, window_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(&dialog_type), 1);

        wm_protocols_ = atom("WM_PROTOCOLS");
        wm_delete_window_ = atom("WM_DELETE_WINDOW");
        // Asks for a ClientMessage when the close button is used. Without this the window manager
        // may cut the connection instead, and the cancel would arrive as a lost display.
        x_.XSetWMProtocols(display_, window_, &wm_delete_window_, 1);

        const Window host = host_active_window();
        if (host != None) {
            x_.XSetTransientForHint(display_, window_, host);
            const Atom modal = atom("_NET_WM_STATE_MODAL");
            x_.XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                               reinterpret_cast<const unsigned char*>(&modal), 1);
        }
    }

    // An accepted empty field and a cancel both give "", so the caller cannot tell them apart. The
    // loop in run() ends once the current event has been handled.
    void finish(bool accepted) {
        answer_ = accepted ? text_ : std::string();
        finished_ = true;
    }

    void handle(XEvent& event) {
        switch (event.type) {
            // The focus can be given only to a viewable window, so the request waits until the
            // server reports the window as mapped.
            case MapNotify: x_.XSetInputFocus(display_, window_, RevertToParent, CurrentTime); break;
            case Expose:
                // The count tells how many Expose events of the same series still follow. draw()
                // repaints everything, so once at the last one is enough.
                if (event.xexpose.count == 0) {
                    draw();
                }
                break;
            case KeyPress: handle_key(event.xkey); break;
            case ButtonPress:
                if (event.xbutton.button == Button1) {
                    x_.XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
                    if (layout_.ok_button.contains(event.xbutton.x, event.xbutton.y)) {
                        // Pressing only arms the button. The answer is given on release, and only
                        // if the pointer is still over it; dragging off before letting go leaves
                        // the question open.
                        button_pressed_ = true;
                        draw();
                    }
                }
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1 && button_pressed_) {
                    button_pressed_ = false;
                    if (layout_.ok_button.contains(event.xbutton.x, event.xbutton.y)) {
                        finish(true);
                    } else {
                        draw();
                    }
                }
                break;
            case ClientMessage:
                // The window manager's close button.
                if (event.xclient.message_type == wm_protocols_ && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window_) {
                    finish(false);
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window_) {
                    // Must be set before the destructor runs, which relies on it.
                    destroyed_ = true;
                    finish(false);
                }
                break;
            default: break;
        }
    }

    // Enter and Escape are recognised by key symbol before the typed bytes are looked at. Keys
    // such as Shift give a count of 0, and Tab or Ctrl combinations give control characters, which
    // the filter drops, so these leave the text unchanged.
    void handle_key(XKeyEvent& key) {
        char typed[32];
        KeySym symbol = NoSymbol;
        const int count = x_.XLookupString(&key, typed, sizeof typed, &symbol, nullptr);
        switch (symbol) {
            case XK_Return:
            case XK_KP_Enter: finish(true); return;
            case XK_Escape: finish(false); return;
            case XK_BackSpace:
                if (!text_.empty()) {
                    // XLookupString delivers Latin-1, one byte per character, so removing one byte
                    // removes exactly one character.
                    text_.pop_back();
                }
                break;
            default:
                for (int i = 0; i < count; ++i) {
                    if (is_printable_latin1(static_cast<unsigned char>(typed[i]))) {
                        text_ += typed[i];
                    }
                }
                break;
        }
        draw();
    }

    // Both end points are drawn. The foreground is set on every call because the one graphics
    // context serves all colours.
    void line(unsigned long pixel, int x1, int y1, int x2, int y2) {
        x_.XSetForeground(display_, gc_, pixel);
        x_.XDrawLine(display_, window_, gc_, x1, y1, x2, y2);
    }

    // Two-pixel bevel: raised for the button, sunken for the field.
    void bevel(const layout_box& b, bool raised) {
        const int right = b.x + b.width - 1;
        const int bottom = b.y + b.height - 1;
        // Sunken is raised with the light reversed: the dark tones move to the top and left, the
        // light ones to the bottom and right.
        const unsigned long outer_top_left = raised ? colours_.light : colours_.shadow;
        const unsigned long outer_bottom_right = raised ? colours_.dark : colours_.light;
        const unsigned long inner_top_left = raised ? colours_.face : colours_.dark;
        const unsigned long inner_bottom_right = raised ? colours_.shadow : colours_.face;
        // Ends one pixel short of the right edge, leaving the corner to the bottom and right
        // colour. For the usual field, right is 10 + 275 - 1 = 284, so this line runs from 10 to
        // 283. The inner ring does the same one pixel further in.
        line(outer_top_left, b.x, b.y, right - 1, b.y);
        line(outer_top_left, b.x, b.y, b.x, bottom - 1);
        line(outer_bottom_right, b.x, bottom, right, bottom);
        line(outer_bottom_right, right, b.y, right, bottom);
        line(inner_top_left, b.x + 1, b.y + 1, right - 2, b.y + 1);
        line(inner_top_left, b.x + 1, b.y + 1, b.x + 1, bottom - 2);
        line(inner_bottom_right, b.x + 1, bottom - 1, right - 1, bottom - 1);
        line(inner_bottom_right, right - 1, b.y + 1, right - 1, bottom - 1);
    }

    void fill(unsigned long pixel, const layout_box& b) {
        x_.XSetForeground(display_, gc_, pixel);
        x_.XFillRectangle(display_, window_, gc_, b.x, b.y, static_cast<unsigned>(b.width),
                          static_cast<unsigned>(b.height));
    }

    int text_width(std::string_view text) const {
        return x_.XTextWidth(font_, text.data(), static_cast<int>(text.size()));
    }

    // Text clipped to a box, its baseline centred vertically.
    void text_in(const layout_box& clip, int x, std::string_view text) {
        XRectangle area{static_cast<short>(clip.x), static_cast<short>(clip.y), static_cast<unsigned short>(clip.width),
                        static_cast<unsigned short>(clip.height)};
        // With the clip origin at 0, 0 the rectangle is in window coordinates, like all other
        // drawing here.
        x_.XSetClipRectangles(display_, gc_, 0, 0, &area, 1, Unsorted);
        const int baseline = centred_baseline(clip, font_->ascent, font_->descent);
        x_.XSetForeground(display_, gc_, colours_.text);
        x_.XDrawString(display_, window_, gc_, x, baseline, text.data(), static_cast<int>(text.size()));
        // The clip belongs to the shared graphics context: left in place, it would cut off the
        // lines and fills drawn next.
        x_.XSetClipMask(display_, gc_, None);
    }

    // Repaints the whole content from the current state, background before text in each part, so
    // it can be called after any change without knowing what changed.
    void draw() {
        // The background is cleared once for all lines, not line by line: each line's box keeps
        // the full one-line height of 22, so with a line height of 13 the boxes overlap, and
        // clearing each would erase part of the line above.
        fill(colours_.face, layout_.message);
        for (size_t i = 0; i < message_lines_.size(); ++i) {
            text_in(message_line(layout_, static_cast<int>(i), line_height_), layout_.message.x, message_lines_[i]);
        }

        // The field keeps its end, where the caret is, in view.
        bevel(layout_.field, false);
        const layout_box& field = layout_.field;
        const layout_box inside{field.x + 2, field.y + 2, field.width - 4, field.height - 4};
        fill(colours_.field, inside);
        const int room = inside.width - 2 * field_padding;
        const int width = text_width(text_);
        // Text that fits starts at the left; longer text is shifted left by its excess. In the
        // usual field inside.x is 12 and room is 271 - 6 = 265, so text 300 pixels wide starts at
        // 12 + 3 - 35 = -20 and the caret stands at 280, three pixels before the inner edge at
        // 283. The clip in text_in hides the part that runs out on the left.
        const int text_x = inside.x + field_padding + (width > room ? room - width : 0);
        text_in(inside, text_x, text_);
        const int caret_x = text_x + width;
        line(colours_.text, caret_x, inside.y + 2, caret_x, inside.y + inside.height - 3);

        // The default button: a dark frame around the bevel.
        const layout_box frame = layout_.ok_button;
        fill(colours_.text, frame);
        const layout_box face{frame.x + 1, frame.y + 1, frame.width - 2, frame.height - 2};
        fill(colours_.face, face);
        if (button_pressed_) {
            line(colours_.shadow, face.x, face.y, face.x + face.width - 1, face.y);
            line(colours_.shadow, face.x, face.y, face.x, face.y + face.height - 1);
        } else {
            bevel(face, true);
        }
        // The pressed label moves one pixel to the right only; its baseline stays where it is.
        const int shift = button_pressed_ ? 1 : 0;
        const std::string_view label = "OK";
        text_in(face, face.x + (face.width - text_width(label)) / 2 + shift, label);
        x_.XFlush(display_);
    }

    // A reference into the loaded_xlib of ask_on_x_display, which therefore has to outlive this
    // object.
    const xlib& x_;
    Display* display_;
    Window root_ = None;
    Window window_ = None;
    Colormap colormap_ = None;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    palette colours_{};
    // Pixels to hand back to the colormap, at most the three greys.
    std::vector<unsigned long> allocated_;
    Atom wm_protocols_ = None;
    Atom wm_delete_window_ = None;
    // The usual layout until create() replaces it with the fitted one; drawing and hit tests both
    // use this copy.
    dialog_layout layout_ = layout;
    int line_height_ = 0;
    std::string utf8_title_;
    std::vector<std::string> message_lines_;
    // What has been typed so far, in Latin-1. Editing happens at the end only, so no caret
    // position is stored.
    std::string text_;
    std::string answer_;
    bool button_pressed_ = false;
    bool destroyed_ = false;
    bool finished_ = false;
};

}  // namespace

// nullopt lets the caller go on to the terminal, whereas "" ends the question as cancelled. The
// library is declared first so that it is destroyed last, after every call made through x.
std::optional<std::string> ask_on_x_display(const char* title, const char* message) {
    const loaded_xlib library;
    if (!library.complete()) {
        return std::nullopt;
    }
    const xlib& x = library.api();
    Display* const display = x.XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    // Process-wide in Xlib: ours only while the question is open.
    const XErrorHandler previous_handler = x.XSetErrorHandler(ignore_x_error);
    // Without the exit handler (libX11 before 1.7) a lost connection still
    // ends the host, as Xlib's default does.
    const bool survives_lost_connection = x.XSetIOErrorExitHandler != nullptr;
    connection_guard guard;
    if (survives_lost_connection) {
        question_display = display;
        host_io_error_handler = x.XSetIOErrorHandler(quiet_io_error);
        x.XSetIOErrorExitHandler(display, connection_lost, &guard);
    }
    std::optional<std::string> answer;
    volatile bool lost = false;
    {
        // Constructed before setjmp, so the jump back lands while the window object is alive and
        // its destructor runs at the end of this block, before XCloseDisplay.
        question_window window(x, display);
        if (setjmp(guard.back) == 0) {
            // When create() fails, answer stays empty and nothing is journalled here, since the
            // question can still be asked elsewhere.
            if (window.create(title, message)) {
                journal_asked(journal::question_place::window, message);
                answer = window.run();
            }
        } else {
            lost = true;
        }
    }
    // Closed while our handlers are still installed: XCloseDisplay waits for outstanding requests,
    // and late errors from them would otherwise reach the host's handler.
    x.XCloseDisplay(display);
    if (survives_lost_connection) {
        x.XSetIOErrorHandler(host_io_error_handler);
        question_display = nullptr;
        host_io_error_handler = nullptr;
    }
    x.XSetErrorHandler(previous_handler);
    if (lost) {
        journal_not_asked(journal::question_end::display_lost);
        // An empty string rather than nullopt: a lost display counts as a cancel, so the user is
        // not asked again on the terminal.
        return std::string();
    }
    if (answer) journal_answer(*answer);
    return answer;
}

}  // namespace vardelo::port_choice
