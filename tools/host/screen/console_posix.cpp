/*
 * Moves text through the standard descriptors with plain system calls, and turns SIGINT and
 * SIGTERM into a flag for the life of an interrupt_watch. The handler sets interrupt_seen and
 * writes to wake_pipe; wait_for polls the other end and lets the flag decide its result. The flag,
 * the pipe and the saved signal actions are globals, so only one watch may exist at a time.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "screen/console.h"

namespace vardelo_host {
namespace {

// Cleared only when a watch is constructed: after one signal, each later wait of that watch ends
// at once.
volatile std::sig_atomic_t interrupt_seen = 0;
// The handler writes a byte here so that a poll waiting on the other end wakes.
int wake_pipe[2] = {-1, -1};
struct sigaction previous_interrupt_action {};
struct sigaction previous_terminate_action {};

// errno is put back because the signal may land between a failed call and the test of its errno,
// as in write_all. The flag is set before the byte is written, so a woken wait_for finds it set.
void on_interrupt(int) {
    const int saved_errno = errno;
    interrupt_seen = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

// write may take only part of the text, or be cut short by a signal; both go on with what is left.
// Another error drops the rest.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write_stdout(std::string_view utf8) { write_all(STDOUT_FILENO, utf8); }

void write_stderr(std::string_view utf8) { write_all(STDERR_FILENO, utf8); }

std::string argument_text(const char* argument) { return argument; }

bool can_answer() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_input_line() {
    std::string line;
    for (char c = 0;;) {
        // One byte at a time, so that nothing after the line end is taken away from the next call.
        const ssize_t count = ::read(STDIN_FILENO, &c, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // An unfinished last line still counts: "ab" without a line end gives "ab", and the
            // next call nullopt.
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::unique_ptr<live_screen> open_live_screen() {
    if (::isatty(STDOUT_FILENO) != 1) return nullptr;
    const char* term = ::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb") return nullptr;
    return std::make_unique<ansi_screen>(write_stdout, [] {
        struct winsize size {};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::size_t{0};
        return static_cast<std::size_t>(size.ws_col);
    });
}

// A terminal outlives the programs run in it.
bool console_closes_with_tool() { return false; }

bool can_be_watched() {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    ::close(terminal);
    return true;
}

void wait_for_enter(std::string_view) {}

interrupt_watch::interrupt_watch() {
    interrupt_seen = 0;
    // Non-blocking, so that the handler can never hang on a full pipe. Without a pipe, poll
    // watches nothing and just sleeps.
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call is cut short at once
    ::sigaction(SIGINT, &action, &previous_interrupt_action);
    ::sigaction(SIGTERM, &action, &previous_terminate_action);
}

// The old actions come back before the pipe is closed, so that on_interrupt cannot write to a
// closed descriptor.
interrupt_watch::~interrupt_watch() {
    ::sigaction(SIGINT, &previous_interrupt_action, nullptr);
    ::sigaction(SIGTERM, &previous_terminate_action, nullptr);
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// The time left is worked out anew on each turn: if some other signal cuts a 1100 ms wait at 400
// ms, the next poll gets 700 ms.
bool interrupt_watch::wait_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (interrupt_seen == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        struct pollfd wake {
            wake_pipe[0], POLLIN, 0
        };
        ::poll(&wake, wake_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
    return false;
}

bool interrupt_watch::interrupted() const { return interrupt_seen != 0; }

}  // namespace vardelo_host
