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

// The layout widened so that a message message_width pixels wide shows
// whole, the field with it and the OK button kept in the middle; never
// narrower than the usual layout, nor wider than the screen allows. The
// Windows dialog keeps its fixed geometry; the X11 window may grow.
constexpr dialog_layout widened_to_fit(int message_width, int screen_width) {
    const int margin = layout.message.x;
    const int widest = screen_width - 2 * margin;
    int growth = margin + message_width + margin - layout.client_width;
    if (growth > widest - layout.client_width) growth = widest - layout.client_width;
    if (growth < 0) growth = 0;
    dialog_layout wide = layout;
    wide.outer_width += growth;
    wide.client_width += growth;
    wide.message.width += growth;
    wide.field.width += growth;
    wide.ok_button.x += growth / 2;
    return wide;
}

}  // namespace vardelo::port_choice
