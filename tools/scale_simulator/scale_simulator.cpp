// scale_simulator: plays the scale's program (Arduino board with a load cell)
// on a pseudo-terminal, so that the library, its tests and its demo can talk
// to a scale without hardware. See usage_text for the options and the
// control commands. What the scale does is in scale_behaviour; the
// terminal, the stop signals and the paced writer are the simulators' own
// (tools/common/simulated_line); this file owns the loop, the log file and
// the options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "scale_behaviour.h"
#include "simulated_line.h"

namespace {

using scale_sim::scale;

// parse_mode, parse_options and control do not read this text, so a new mode, option or command
// has to be added both there and here.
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
    "  --pace PACE        how the scale's bytes reach the other side (default line)\n"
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
    "  stream             from the start, send \"Reading: 12.35 g\" CR LF (channel A's\n"
    "                     mass) again and again, back to back; commands are ignored\n"
    "  stream:MS          the same, one reading every MS milliseconds\n"
    "  all-channels       answer A, B or C with all three channels:\n"
    "                     \"A:12.35 g\" CR LF \"B:250.00 g\" CR LF \"C:0.50 g\" CR LF\n"
    "  two-numbers        answer \"one reading: 12.3 | average: 12.35\" CR LF (the\n"
    "                     channel's mass to one and to two decimals)\n"
    "  pause:MS:K:GAP     answer MS milliseconds after the command: the first K bytes,\n"
    "                     GAP milliseconds of silence once they are through, the rest\n"
    "  other-channel      answer with the next channel's line (\"B:250.00 g\" for A)\n"
    "  stream-channels    from the start, send \"A:12.35 g\", \"B:250.00 g\",\n"
    "                     \"C:0.50 g\" (each CR LF) in turn, again and again, back to\n"
    "                     back; commands are ignored\n"
    "  stream-channels:MS the same, one line every MS milliseconds\n"
    "  noise-in-number    answer with the decimal point's high bit flipped\n"
    "                     (\"A:12\\xAE35 g\" CR LF)\n"
    "  no-digit           answer a placeholder without a digit (\"A:--.-- g\" CR LF)\n"
    "\n"
    "Paces; every byte the scale sends goes out at the pace, late and tail ones too:\n"
    "  line               9600 baud, 8N1: a byte every 1.0417 ms, each when its last\n"
    "                     bit is through (deadlines on the monotonic clock: no drift)\n"
    "  burst              the line's bytes handed over every 16 ms, as a USB serial\n"
    "                     adapter does (an FTDI chip's default latency)\n"
    "  burst:MS           the same every MS milliseconds\n"
    "  flood              everything at once, as fast as the terminal takes it\n"
    "\n"
    "Control commands, one per line on standard input (standard input may also be\n"
    "closed or empty); each is acknowledged in the log with \"control LINE: ok\":\n"
    "  mass CH GRAMS      reply CH TEXT      reply CH (back to the formatted mass)\n"
    "  mode MODE          pace PACE          send TEXT (unasked bytes, escapes as above)\n"
    "  count (logs the number of commands so far)      vanish      quit\n"
    "\n"
    "Ends on quit, SIGTERM or SIGINT with status 0; 2 for a usage error, 1 when\n"
    "the terminal cannot be made.\n"
    "\n"
    "Log lines, each \"MS ms \" (milliseconds since start) and then:\n"
    "  start PATH\n"
    "  rx 0xHH \"C\" ACTION   one per received byte; ACTION is \"#N reply TEXT\",\n"
    "                       \"#N silent\", \"#N late MS ms TEXT\", \"#N tail HEAD then\n"
    "                       MS ms REST\", \"#N pause MS ms HEAD then GAP ms REST\",\n"
    "                       \"#N endless\", \"#N streaming\", \"#N reply\n"
    "                       TEXT then vanish\", \"#N vanish\" or \"ignored\" (N counts\n"
    "                       the commands)\n"
    "  tx TEXT              delayed bytes as they start out\n"
    "  delivered N bytes    the last byte on the line handed to the other side\n"
    "  endless stopped after N bytes, stream stopped after N bytes\n"
    "  the other side's queue is full: bytes are lost until it reads\n"
    "  N bytes lost: the other side's queue was full\n"
    "  control LINE: ok     or \"control LINE: error: WHY\"\n"
    "  commands N           the answer to count\n"
    "  vanish, signal TERM, signal INT\n"
    "Texts are quoted, with \\r \\n \\t \\\\ \\\" and \\xHH for other bytes.\n";

constexpr long long ns_per_ms = 1'000'000;

// Whole milliseconds, rounded down, from the same clock that write_line and run read in
// nanoseconds, so both kinds of time can be compared.
long long now_ms() { return simulated_line::monotonic_ns() / ns_per_ms; }

// ---- the log file ---------------------------------------------------------

int log_fd = -1;

// Writes the scale's pending log lines. One write per line, so that a reader
// never sees half of one; the file is not buffered, so a test sees each line
// as soon as it happened.
void write_log(scale& s) {
    for (const scale_sim::log_entry& entry : s.log) {
        // Without a log file the lines are skipped but still cleared below, so they do not pile up
        // in memory during a long run.
        if (log_fd < 0) break;
        const std::string line = scale_sim::log_line_text(entry);
        // A failed or short write is passed over on purpose: a full disk costs log lines but does
        // not stop the scale from answering.
        [[maybe_unused]] const ssize_t ignored = ::write(log_fd, line.data(), line.size());
    }
    s.log.clear();
}

// For events the loop itself notices. The text is added behind lines still pending, so the file
// keeps the order in which things were noted.
void log_now(scale& s, std::string text) {
    scale_sim::note(s, now_ms(), std::move(text));
    write_log(s);
}

// ---- options --------------------------------------------------------------

struct options {
    std::string link_path;
    std::string device_path;
    std::string log_path;
    scale_sim::mode_setting mode;
};

using simulated_line::terminal;

bool parse_channel_value(const std::string& text, int& channel, std::string& value) {
    // The first equals sign separates, so "A=x=y" is channel A with the text "x=y", and "A=" is an
    // empty text. An unknown channel leaves -1 in channel and returns false.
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
        // Looked at before the test for a value, since this is the one option that takes none.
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
            // Only kept for now; main hands it to set_mode when the terminal is ready.
            o.mode = *mode;
        } else if (option == "--pace") {
            const auto pace = line_pace::parse_pace(value);
            if (!pace) {
                std::fprintf(stderr, "scale_simulator: unknown pace %s (see --help)\n", value.c_str());
                return 2;
            }
            s.line.pace = *pace;
        } else if (option == "--mass" && parse_channel_value(value, channel, text) && scale_sim::parse_number(text)) {
            // The condition of this branch has already parsed the text, so there is a value to
            // take. A malformed mass such as "A=12g" does not get here but falls through to the
            // "bad option" message.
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

// Hands the terminal what has reached the other side by now. A flood goes
// on for as long as the terminal takes it: an endless flood is refilled each
// time the line empties.
void write_line(scale& s, const terminal& t) {
    for (;;) {
        // One reading of the clock serves the whole pass. With separate readings, bytes arriving
        // between two steps could be booked as refused although they were not offered to the
        // terminal.
        const long long now_ns = simulated_line::monotonic_ns();
        scale_sim::feed_line(s, now_ns);
        const simulated_line::write_outcome outcome = simulated_line::write_arrived(t.line_fd, s.line, now_ns);
        // Written bytes leave the line first, so that bytes_refused, which drops all that has
        // arrived, finds only those the terminal did not take.
        scale_sim::bytes_taken(s, outcome.written, now_ns / ns_per_ms);
        if (outcome.refused) scale_sim::bytes_refused(s, now_ns, now_ns / ns_per_ms);
        write_log(s);
        // Bytes left on the line end the loop even for a flood: the terminal is full, and run
        // waits for POLLOUT before trying again. A paced line gets one pass, since its next bytes
        // need time.
        const bool flood_goes_on = s.line.pace.kind == line_pace::pace_kind::flood &&
                                   s.stream != scale_sim::stream_kind::none && s.line.bytes.empty();
        if (!flood_goes_on) return;
    }
}

// Splits 1500000000 ns into 1 s and 500000000 ns, as the nanosecond field must stay below one
// second. A negative wait has no meaning here; run passes a null pointer in its place.
timespec as_timespec(long long ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// One round checks for leaving, sleeps, handles signals, control lines and received bytes, then
// releases and writes. Writing comes last so that an answer to a byte read in this round goes on
// the line in the same round. The return value is the exit status.
int run(scale& s, terminal& t) {
    simulated_line::control_input input;
    for (;;) {
        // Asked only when it matters: the other side's unread bytes.
        const bool all_read = !scale_sim::awaiting_last_read(s) || !simulated_line::unread_bytes(t);
        const bool vanish = scale_sim::vanish_due(s, now_ms(), all_read);
        // Written before the return below, or the "vanish" line would be lost.
        write_log(s);
        if (vanish) return 0;

        const long long now_ns = simulated_line::monotonic_ns();
        // Bytes that have arrived wait for room in the terminal; the rest
        // wait for their time.
        const bool bytes_waiting = scale_sim::arrived(s, now_ns) > 0;
        // The code below uses the places in this array: 0 for stop signals, 1 for the line, 2 for
        // standard input. POLLOUT is asked for only when bytes have arrived, because a terminal
        // with room would otherwise end each wait at once. poll skips an entry with descriptor -1,
        // which drops standard input once it has closed.
        pollfd fds[3] = {
            {simulated_line::stop_signal_fd(), POLLIN, 0},
            {t.line_fd, static_cast<short>(POLLIN | (bytes_waiting ? POLLOUT : 0)), 0},
            {input.open ? STDIN_FILENO : -1, POLLIN, 0},
        };
        const long long wait = scale_sim::wait_ns(s, now_ns);
        const timespec timeout = as_timespec(wait);
        // ppoll takes nanoseconds, which matters when a byte is due every 1.0417 ms. A null
        // timeout waits until something happens. EINTR is no failure: the round goes on and the
        // stop signal is looked at next.
        if (::ppoll(fds, 3, wait < 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("scale_simulator: poll");
            return 1;
        }

        // Zero means no signal came. This stands before the other input, so a stop request is not
        // held up by waiting commands.
        if (const int number = simulated_line::take_stop_signal(); number != 0) {
            log_now(s, std::string("signal ") + (number == SIGINT ? "INT" : "TERM"));
            return 0;
        }

        // Control lines before line bytes: a test that changes the mode and
        // then sends a command gets the new mode.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            // Once standard input ends there is no control channel: the
            // scale runs until a signal.
            for (const std::string& line : simulated_line::read_control_lines(input)) {
                // Each line is timed on its own and its log is written before the next one runs.
                // After quit or vanish the lines left in this batch are not carried out.
                const scale_sim::control_outcome outcome = scale_sim::control(s, line, now_ms());
                write_log(s);
                if (outcome != scale_sim::control_outcome::carry_on) return 0;
            }
        }
        if (fds[1].revents & POLLIN) {
            unsigned char buffer[256];
            // More than 256 waiting bytes are no problem: the rest make the next ppoll return at
            // once. A failed read gives -1, and the loop below then does nothing.
            const ssize_t got = ::read(t.line_fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) scale_sim::receive_byte(s, buffer[i], now_ms());
            // Readable bytes are handled before a hang-up is considered, so commands sent just
            // before the other side closed still reach the scale.
            write_log(s);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (t.held_slave < 0) {
                // A given device hung up: there is nobody left to answer.
                log_now(s, "device hung up");
                return 0;
            }
        }

        // Comes after the bytes are received, so an answer with a delay of 0 is released in the
        // same round, and before write_line, which puts it on the line.
        scale_sim::release_due(s, now_ms());
        write_log(s);
        write_line(s, t);
    }
}

}  // namespace

// Sets things up in an order that matters: options before files, stop signals before the terminal,
// and the path printed only when all is ready.
int main(int argc, char** argv) {
    simulated_line::keep_standard_streams_open();
    simulated_line::monotonic_ns();  // the log's times count from here
    scale s;
    options o;
    const int status = parse_options(argc, argv, o, s);
    // -1 means go on; 0 after the help text and 2 after a usage error end the program before
    // anything was created.
    if (status >= 0) return status;

    if (!o.log_path.empty()) {
        // O_TRUNC starts each run with an empty file, and O_APPEND puts each line at the current
        // end even if something else writes to the file.
        log_fd = ::open(o.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            std::fprintf(stderr, "scale_simulator: cannot write %s: %s\n", o.log_path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Set up before the terminal and the link exist, so that a stop request arriving later ends
    // through run and close_terminal instead of killing the program and leaving the link behind.
    if (!simulated_line::install_stop_signals()) return 1;

    terminal t;
    // An empty text means success. The link is tried only after the terminal was opened, and any
    // failure ends in the same message and clean-up.
    std::string why =
        o.device_path.empty() ? simulated_line::open_new_pty(t) : simulated_line::open_device(t, o.device_path);
    if (why.empty() && !o.link_path.empty()) why = simulated_line::make_link(t, o.link_path);
    if (!why.empty()) {
        std::fprintf(stderr, "scale_simulator: %s\n", why.c_str());
        simulated_line::close_terminal(t);
        return 1;
    }
    // Called here and not while the options are read, so that a stream's first line is due from
    // now. A plain "vanish" is only marked, so the path is still printed before the first round of
    // run ends the program.
    scale_sim::set_mode(s, o.mode, now_ms());
    log_now(s, "start " + t.path);
    // The link already exists at this point, so a program that waits for this line can open either
    // path.
    std::printf("%s\n", t.path.c_str());
    // Standard output is buffered when it goes to a pipe. Without the flush a waiting reader would
    // not see the path until the simulator ends.
    std::fflush(stdout);

    const int result = run(s, t);
    simulated_line::close_terminal(t);
    return result;
}
