// scale_simulator: plays the scale's program (Arduino board with a load cell)
// on a pseudo-terminal, so that the library, its tests and its demo can talk
// to a scale without hardware. See usage_text for the options and the
// control commands.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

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

// ---- text helpers ---------------------------------------------------------

// "\r\n" and the like turned into the bytes they stand for; false on a
// malformed escape.
bool unescape(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                // Exactly two hexadecimal digits follow.
                if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    return false;
                }
                bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

// The bytes as a quoted text that shows every byte: the log's notation.
std::string quoted(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\\': text += "\\\\"; break;
            case '"': text += "\\\""; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    text += hex;
                }
        }
    }
    return text + "\"";
}

std::optional<double> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // No setlocale anywhere: strtod reads "." as the decimal separator.
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<long> parse_count(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int channel_index(std::string_view name) {
    if (name.size() != 1) return -1;
    switch (name[0]) {
        case 'A': return 0;
        case 'B': return 1;
        case 'C': return 2;
        default: return -1;
    }
}

// ---- behaviour ------------------------------------------------------------

enum class mode_kind { normal, silent, late, single_digit, noise, endless, tail, vanish };

struct mode_setting {
    mode_kind kind = mode_kind::normal;
    long delay_ms = 0;        // late, tail
    long split = -1;          // tail: bytes sent at once, -1 for half
    long answers_left = 0;    // vanish: commands still answered before vanishing
};

std::optional<mode_setting> parse_mode(std::string_view text) {
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    const bool has_argument = colon != std::string_view::npos;
    mode_setting mode;
    if (name == "normal" && !has_argument) return mode;
    if (name == "silent" && !has_argument) return mode.kind = mode_kind::silent, mode;
    if (name == "single-digit" && !has_argument) return mode.kind = mode_kind::single_digit, mode;
    if (name == "noise" && !has_argument) return mode.kind = mode_kind::noise, mode;
    if (name == "endless" && !has_argument) return mode.kind = mode_kind::endless, mode;
    if (name == "late" && has_argument) {
        const auto delay = parse_count(rest);
        if (!delay) return std::nullopt;
        mode.kind = mode_kind::late;
        mode.delay_ms = *delay;
        return mode;
    }
    if (name == "tail" && has_argument) {
        const size_t second = rest.find(':');
        const auto delay = parse_count(rest.substr(0, second));
        if (!delay) return std::nullopt;
        mode.kind = mode_kind::tail;
        mode.delay_ms = *delay;
        if (second != std::string_view::npos) {
            const auto split = parse_count(rest.substr(second + 1));
            if (!split) return std::nullopt;
            mode.split = *split;
        }
        return mode;
    }
    if (name == "vanish") {
        mode.kind = mode_kind::vanish;
        if (!has_argument) return mode;
        const auto answers = parse_count(rest);
        if (!answers) return std::nullopt;
        mode.answers_left = *answers;
        return mode;
    }
    return std::nullopt;
}

struct scheduled_bytes {
    long long due_ms;
    std::string bytes;
};

struct scale {
    double masses[3] = {12.35, 250.00, 0.50};
    std::optional<std::string> raw_replies[3];
    mode_setting mode;
    long commands = 0;

    bool endless_running = false;
    long long endless_sent = 0;
    bool vanish_now = false;            // plain "vanish": at once
    bool vanish_requested = false;      // vanish:N done: once the last answer is read
    long long vanish_deadline_ms = 0;

    std::string output;                  // bytes waiting for room in the pty
    std::deque<scheduled_bytes> scheduled;

    int log_fd = -1;
};

void log_line(const scale& s, const std::string& text, long long time_ms = now_ms()) {
    if (s.log_fd < 0) return;
    const std::string line = std::to_string(time_ms) + " ms " + text + "\n";
    // One write per line, so that a reader never sees half of one; the file
    // is not buffered, so a test sees each line as soon as it happened.
    [[maybe_unused]] const ssize_t ignored = ::write(s.log_fd, line.data(), line.size());
}

std::string formatted_mass(double grams) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", grams);
    return text;
}

std::string reply_for(const scale& s, int channel) {
    const char letter = static_cast<char>('A' + channel);
    switch (s.mode.kind) {
        case mode_kind::single_digit: return "7\r\n";
        case mode_kind::noise:
            return std::string("\x80\xE9") + letter + ": " + formatted_mass(s.masses[channel]) + " g\xFF\r\n";
        default:
            if (s.raw_replies[channel]) return *s.raw_replies[channel];
            return std::string(1, letter) + ":" + formatted_mass(s.masses[channel]) + " g\r\n";
    }
}

void schedule(scale& s, long long due_ms, std::string bytes) {
    auto at = s.scheduled.begin();
    while (at != s.scheduled.end() && at->due_ms <= due_ms) ++at;
    s.scheduled.insert(at, scheduled_bytes{due_ms, std::move(bytes)});
}

