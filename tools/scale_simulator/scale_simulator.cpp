// scale_simulator: plays the scale's program (Arduino board with a load cell)
// on a pseudo-terminal, so that the library, its tests and its demo can talk
// to a scale without hardware. See usage_text for the options and the
// control commands. What the scale does is in scale_behaviour; this file
// owns the terminal, the clock, the log file, the signals and the options.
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
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "scale_behaviour.h"

namespace {

using scale_sim::scale;

constexpr const char* usage_text =
    "usage: scale_simulator [OPTION]...\n"
    "Plays the scale on a new pseudo-terminal and prints the terminal's path as\n"
    "the first line of standard output. The scale answers the single bytes A, B\n"
    "and C with the mass of that channel, e.g. \"A:12.35 g\" followed by CR LF.\n"
    "\n"
    "Options:\n"
    "  --link PATH        also make PATH a symbolic link to the terminal\n"
    "                     (removed at exit)\n"
    "  --device PATH      answer on this existing terminal instead of a new one\n"
    "  --mass CH=GRAMS    mass of channel A, B or C (defaults A=12.35 B=250.00 C=0.50)\n"
    "  --reply CH=TEXT    answer channel CH with TEXT exactly (escapes \\r \\n \\t\n"
    "                     \\\\ \\xHH) instead of the formatted mass\n"
    "  --mode MODE        behaviour at start (default normal)\n"
    "  --log FILE         write one line per received byte and per event to FILE\n"
    "  --help             show this text\n"
    "\n"
    "Modes:\n"
    "  normal             answer at once\n"
    "  silent             never answer\n"
    "  late:MS            answer MS milliseconds after the command\n"
    "  single-digit       answer \"7\" CR LF\n"
    "  noise              surround the mass with letters, blanks and bytes from 0x80\n"
    "  endless            on a command, send digits without end until the mode changes\n"
    "  tail:MS[:K]        send the first K bytes of the answer (default half) now and\n"
    "                     the rest MS milliseconds later\n"
    "  vanish             close the terminal and exit at once\n"
    "  vanish:N           answer N commands, then close the terminal and exit once\n"
    "                     the last answer has been read (or 2 s have passed)\n"
    "\n"
    "Control commands, one per line on standard input (standard input may also be\n"
    "closed or empty); each is acknowledged in the log with \"control LINE: ok\":\n"
    "  mass CH GRAMS      reply CH TEXT      reply CH (back to the formatted mass)\n"
    "  mode MODE          send TEXT (unasked bytes, escapes as above)\n"
    "  count (logs the number of commands so far)      vanish      quit\n"
    "\n"
    "Ends on quit, SIGTERM or SIGINT with status 0; 2 for a usage error, 1 when\n"
    "the terminal cannot be made.\n"
    "\n"
    "Log lines, each \"MS ms \" (milliseconds since start) and then:\n"
    "  start PATH\n"
    "  rx 0xHH \"C\" ACTION   one per received byte; ACTION is \"#N reply TEXT\",\n"
    "                       \"#N silent\", \"#N late MS ms TEXT\", \"#N tail HEAD then\n"
    "                       MS ms REST\", \"#N endless\", \"#N reply TEXT then vanish\",\n"
    "                       \"#N vanish\" or \"ignored\" (N counts the commands)\n"
    "  tx TEXT              delayed bytes as they go out\n"
    "  endless stopped after N bytes\n"
    "  control LINE: ok     or \"control LINE: error: WHY\"\n"
    "  commands N           the answer to count\n"
    "  vanish, signal TERM, signal INT\n"
    "Texts are quoted, with \\r \\n \\t \\\\ \\\" and \\xHH for other bytes.\n";

using clock_type = std::chrono::steady_clock;
const clock_type::time_point start_time = clock_type::now();

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start_time).count();
}

// ---- the log file ---------------------------------------------------------

int log_fd = -1;

// Writes the scale's pending log lines. One write per line, so that a reader
// never sees half of one; the file is not buffered, so a test sees each line
// as soon as it happened.
void write_log(scale& s) {
    for (const scale_sim::log_entry& entry : s.log) {
        if (log_fd < 0) break;
        const std::string line = scale_sim::log_line_text(entry);
        [[maybe_unused]] const ssize_t ignored = ::write(log_fd, line.data(), line.size());
    }
    s.log.clear();
}

