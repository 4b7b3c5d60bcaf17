/*
 * Opens a raw, non-blocking terminal for the board's side of the line and moves bytes and commands
 * through it. open_new_pty or open_device fills a terminal, make_link then needs its path, and
 * close_terminal undoes both. The signal handler and the main loop share one pipe, which
 * install_stop_signals must create before a stop signal can be seen. Commands gather in
 * control_input until their line is complete, and write_arrived sends just the bytes whose time
 * has come.
 */
#include "simulated_line.h"

#include "control_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace simulated_line {

namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Zero status_flags leaves the status flags alone; close-on-exec is set either way.
void set_flags(int fd, int status_flags) {
    if (status_flags != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int signal_pipe[2] = {-1, -1};

// A signal number fits one byte (SIGINT 2, SIGTERM 15), and write may be called from a handler.
// The pipe does not block, so a full one drops the byte instead of stalling the program.
void on_stop_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

bool make_raw(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

std::string open_new_pty(terminal& t, slave_hold hold) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return failure("openpty");
    // Raw before anyone opens it: no echo of the commands back to the board.
    make_raw(slave);
    set_flags(master, O_NONBLOCK);
    set_flags(slave, 0);
    const char* name = ttyname(slave);
    if (name == nullptr) {
        // The text is built before the closes below, which could change errno. Until this point t
        // is untouched, so a failure leaves it as it was.
        const std::string why = failure("ttyname");
        ::close(master);
        ::close(slave);
        return why;
    }
    t.line_fd = master;
    t.path = name;
    if (hold == slave_hold::keep) {
        t.held_slave = slave;
    } else {
        ::close(slave);
    }
    return "";
}

std::string open_device(terminal& t, const std::string& path) {
    // O_NONBLOCK also keeps open from waiting for a carrier, as CLOCAL is set later, in make_raw.
    // O_NOCTTY keeps the device from becoming our controlling terminal.
    t.line_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (t.line_fd < 0) return failure("cannot open " + path);
    // line_fd stays set after this failure, so close_terminal still closes it.
    if (!make_raw(t.line_fd)) return path + " is not a terminal";
    t.path = path;
    return "";
}

std::string make_link(terminal& t, const std::string& link_path) {
    struct stat existing {};
    // lstat looks at the link itself, so a link whose target is gone is found too.
    if (lstat(link_path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode) || unlink(link_path.c_str()) != 0)
            return link_path + " exists and is not a link";
    }
    if (symlink(t.path.c_str(), link_path.c_str()) != 0) return failure("cannot link " + link_path);
    // Recorded after success, so that close_terminal removes no link that was not made here.
    t.link_path = link_path;
    return "";
}

void close_terminal(terminal& t) {
    if (!t.link_path.empty()) {
        unlink(t.link_path.c_str());
        t.link_path.clear();
    }
    if (t.line_fd >= 0) ::close(t.line_fd);
    if (t.held_slave >= 0) ::close(t.held_slave);
    // With both at -1 and the link path empty, a second call does nothing.
    t.line_fd = t.held_slave = -1;
}

bool unread_bytes(const terminal& t) {
    if (t.held_slave >= 0) {
        // Bytes written on the master reach the slave's queue a moment later,
        // from a kernel work queue; poll on the slave finishes that hand-over
        // first, where FIONREAD could still count 0.
        pollfd slave{t.held_slave, POLLIN, 0};
        return ::poll(&slave, 1, 0) > 0 && (slave.revents & POLLIN) != 0;
    }
    // Without a slave of our own, the output still queued on line_fd decides; a failing ioctl
    // counts as nothing unread.
    int count = 0;
    return ioctl(t.line_fd, TIOCOUTQ, &count) == 0 && count > 0;
}

bool install_stop_signals() {
    // The pipe comes before the handlers, which write to it.
    if (pipe(signal_pipe) != 0) return false;
    for (const int fd : signal_pipe) set_flags(fd, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int stop_signal_fd() { return signal_pipe[0]; }

int take_stop_signal() {
    unsigned char number = 0;
    return ::read(signal_pipe[0], &number, 1) == 1 ? number : 0;
}

void keep_standard_streams_open() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number, normally fd itself. If the open for 0 failed, the
        // one for 1 may return 0, and dup2 then moves it to 1.
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

bool control_input_ready(const control_input& input) {
    // Ended input would poll as ready for ever and keep a main loop spinning.
    if (!input.open) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::vector<std::string> read_control_lines(control_input& input) {
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted read changes nothing; end of input or another error closes the channel.
    if (got > 0) {
        input.pending.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        input.open = false;
    }
    return control_lines::take_control_lines(input.pending);
}

long long monotonic_ns() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
}

write_outcome write_arrived(int fd, const line_pace::paced_line& line, long long now_ns) {
    write_outcome outcome;
    const std::size_t due = line_pace::arrived(line, now_ns);
    // A short write goes on from where it stopped. With 11 bytes due, a terminal that takes 4 and
    // then would block gives written 4 and refused false; one that takes none gives refused true.
    while (outcome.written < due) {
        const ssize_t written = ::write(fd, line.bytes.data() + outcome.written, due - outcome.written);
        if (written > 0) {
            outcome.written += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            outcome.refused = outcome.written == 0;
            break;
        }
    }
    return outcome;
}

}  // namespace simulated_line
