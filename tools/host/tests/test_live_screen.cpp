/*
 * Checks that successive frames of a live table replace one another, and that lines are cut and
 * wrapped to a width. One screen class draws into an in-memory grid that is read back as rows; the
 * other sends escape sequences to a string that is compared exactly. The tests call draw() several
 * times on one screen, because each frame depends on where the last one left the cursor. Cutting
 * and wrapping are free functions, tested from tables.
 */
#include <gtest/gtest.h>

#include "screen/live_screen.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// A console screen buffer as a grid of characters: writing wraps at the
// width, "\n" goes to the start of the next row, and the last row scrolls
// the grid up, as a Windows console does.
class fake_console final : public console_buffer {
  public:
    fake_console(int width, int height) : width_(width), rows_(static_cast<std::size_t>(height), blank()) {}

    int columns() override { return width_; }
    console_cursor cursor() override { return cursor_; }
    // The position is stored unchecked and later indexes rows_, so the row must lie inside the
    // grid and the column must not be negative.
    void set_cursor(console_cursor position) override { cursor_ = position; }
    void write(std::string_view utf8) override {
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            // A cell holds one whole character, so "…" fills one column although it is three bytes
            // long. The loop advances by the piece's size, so the piece must not be empty.
            const auto piece = utf8_prefix(utf8.substr(pos), 1);
            pos += piece.size();
            if (piece == "\n") {
                next_row();
                continue;
            }
            // The wrap waits for the next character: 40 characters in a 40-column grid leave the
            // column at 40 on the same row, and a "\n" then moves down one row, not two.
            if (cursor_.column >= width_) next_row();
            rows_[static_cast<std::size_t>(cursor_.row)][static_cast<std::size_t>(cursor_.column)] = std::string(piece);
            ++cursor_.column;
        }
    }
    void clear_to_line_end() override {
        for (int column = cursor_.column; column < width_; ++column) {
            rows_[static_cast<std::size_t>(cursor_.row)][static_cast<std::size_t>(column)] = " ";
        }
    }
    void show_cursor(bool shown) override { cursor_shown = shown; }

    // The grid's rows, trailing blanks removed.
    std::vector<std::string> text() const {
        std::vector<std::string> out;
        for (const auto& row : rows_) {
            std::string line;
            for (const auto& cell : row) line += cell;
            while (line.ends_with(' ')) line.pop_back();
            out.push_back(line);
        }
        return out;
    }

    bool cursor_shown = true;

  private:
    std::vector<std::string> blank() const { return std::vector<std::string>(static_cast<std::size_t>(width_), " "); }
    void next_row() {
        cursor_.column = 0;
        if (cursor_.row + 1 < static_cast<int>(rows_.size())) {
            ++cursor_.row;
            return;
        }
        // The text moves up while the cursor keeps its row number, so a row remembered before the
        // scroll now points one line too low.
        rows_.erase(rows_.begin());
        rows_.push_back(blank());
    }
    // Must stay declared before rows_: members are initialised in declaration order, and blank()
    // reads the width while rows_ is being built.
    int width_;
    std::vector<std::vector<std::string>> rows_;
    console_cursor cursor_;
};

TEST(LiveScreen, ConsoleFramesReplaceEachOtherInPlace) {
    fake_console console(40, 10);
    console.write("invite de commandes\n");
    console_screen screen(console);
    screen.begin();
    EXPECT_FALSE(console.cursor_shown);
    const std::vector<std::string> first = {"lecture 1", "> ead 0  12.35 g", "  ead 1  …"};
    const std::vector<std::string> second = {"lecture 2", "  ead 0  12.35 g", "> ead 1  250 g"};
    screen.draw(first);
    screen.draw(second);
    screen.end();
    EXPECT_TRUE(console.cursor_shown);
    const auto text = console.text();
    EXPECT_EQ(text[0], "invite de commandes");
    EXPECT_EQ(std::vector<std::string>(text.begin() + 1, text.begin() + 4), second)
        << "the second frame over the first, nothing of the first left";
    EXPECT_EQ(text[4], "");
    EXPECT_EQ(console.cursor().row, 4) << "the cursor ends below the table";
}

// The first frame pushes "ligne 1" and "ligne 2" out of the four rows and ends up on rows 1 and 2,
// with the cursor on row 3. The next frame must start at row 1, not at row 3 where the first one
// began.
TEST(LiveScreen, ConsoleFramesStayInPlaceWhenTheBufferScrolls) {
    fake_console console(30, 4);
    console.write("ligne 1\nligne 2\nligne 3\n");  // the cursor is on the last row
    console_screen screen(console);
    screen.draw(std::vector<std::string>{"a1", "b1"});
    screen.draw(std::vector<std::string>{"a2", "b2"});
    screen.draw(std::vector<std::string>{"a3", "b3"});
    EXPECT_EQ(console.text(), (std::vector<std::string>{"ligne 3", "a3", "b3", ""}))
        << "one table at the bottom, scrolled once";
}

TEST(LiveScreen, AnsiFramesGoBackUpTheLinesOfTheLastFrame) {
    std::string out;
    ansi_screen screen([&](std::string_view text) { out += text; }, [] { return std::size_t{80}; });
    screen.begin();
    screen.draw(std::vector<std::string>{"a", "b"});
    EXPECT_EQ(out, "\x1b[?25l\x1b[2Ka\n\x1b[2Kb\n");
    out.clear();
    screen.draw(std::vector<std::string>{"c", "d", "e"});
    // The climb is two lines, the height of the previous frame, not three, the height of the new
    // one. Each line is erased before its text is written.
    EXPECT_EQ(out, "\x1b[2A\r\x1b[2Kc\n\x1b[2Kd\n\x1b[2Ke\n");
    out.clear();
    screen.end();
    EXPECT_EQ(out, "\x1b[?25h");
    EXPECT_EQ(screen.columns(), 80u);
}

// A line is kept only if it is shorter than the width. Otherwise columns - 2 characters remain and
// "…" follows: with 10 columns, eight digits and the mark make nine.
TEST(LiveScreen, LinesAreCutToLeaveTheLastColumnFree) {
    const struct {
        const char* line;
        std::size_t columns;
        const char* fitted;
        const char* meaning;
    } cases[] = {
        {"0123456789", 11, "0123456789", "ten characters fit in eleven columns"},
        {"0123456789", 10, "01234567…", "one too many: cut, and the mark takes a column"},
        {"délai ▁▂▃", 8, "délai …", "characters are counted, not bytes"},
        {"0123456789", 0, "0123456789", "width unknown: unchanged"},
        {"", 5, "", "empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted_line(c.line, c.columns), c.fitted) << c.meaning;
        if (c.columns > 0) {
            EXPECT_LT(utf8_length(fitted_line(c.line, c.columns)), c.columns) << c.meaning;
        }
    }
}

// Unlike fitted_line, wrapping may use the full width. At width 12, "la balance" takes 10 and
// adding "n'a" would make 14, so a new line starts. Empty text gives no lines, not one empty line.
TEST(LiveScreen, TextIsWrappedAtSpaces) {
    const struct {
        const char* text;
        std::size_t width;
        std::vector<std::string> lines;
        const char* meaning;
    } cases[] = {
        {"la balance n'a rien répondu", 12, {"la balance", "n'a rien", "répondu"}, "words kept whole"},
        {"court", 20, {"court"}, "one line"},
        {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}, "a word wider than the line is cut"},
        {"a  b", 10, {"a b"}, "runs of spaces collapse"},
        {"", 10, {}, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapped_lines(c.text, c.width), c.lines) << c.meaning;
    }
}

}  // namespace
}  // namespace vardelo_host