void set_mode(scale& s, const mode_setting& mode) {
    if (s.endless_running) {
        // The stream ends where the terminal last took bytes: nothing of it
        // follows the log line.
        s.output.clear();
        log_line(s, "endless stopped after " + std::to_string(s.endless_sent) + " bytes");
        s.endless_running = false;
    }
    s.mode = mode;
    s.vanish_now = mode.kind == mode_kind::vanish && mode.answers_left == 0;
    s.vanish_requested = false;
    s.vanish_deadline_ms = 0;
}

// What the scale's program does with one byte from the line.
void handle_byte(scale& s, unsigned char byte) {
    // One instant for the byte: the log shows it, delays count from it.
    const long long received_ms = now_ms();
    const auto log = [&](const std::string& text) { log_line(s, text, received_ms); };
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    const std::string prefix = std::string("rx ") + hex + " " + quoted(std::string(1, static_cast<char>(byte))) + " ";

    const int channel = byte >= 'A' && byte <= 'C' ? byte - 'A' : -1;
    if (channel < 0) {
        log(prefix + "ignored");
        return;
    }
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
    // "literal" + std::string at -O2.
    std::string number = "#";
    number += std::to_string(++s.commands);
    number += ' ';
    const std::string reply = reply_for(s, channel);
    switch (s.mode.kind) {
        case mode_kind::normal:
        case mode_kind::single_digit:
        case mode_kind::noise:
            s.output += reply;
            log(prefix + number + "reply " + quoted(reply));
            return;
        case mode_kind::silent:
            log(prefix + number + "silent");
            return;
        case mode_kind::late:
            schedule(s, received_ms + s.mode.delay_ms, reply);
            log(prefix + number + "late " + std::to_string(s.mode.delay_ms) + " ms " + quoted(reply));
            return;
        case mode_kind::tail: {
            const size_t split = s.mode.split < 0 ? reply.size() / 2
                                                   : std::min(reply.size(), static_cast<size_t>(s.mode.split));
            s.output += reply.substr(0, split);
            schedule(s, received_ms + s.mode.delay_ms, reply.substr(split));
            log(prefix + number + "tail " + quoted(reply.substr(0, split)) + " then " +
                std::to_string(s.mode.delay_ms) + " ms " + quoted(reply.substr(split)));
            return;
        }
        case mode_kind::endless:
            log(prefix + number + "endless");
            if (!s.endless_running) {
                s.endless_running = true;
                s.endless_sent = 0;
            }
            return;
        case mode_kind::vanish:
            if (s.vanish_requested) {
                log(prefix + number + "vanish");
                return;
            }
            s.output += reply;
            if (--s.mode.answers_left <= 0) {
                s.vanish_requested = true;
                log(prefix + number + "reply " + quoted(reply) + " then vanish");
            } else {
                log(prefix + number + "reply " + quoted(reply));
            }
            return;
    }
}

enum class control_outcome { carry_on, vanish, quit };

control_outcome handle_control(scale& s, const std::string& line) {
    const auto fail = [&](const char* why) {
        log_line(s, "control " + line + ": error: " + why);
        return control_outcome::carry_on;
    };
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);

    if (verb == "mass") {
        const size_t second = rest.find(' ');
        const int channel = channel_index(rest.substr(0, second));
        const auto grams = second == std::string::npos ? std::nullopt : parse_number(rest.substr(second + 1));
        if (channel < 0 || !grams) return fail("want: mass A|B|C GRAMS");
        s.masses[channel] = *grams;
    } else if (verb == "reply") {
        const size_t second = rest.find(' ');
        const int channel = channel_index(rest.substr(0, second));
        if (channel < 0) return fail("want: reply A|B|C [TEXT]");
        if (second == std::string::npos) {
            s.raw_replies[channel].reset();
        } else {
            std::string bytes;
            if (!unescape(rest.substr(second + 1), bytes)) return fail("bad escape");
            s.raw_replies[channel] = bytes;
        }
    } else if (verb == "mode") {
        const auto mode = parse_mode(rest);
        if (!mode) return fail("unknown mode");
        set_mode(s, *mode);
    } else if (verb == "send") {
        std::string bytes;
        if (!unescape(rest, bytes)) return fail("bad escape");
        s.output += bytes;
    } else if (verb == "count" && rest.empty()) {
        log_line(s, "commands " + std::to_string(s.commands));
    } else if (verb == "vanish" && rest.empty()) {
        log_line(s, "control " + line + ": ok");
        return control_outcome::vanish;
    } else if (verb == "quit" && rest.empty()) {
        log_line(s, "control " + line + ": ok");
        return control_outcome::quit;
    } else {
        return fail("unknown command");
    }
    log_line(s, "control " + line + ": ok");
    return control_outcome::carry_on;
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
    mode_setting mode;
};

