/*
 * Redraws a block of lines over the one before it and shapes text to fit the screen. Both draw
 * methods leave the cursor on the row below the block and remember its height in lines_drawn_,
 * which the next draw uses to climb back. That only works if no line wraps, so lines are meant to
 * pass through fitted_line first. Widths are counted in code points.
 */
#include "screen/live_screen.h"

#include <algorithm>
#include <vector>

#include "screen/text_encoding.h"

namespace vardelo_host {

void ansi_screen::begin() { out_("\x1b[?25l"); }

void ansi_screen::draw(std::span<const std::string> lines) {
    std::string frame;
    // Skipped for the first frame, also because terminals take a count of 0 as 1 and would move up
    // into earlier output.
    if (lines_drawn_ > 0) {
        // Back to the start of the block drawn last time.
        frame += "\x1b[" + std::to_string(lines_drawn_) + "A\r";
    }
    // Each row is erased before it is written, so a shorter line leaves no remains. The frame goes
    // out in one call, which keeps half-drawn tables from showing.
    for (const auto& line : lines) frame += "\x1b[2K" + line + "\n";
    lines_drawn_ = lines.size();
    out_(frame);
}

void ansi_screen::end() { out_("\x1b[?25h"); }

std::size_t console_screen::columns() { return static_cast<std::size_t>(std::max(0, buffer_.columns())); }

void console_screen::draw(std::span<const std::string> lines) {
    if (lines_drawn_ > 0) {
        const console_cursor now = buffer_.cursor();
        // With the cursor on row 10 after a block of 4 lines, drawing restarts at row 6. The
        // result is held at 0, since a row above the buffer does not exist.
        buffer_.set_cursor({0, std::max(0, now.row - static_cast<int>(lines_drawn_))});
    }
    for (const auto& line : lines) {
        buffer_.write(line);
        // Clearing after the text rather than before it avoids a blank flash; it must come before
        // the "\n", which leaves the row.
        buffer_.clear_to_line_end();
        buffer_.write("\n");
    }
    lines_drawn_ = lines.size();
}

std::string fitted_line(std::string_view line, std::size_t columns) {
    if (columns == 0) return std::string(line);
    // The last column stays free: a character there makes some terminals wrap.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    if (utf8_length(line) <= room) return std::string(line);
    // For 80 columns, room is 79: 78 characters are kept and "…" is the 79th.
    return std::string(utf8_prefix(line, room - 1)) + "…";
}

std::vector<std::string> wrapped_lines(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    // With a width of 0 the cutting loop below would take nothing from the word and never end.
    if (width == 0) width = 1;
    std::string current;
    std::size_t current_length = 0;
    while (!text.empty()) {
        const auto space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (word.empty()) continue;
        std::size_t word_length = utf8_length(word);
        // The 1 is the space before the word. At width 10, "one two three four" gives "one two"
        // (7, and "three" would make 13) and "three four" (exactly 10).
        if (current_length > 0 && current_length + 1 + word_length > width) {
            lines.push_back(std::move(current));
            current.clear();
            current_length = 0;
        }
        // At width 10 a word of 25 characters gives two full lines; the last 5 characters start a
        // new line that the next word may join.
        while (word_length > width) {  // a word wider than the line: cut it
            if (current_length > 0) {
                lines.push_back(std::move(current));
                current.clear();
                current_length = 0;
            }
            const auto head = utf8_prefix(word, width);
            lines.emplace_back(head);
            word.remove_prefix(head.size());
            word_length -= width;
        }
        if (word.empty()) continue;
        if (current_length > 0) {
            current += ' ';
            ++current_length;
        }
        current += word;
        current_length += word_length;
    }
    if (current_length > 0) lines.push_back(std::move(current));
    return lines;
}

}  // namespace vardelo_host