void log_now(scale& s, std::string text) {
    scale_sim::note(s, now_ms(), std::move(text));
    write_log(s);
}

// ---- the terminal ---------------------------------------------------------

struct terminal {
    int line_fd = -1;      // where the scale reads and writes: the pty master, or --device
    int held_slave = -1;   // our own hold on the pty slave, so that it never hangs up
    std::string path;      // what the library opens
    std::string link_path;
};

bool make_raw(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

bool open_terminal(terminal& t, const std::string& device_path) {
    if (!device_path.empty()) {
        t.line_fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (t.line_fd < 0) {
            std::fprintf(stderr, "scale_simulator: cannot open %s: %s\n", device_path.c_str(), std::strerror(errno));
            return false;
        }
        if (!make_raw(t.line_fd)) {
            std::fprintf(stderr, "scale_simulator: %s is not a terminal\n", device_path.c_str());
            return false;
        }
        t.path = device_path;
        return true;
    }
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "scale_simulator: openpty: %s\n", std::strerror(errno));
        return false;
    }
    // Raw from the start: no echo of the commands back to the scale, no
    // line editing, bytes pass unchanged in both directions.
    make_raw(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const char* name = ttyname(slave);
    if (name == nullptr) {
        std::fprintf(stderr, "scale_simulator: ttyname: %s\n", std::strerror(errno));
        return false;
    }
    t.line_fd = master;
    t.held_slave = slave;
    t.path = name;
    return true;
}

bool make_link(terminal& t, const std::string& link_path) {
    struct stat existing{};
    // A link left behind by an earlier run is replaced; anything else stays.
    if (lstat(link_path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode) || unlink(link_path.c_str()) != 0) {
            std::fprintf(stderr, "scale_simulator: %s exists and is not a link\n", link_path.c_str());
            return false;
        }
    }
    if (symlink(t.path.c_str(), link_path.c_str()) != 0) {
        std::fprintf(stderr, "scale_simulator: cannot link %s: %s\n", link_path.c_str(), std::strerror(errno));
        return false;
    }
    t.link_path = link_path;
    return true;
}

void close_terminal(terminal& t) {
    if (!t.link_path.empty()) {
        unlink(t.link_path.c_str());
        t.link_path.clear();
    }
    // Closing the master hangs up every opener of the slave: the device is gone.
    if (t.line_fd >= 0) ::close(t.line_fd);
    if (t.held_slave >= 0) ::close(t.held_slave);
    t.line_fd = t.held_slave = -1;
}

// Whether the other side has bytes it has not read yet.
bool unread_bytes(const terminal& t) {
    if (t.held_slave >= 0) {
        // Bytes written on the master reach the slave's queue a moment later,
        // from a kernel work queue; poll on the slave finishes that hand-over
        // first, where FIONREAD could still count 0.
        pollfd slave{t.held_slave, POLLIN, 0};
        return ::poll(&slave, 1, 0) > 0 && (slave.revents & POLLIN) != 0;
    }
    int count = 0;
    return ioctl(t.line_fd, TIOCOUTQ, &count) == 0 && count > 0;
}

// ---- signals --------------------------------------------------------------

int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

