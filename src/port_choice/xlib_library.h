// libX11, opened at run time: the library neither links it nor needs it on
// a machine without X. Only the port question's window uses it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vardelo::port_choice {

// Every Xlib function the window uses; the headers give only their types.
#define VARDELO_XLIB_FUNCTIONS(X) \
    X(XOpenDisplay)               \
    X(XCloseDisplay)              \
    X(XSetErrorHandler)           \
    X(XSetIOErrorHandler)         \
    X(XDefaultScreen)             \
    X(XRootWindow)                \
    X(XDisplayWidth)              \
    X(XDisplayHeight)             \
    X(XDefaultColormap)           \
    X(XBlackPixel)                \
    X(XWhitePixel)                \
    X(XAllocColor)                \
    X(XFreeColors)                \
    X(XInternAtom)                \
    X(XGetWindowProperty)         \
    X(XChangeProperty)            \
    X(XCreateSimpleWindow)        \
    X(XDestroyWindow)             \
    X(XSelectInput)               \
    X(XStringListToTextProperty)  \
    X(XSetWMProperties)           \
    X(XSetWMProtocols)            \
    X(XSetTransientForHint)       \
    X(XAllocSizeHints)            \
    X(XAllocWMHints)              \
    X(XAllocClassHint)            \
    X(XFree)                      \
    X(XMapRaised)                 \
    X(XSetInputFocus)             \
    X(XNextEvent)                 \
    X(XLookupString)              \
    X(XLoadQueryFont)             \
    X(XFreeFont)                  \
    X(XTextWidth)                 \
    X(XCreateGC)                  \
    X(XFreeGC)                    \
    X(XSetForeground)             \
    X(XSetFont)                   \
    X(XSetClipRectangles)         \
    X(XSetClipMask)               \
    X(XFillRectangle)             \
    X(XDrawLine)                  \
    X(XDrawString)                \
    X(XFlush)

// Found when this libX11 has them (1.7 and later); nullptr otherwise.
#define VARDELO_XLIB_OPTIONAL_FUNCTIONS(X) X(XSetIOErrorExitHandler)

struct xlib {
#define VARDELO_DECLARE(name) decltype(&::name) name = nullptr;
    VARDELO_XLIB_FUNCTIONS(VARDELO_DECLARE)
    VARDELO_XLIB_OPTIONAL_FUNCTIONS(VARDELO_DECLARE)
#undef VARDELO_DECLARE
};

// libX11 for the time of one question. The soname with its version: the
// unversioned name exists only where the development files are installed.
class loaded_xlib {
  public:
    loaded_xlib();
    ~loaded_xlib();
    loaded_xlib(const loaded_xlib&) = delete;
    loaded_xlib& operator=(const loaded_xlib&) = delete;

    // Every function of the first list was found.
    bool complete() const { return complete_; }
    const xlib& api() const { return api_; }

  private:
    void* handle_;
    xlib api_;
    bool complete_ = false;
};

}  // namespace vardelo::port_choice
