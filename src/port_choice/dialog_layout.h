// Where the port question's controls sit, in the window's own pixels: the
// Win32 window and the X11 window draw the same layout, and their tests
// check it from here.
#pragma once

namespace vardelo::port_choice {

struct layout_box {
    int x, y, width, height;
    constexpr bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct dialog_layout {
    // The whole window with its caption and frame, centred on the screen.
    int outer_width;
    int outer_height;
    // The area inside the frame, for window systems that add the frame
    // themselves (300 x 130 less a Windows frame and caption).
    int client_width;
    int client_height;
    layout_box message;
    layout_box field;
    layout_box ok_button;
};

inline constexpr dialog_layout layout{
    .outer_width = 300,
    .outer_height = 130,
    .client_width = 294,
    .client_height = 101,
    .message = {10, 10, 280, 22},
    .field = {10, 32, 275, 21},
    .ok_button = {110, 67, 80, 25},
};

}  // namespace vardelo::port_choice
