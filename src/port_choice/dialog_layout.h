// Where the port question's controls sit, in the window's own pixels: the
// Win32 window and the X11 window draw the same layout, and their tests
// check it from here.
#pragma once

#include <string_view>
#include <vector>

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

// The widest a message may be drawn on a screen screen_width pixels wide:
// the message box of the widest window.
constexpr int widest_message(int screen_width) { return widened_to_fit(screen_width, screen_width).message.width; }

// The layout for a message of line_count lines, the widest widest_line
// pixels wide: widened as for one line, then one line_height taller for each
// line after the first, the field and the OK button moved down with it.
constexpr dialog_layout fitted_to_lines(int widest_line, int line_count, int line_height, int screen_width) {
    dialog_layout fitted = widened_to_fit(widest_line, screen_width);
    const int growth = line_count > 1 ? (line_count - 1) * line_height : 0;
    fitted.outer_height += growth;
    fitted.client_height += growth;
    fitted.message.height += growth;
    fitted.field.y += growth;
    fitted.ok_button.y += growth;
    return fitted;
}

// Where line `index` of the message is drawn: a box as high as the one-line
// message, line_height lower for each line before it.
constexpr layout_box message_line(const dialog_layout& fitted, int index, int line_height) {
    return {fitted.message.x, fitted.message.y + index * line_height, fitted.message.width, layout.message.height};
}

// The baseline of text centred vertically in a box, for a font that rises
// ascent pixels above its baseline and descends descent pixels below.
constexpr int centred_baseline(const layout_box& box, int ascent, int descent) {
    return box.y + (box.height + ascent - descent) / 2;
}

// The message cut into lines no wider than max_width, as width_of measures
// text: before a "|", so that a port name stays whole, unless one name (or
// the text before the first "|") is wider than a line by itself; that one
// is cut where the line is full. Joined, the lines give back the message.
// At least one line; a line holds at least one character, however narrow
// max_width.
template <typename Width>
std::vector<std::string_view> wrapped_lines(std::string_view message, int max_width, Width&& width_of) {
    std::vector<std::string_view> lines;
    size_t line_start = 0;
    size_t placed = 0;  // the line holds message[line_start, placed)
    while (placed < message.size()) {
        size_t next = message.find('|', placed + 1);
        if (next == std::string_view::npos) next = message.size();
        if (width_of(message.substr(line_start, next - line_start)) <= max_width) {
            placed = next;
        } else if (placed > line_start) {
            // The name goes whole to the next line.
            lines.push_back(message.substr(line_start, placed - line_start));
            line_start = placed;
        } else {
            size_t cut = placed + 1;
            while (cut < next && width_of(message.substr(line_start, cut + 1 - line_start)) <= max_width) ++cut;
            lines.push_back(message.substr(line_start, cut - line_start));
            line_start = placed = cut;
        }
    }
    if (line_start < message.size() || lines.empty()) lines.push_back(message.substr(line_start));
    return lines;
}

}  // namespace vardelo::port_choice
