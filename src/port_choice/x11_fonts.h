// The fonts of the X11 question, in order of preference: it draws with the
// first one the server has, and its tests measure text with the same.
#pragma once

namespace vardelo::port_choice {

// Proportional first, like the Windows GUI font; "fixed" is on every server.
inline constexpr const char* x11_font_names[] = {
    "-*-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1",
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1",
    "fixed",
};

}  // namespace vardelo::port_choice
