// Where the live table is drawn: a block of lines that each frame replaces
// in place. Two ways to do it: ANSI cursor movements (POSIX terminals), and
// the Windows console's own cursor calls, reached through console_buffer so
// that the logic is tested without a console.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo_host {

using text_sink = std::function<void(std::string_view)>;

class live_screen {
  public:
    virtual ~live_screen() = default;
    // Width in columns, 0 when unknown; asked at every frame (a window may be resized).
    virtual std::size_t columns() = 0;
    virtual void begin() = 0;  // hides the cursor
    // Replaces the lines of the previous frame, which had no more lines than
    // this one; each line already fits in columns() - 1 characters, so that
    // the terminal never wraps it.
    virtual void draw(std::span<const std::string> lines) = 0;
    virtual void end() = 0;  // shows the cursor again
};

class ansi_screen final : public live_screen {
  public:
    ansi_screen(text_sink out, std::function<std::size_t()> columns)
        : out_(std::move(out)), columns_(std::move(columns)) {}
    std::size_t columns() override { return columns_(); }
    void begin() override;
    void draw(std::span<const std::string> lines) override;
    void end() override;

  private:
    text_sink out_;
    std::function<std::size_t()> columns_;
    std::size_t lines_drawn_ = 0;
};

struct console_cursor {
    int column = 0;
    int row = 0;
};

// The few calls of a Windows console screen buffer the table needs.
class console_buffer {
  public:
    virtual ~console_buffer() = default;
    virtual int columns() = 0;  // width of the buffer: where lines wrap
    virtual console_cursor cursor() = 0;
    virtual void set_cursor(console_cursor position) = 0;
    virtual void write(std::string_view utf8) = 0;  // at the cursor, which moves on; "\n" starts the next row
    virtual void clear_to_line_end() = 0;           // blanks from the cursor to the end of its row; cursor stays
    virtual void show_cursor(bool shown) = 0;
};

// Goes back up as many rows as the previous frame took, from where the
// cursor is now: right also when the buffer scrolled meanwhile.
class console_screen final : public live_screen {
  public:
    explicit console_screen(console_buffer& buffer) : buffer_(buffer) {}
    std::size_t columns() override;
    void begin() override { buffer_.show_cursor(false); }
    void draw(std::span<const std::string> lines) override;
    void end() override { buffer_.show_cursor(true); }

  private:
    console_buffer& buffer_;
    std::size_t lines_drawn_ = 0;
};

// line cut to fit in columns - 1 characters, ending in "…" when cut;
// unchanged when columns is 0 (unknown).
std::string fitted_line(std::string_view line, std::size_t columns);

// text broken at spaces into lines of at most width characters; a word
// longer than a line is cut.
std::vector<std::string> wrapped_lines(std::string_view text, std::size_t width);

}  // namespace vardelo_host