bool parse_channel_value(const std::string& text, int& channel, std::string& value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    channel = channel_index(text.substr(0, equals));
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
            const auto mode = parse_mode(value);
            if (!mode) {
                std::fprintf(stderr, "scale_simulator: unknown mode %s (see --help)\n", value.c_str());
                return 2;
            }
            o.mode = *mode;
        } else if (option == "--mass" && parse_channel_value(value, channel, text) && parse_number(text)) {
            s.masses[channel] = *parse_number(text);
        } else if (option == "--reply" && parse_channel_value(value, channel, text)) {
            std::string bytes;
            if (!unescape(text, bytes)) {
                std::fprintf(stderr, "scale_simulator: bad escape in %s\n", value.c_str());
                return 2;
            }
            s.raw_replies[channel] = bytes;
        } else {
            std::fprintf(stderr, "scale_simulator: bad option %s %s (see --help)\n", option.c_str(), value.c_str());
            return 2;
        }
    }
    return -1;
}

// ---- the loop -------------------------------------------------------------

constexpr long long vanish_grace_ms = 2000;
constexpr const char endless_pattern[] = "1234567890";

void flush_output(scale& s, const terminal& t) {
    while (!s.output.empty()) {
        const ssize_t written = ::write(t.line_fd, s.output.data(), s.output.size());
        if (written > 0) {
            s.output.erase(0, static_cast<size_t>(written));
            if (s.endless_running) s.endless_sent += written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // no room now: the next POLLOUT goes on
        }
    }
}

void feed_endless(scale& s, const terminal& t) {
    if (!s.endless_running) return;
    // As fast as the terminal takes them: refill whenever the queue drained.
    while (s.output.empty()) {
        std::string chunk;
        for (int i = 0; i < 64; ++i) chunk += endless_pattern;
        s.output = chunk;
        flush_output(s, t);
    }
}

int run(scale& s, terminal& t) {
    bool stdin_open = true;
    std::string stdin_buffer;
    for (;;) {
        if (s.vanish_now) {
            log_line(s, "vanish");
            return 0;
        }
        if (s.vanish_requested && s.output.empty() && s.scheduled.empty()) {
            // The last answer goes out first, and is read, before the hang-up:
            // a hang-up throws away what the other side has not read.
            if (s.vanish_deadline_ms == 0) s.vanish_deadline_ms = now_ms() + vanish_grace_ms;
            if (!unread_bytes(t) || now_ms() >= s.vanish_deadline_ms) {
                log_line(s, "vanish");
                return 0;
            }
        }

        pollfd fds[3] = {
            {signal_pipe[0], POLLIN, 0},
            {t.line_fd, static_cast<short>(POLLIN | (s.output.empty() && !s.endless_running ? 0 : POLLOUT)), 0},
            {stdin_open ? STDIN_FILENO : -1, POLLIN, 0},
        };
        int timeout_ms = -1;
        if (!s.scheduled.empty()) timeout_ms = static_cast<int>(std::max(0LL, s.scheduled.front().due_ms - now_ms()));
        if (s.vanish_requested) timeout_ms = timeout_ms < 0 ? 5 : std::min(timeout_ms, 5);
        if (::poll(fds, 3, timeout_ms) < 0 && errno != EINTR) {
            std::perror("scale_simulator: poll");
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            unsigned char number = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(signal_pipe[0], &number, 1);
            log_line(s, std::string("signal ") + (number == SIGINT ? "INT" : "TERM"));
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
            size_t end = 0;
            while ((end = stdin_buffer.find('\n')) != std::string::npos) {
                std::string line = stdin_buffer.substr(0, end);
                stdin_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                switch (handle_control(s, line)) {
                    case control_outcome::carry_on: break;
                    case control_outcome::vanish: log_line(s, "vanish"); return 0;
                    case control_outcome::quit: return 0;
                }
            }
        }
        if (fds[1].revents & POLLIN) {
            unsigned char buffer[256];
            const ssize_t got = ::read(t.line_fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) handle_byte(s, buffer[i]);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (t.held_slave < 0) {
                // A given device hung up: there is nobody left to answer.
                log_line(s, "device hung up");
                return 0;
            }
        }

        while (!s.scheduled.empty() && s.scheduled.front().due_ms <= now_ms()) {
            log_line(s, "tx " + quoted(s.scheduled.front().bytes));
            s.output += s.scheduled.front().bytes;
            s.scheduled.pop_front();
        }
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
        s.log_fd = ::open(o.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (s.log_fd < 0) {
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
    set_mode(s, o.mode);
    log_line(s, "start " + t.path);
    std::printf("%s\n", t.path.c_str());
    std::fflush(stdout);

    const int result = run(s, t);
    close_terminal(t);
    return result;
}