bool install_signals() {
    if (pipe(signal_pipe) != 0) return false;
    for (const int fd : signal_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Whoever reads our standard output may stop reading after the first line.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// ---- options --------------------------------------------------------------

struct options {
    std::string link_path;
    std::string device_path;
    std::string log_path;
    scale_sim::mode_setting mode;
};

bool parse_channel_value(const std::string& text, int& channel, std::string& value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    channel = scale_sim::channel_index(text.substr(0, equals));
    value = text.substr(equals + 1);
    return channel >= 0;
}

// Returns -1 to go on, or the exit status.
int parse_options(int argc, char** argv, options& o, scale& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "scale_simulator: %s needs a value (see --help)\n", option.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        int channel = -1;
        std::string text;
        if (option == "--link") {
            o.link_path = value;
        } else if (option == "--device") {
            o.device_path = value;
        } else if (option == "--log") {
            o.log_path = value;
        } else if (option == "--mode") {
            const auto mode = scale_sim::parse_mode(value);
            if (!mode) {
                std::fprintf(stderr, "scale_simulator: unknown mode %s (see --help)\n", value.c_str());
                return 2;
            }
            o.mode = *mode;
        } else if (option == "--mass" && parse_channel_value(value, channel, text) && scale_sim::parse_number(text)) {
            s.masses[channel] = *scale_sim::parse_number(text);
        } else if (option == "--reply" && parse_channel_value(value, channel, text)) {
            auto bytes = scale_sim::unescape(text);
            if (!bytes) {
                std::fprintf(stderr, "scale_simulator: bad escape in %s\n", value.c_str());
                return 2;
            }
            s.raw_replies[channel] = std::move(*bytes);
        } else {
            std::fprintf(stderr, "scale_simulator: bad option %s %s (see --help)\n", option.c_str(), value.c_str());
            return 2;
        }
    }
    return -1;
}

// ---- the loop -------------------------------------------------------------

void flush_output(scale& s, const terminal& t) {
    while (!s.output.empty()) {
        const ssize_t written = ::write(t.line_fd, s.output.data(), s.output.size());
        if (written > 0) {
            scale_sim::bytes_taken(s, static_cast<size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // no room now: the next POLLOUT goes on
        }
    }
}

void feed_endless(scale& s, const terminal& t) {
    // As fast as the terminal takes them: refill whenever the queue drained.
    while (s.endless_running && s.output.empty()) {
        scale_sim::refill_endless(s);
        flush_output(s, t);
    }
}

int run(scale& s, terminal& t) {
    bool stdin_open = true;
    std::string stdin_buffer;
    for (;;) {
        // Asked only when it matters: the other side's unread bytes.
        const bool all_read = !scale_sim::awaiting_last_read(s) || !unread_bytes(t);
        const bool vanish = scale_sim::vanish_due(s, now_ms(), all_read);
        write_log(s);
        if (vanish) return 0;

        pollfd fds[3] = {
            {signal_pipe[0], POLLIN, 0},
            {t.line_fd, static_cast<short>(POLLIN | (scale_sim::has_output(s) ? POLLOUT : 0)), 0},
            {stdin_open ? STDIN_FILENO : -1, POLLIN, 0},
        };
        if (::poll(fds, 3, scale_sim::wait_ms(s, now_ms())) < 0 && errno != EINTR) {
            std::perror("scale_simulator: poll");
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            unsigned char number = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(signal_pipe[0], &number, 1);
            log_now(s, std::string("signal ") + (number == SIGINT ? "INT" : "TERM"));
            return 0;
        }

        // Control lines before line bytes: a test that changes the mode and
        // then sends a command gets the new mode.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char buffer[512];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                stdin_buffer.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                stdin_open = false;  // no control channel: run until a signal
            }
            for (const std::string& line : scale_sim::take_control_lines(stdin_buffer)) {
                const scale_sim::control_outcome outcome = scale_sim::control(s, line, now_ms());
                write_log(s);
                if (outcome != scale_sim::control_outcome::carry_on) return 0;
            }
        }
        if (fds[1].revents & POLLIN) {
            unsigned char buffer[256];
            const ssize_t got = ::read(t.line_fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) scale_sim::receive_byte(s, buffer[i], now_ms());
            write_log(s);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (t.held_slave < 0) {
                // A given device hung up: there is nobody left to answer.
                log_now(s, "device hung up");
                return 0;
            }
        }

        scale_sim::release_due(s, now_ms());
        write_log(s);
        flush_output(s, t);
        feed_endless(s, t);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Started with a standard stream closed, the pty would take its number
    // and be taken for the control channel or the output.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
    scale s;
    options o;
    const int status = parse_options(argc, argv, o, s);
    if (status >= 0) return status;

    if (!o.log_path.empty()) {
        log_fd = ::open(o.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            std::fprintf(stderr, "scale_simulator: cannot write %s: %s\n", o.log_path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (!install_signals()) return 1;

    terminal t;
    if (!open_terminal(t, o.device_path)) return 1;
    if (!o.link_path.empty() && !make_link(t, o.link_path)) {
        close_terminal(t);
        return 1;
    }
    scale_sim::set_mode(s, o.mode, now_ms());
    log_now(s, "start " + t.path);
    std::printf("%s\n", t.path.c_str());
    std::fflush(stdout);

    const int result = run(s, t);
    close_terminal(t);
    return result;
}
