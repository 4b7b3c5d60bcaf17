/*
 * Talks to the console in UTF-16 and to pipes and files in Windows-1252, while the rest of the
 * tool sees UTF-8. Each read or write first asks GetConsoleMode which of the two a handle is. The
 * live table goes through windows_console_buffer, which console_screen drives. Ctrl-C reaches
 * on_console_event, which sets interrupt_seen and signals wake_event to end the wait of the
 * current interrupt_watch; both are globals, so only one watch may exist at a time.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "screen/console.h"
#include "screen/text_encoding.h"
#include "screen/windows_text.h"

namespace vardelo_host {
namespace {

// Atomic because Windows runs the control handler on a thread of its own while wait_for reads the
// flag.
std::atomic<bool> interrupt_seen{false};
HANDLE wake_event = nullptr;

// FALSE passes the other events, such as closing the window, on to the next handler, by default
// the one that ends the process. The flag is set before the event, so that a woken wait_for sees
// it.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupt_seen = true;
    if (wake_event != nullptr) ::SetEvent(wake_event);
    return TRUE;
}

void write_to(DWORD which, std::string_view utf8) {
    // A process without a standard output gets a null handle here; the text is then dropped.
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so its result serves as the test and the
    // mode itself is not used.
    if (::GetConsoleMode(handle, &mode)) {
        // A console shows every character through the wide call, whatever its code page.
        const std::wstring wide = wide_text(utf8);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Pipes and files get the driver's own code page, Windows-1252.
    const std::string bytes = utf8_to_windows1252(utf8);
    std::string_view left = bytes;
    while (!left.empty()) {
        DWORD written = 0;
        // A pipe may take only part of the bytes. A write that succeeds with none written also
        // ends the loop, which would otherwise never finish.
        if (!::WriteFile(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) || written == 0)
            return;
        left.remove_prefix(written);
    }
}

}  // namespace

void write_stdout(std::string_view utf8) { write_to(STD_OUTPUT_HANDLE, utf8); }

void write_stderr(std::string_view utf8) { write_to(STD_ERROR_HANDLE, utf8); }

std::string argument_text(const char* argument) {
    // With -1 as the length the count includes the closing null: "abc" gives 4. So 1 means an
    // empty argument and 0 a failure, and both return an empty string.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, argument, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, argument, -1, wide.data(), length);
    // Drops the null that the second call wrote too: 4 characters become 3.
    wide.resize(static_cast<std::size_t>(length - 1));
    return utf8_text(wide);
}

bool can_answer() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Both branches collect the raw line first and convert it once at the end. ended tells an empty
// line, which gives "", from the end of the input, which gives nullopt; a last line without a line
// end is still returned.
std::optional<std::string> read_input_line() {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    bool ended = false;
    if (can_answer()) {
        // The console's line editing gives the whole line, CR LF at its end.
        std::wstring wide;
        for (wchar_t typed = 0; !ended;) {
            DWORD count = 0;
            if (!::ReadConsoleW(in, &typed, 1, &count, nullptr) || count == 0) break;
            if (typed == L'\n')
                ended = true;
            else
                wide += typed;
        }
        // Converted as a whole because a character beyond U+FFFF arrives as two separate reads,
        // and neither half can be converted alone.
        line = utf8_text(wide);
    } else {
        // A pipe or a file: the system's code page, Windows-1252.
        std::string bytes;
        for (char byte = 0; !ended;) {
            DWORD count = 0;
            if (!::ReadFile(in, &byte, 1, &count, nullptr) || count == 0) break;
            if (byte == '\n')
                ended = true;
            else
                bytes += byte;
        }
        line = windows1252_to_utf8(bytes);
    }
    if (!ended && line.empty()) return std::nullopt;
    // Only the LF ended the loops above, so the CR of a CR LF pair is still there.
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

namespace {

// The console's own cursor calls work on every Windows console (and on
// Wine's), where ANSI movements need a virtual-terminal mode that older
// consoles lack.
class windows_console_buffer final : public console_buffer {
  public:
    explicit windows_console_buffer(HANDLE out) : out_(out) {}
    int columns() override { return info().dwSize.X; }
    console_cursor cursor() override {
        const COORD position = info().dwCursorPosition;
        return {position.X, position.Y};
    }
    void set_cursor(console_cursor position) override {
        ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(position.column), static_cast<SHORT>(position.row)});
    }
    void write(std::string_view utf8) override {
        const std::wstring wide = wide_text(utf8);
        DWORD written = 0;
        ::WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    void clear_to_line_end() override {
        // In a row 80 wide with the cursor at column 30, 50 cells are blanked. The fill calls
        // leave the cursor where it is, and filling the attributes as well removes colours left
        // from the earlier text.
        const CONSOLE_SCREEN_BUFFER_INFO now = info();
        const DWORD count = static_cast<DWORD>(std::max(0, now.dwSize.X - now.dwCursorPosition.X));
        DWORD done = 0;
        ::FillConsoleOutputCharacterW(out_, L' ', count, now.dwCursorPosition, &done);
        ::FillConsoleOutputAttribute(out_, now.wAttributes, count, now.dwCursorPosition, &done);
    }
    void show_cursor(bool shown) override {
        // The present settings are read first, because SetConsoleCursorInfo also sets the cursor's
        // size, which must stay as it was.
        CONSOLE_CURSOR_INFO cursor{};
        if (!::GetConsoleCursorInfo(out_, &cursor)) return;
        cursor.bVisible = shown ? TRUE : FALSE;
        ::SetConsoleCursorInfo(out_, &cursor);
    }

  private:
    // Asked anew on each call, since the window can be resized and the cursor moves. If the call
    // fails the zeros remain: columns() then gives 0, the value for an unknown width.
    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO now{};
        ::GetConsoleScreenBufferInfo(out_, &now);
        return now;
    }
    // Borrowed from GetStdHandle, so it is not closed here.
    HANDLE out_;
};

class windows_console_screen final : public live_screen {
  public:
    explicit windows_console_screen(HANDLE out) : buffer_(out), screen_(buffer_) {}
    std::size_t columns() override { return screen_.columns(); }
    void begin() override { screen_.begin(); }
    void draw(std::span<const std::string> lines) override { screen_.draw(lines); }
    void end() override { screen_.end(); }

  private:
    // Must stay declared before screen_, which keeps a reference to it: members are built in this
    // order and destroyed in reverse. A copy of the whole object would still refer to the first
    // one's buffer.
    windows_console_buffer buffer_;
    console_screen screen_;
};

bool is_console(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::unique_ptr<live_screen> open_live_screen() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // A pipe or a file has no screen buffer: plain lines then.
    if (!is_console(STD_OUTPUT_HANDLE) || !::GetConsoleScreenBufferInfo(out, &info)) return nullptr;
    return std::make_unique<windows_console_screen>(out);
}

bool console_closes_with_tool() {
    // A console made for the tool (a double-click) holds it alone; one opened
    // by cmd.exe or PowerShell holds them too.
    DWORD processes[2];
    // The call returns the number of all attached processes even when the array is too small, so
    // two places are enough to tell one from more. 0 means failure and gives false. The input must
    // be a console too, or Enter could not be waited for.
    return ::GetConsoleProcessList(processes, 2) == 1 && is_console(STD_INPUT_HANDLE);
}

bool can_be_watched() { return true; }

void wait_for_enter(std::string_view prompt) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed during the readings do not count; the prompt comes after.
    ::FlushConsoleInputBuffer(in);
    write_stdout(prompt);
    wchar_t typed[64];
    DWORD count = 0;
    // A line longer than 64 characters takes several reads, so each piece is searched for the line
    // end. A failed or empty read ends the wait as well.
    while (::ReadConsoleW(in, typed, 64, &count, nullptr) && count > 0) {
        for (DWORD i = 0; i < count; ++i) {
            if (typed[i] == L'\r' || typed[i] == L'\n') return;
        }
    }
}

interrupt_watch::interrupt_watch() {
    interrupt_seen = false;
    // Manual reset: once signalled it stays so, and it starts unsignalled. It is made before the
    // handler is registered, so that the first Ctrl-C already finds it.
    wake_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The handler is removed before the event is closed, the reverse of the constructor's order.
interrupt_watch::~interrupt_watch() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    if (wake_event != nullptr) ::CloseHandle(wake_event);
    wake_event = nullptr;
}

bool interrupt_watch::wait_for(std::chrono::milliseconds duration) {
    if (interrupt_seen) return false;
    if (wake_event == nullptr) {
        ::Sleep(static_cast<DWORD>(duration.count()));
    } else {
        ::WaitForSingleObject(wake_event, static_cast<DWORD>(duration.count()));
    }
    // The flag decides, not the result of the wait, so an interrupt that comes just as the time
    // runs out still counts.
    return !interrupt_seen;
}

bool interrupt_watch::interrupted() const { return interrupt_seen; }

}  // namespace vardelo_host
