// board_simulator: runs the scale's board program (its ELF) on a simulated
// ATmega328P at 16 MHz, with its serial port on a pseudo-terminal and three
// load-cell converter modules on its pins, so that the library, its tests
// and its demo read masses from the real board program. See usage_text.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <avr_eeprom.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_elf.h>
#include <sim_irq.h>
#include <sim_time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "converter_module.h"
#include "escaped_text.h"

namespace {

constexpr const char* usage_text =
    "usage: board_simulator --firmware ELF [OPTION]...\n"
    "Runs the board program ELF on a simulated ATmega328P at 16 MHz, no faster\n"
    "than real time. Its serial port is a new pseudo-terminal, whose path is the\n"
    "first line of standard output. Three load-cell converter modules sit on\n"
    "port C: channel 0 data-out on A0 and clock on A1, channel 1 on A2/A3,\n"
    "channel 2 on A4/A5. A conversion is offset + load x counts-per-gram (+ noise).\n"
    "Bytes written to the terminal reach the board's serial input at the line's\n"
    "pace (a character every 1.04 ms), however many there are. Each time the\n"
    "terminal is opened the board restarts, as an Uno or a Nano does when its\n"
    "port opens: it is held in reset (its bootloader's wait, input lost) for\n"
    "--bootloader-ms, then its program starts; the modules keep converting.\n"
    "\n"
    "Options:\n"
    "  --firmware ELF       the board program (required)\n"
    "  --link PATH          also make PATH a symbolic link to the terminal (removed at exit)\n"
    "  --log FILE           one line per event (see below)\n"
    "  --eeprom FILE        the board's EEPROM (1024 bytes): read at start when the\n"
    "                       file exists (else a blank EEPROM, all 0xFF), written\n"
    "                       whenever the board changes it\n"
    "  --load CH=GRAMS      load on channel 0, 1 or 2 (default 0)\n"
    "  --absent CH          no module on that channel\n"
    "  --stuck CH=high|low  that converter stuck at 0x7FFFFF or 0x800000\n"
    "  --data-line-low CH   that module's data-out line stuck low (shorted, or its\n"
    "                       clock wire broken): every read gives 0, the line\n"
    "                       stays low after the 25th pulse\n"
    "  --rate 10|80         conversions a second of every module (default 10)\n"
    "  --bootloader-ms MS   time held in reset when the terminal opens (default\n"
    "                       1000)\n"
    "  --no-restart-on-open the board keeps running when its terminal opens (as\n"
    "                       boards with their own USB do)\n"
    "  --counts-per-gram N  counts per gram of every module (default 1992)\n"
    "  --offset CH=COUNTS   counts of an unloaded module (defaults 84000 -120000 310000)\n"
    "  --noise COUNTS       each conversion off by up to COUNTS either way (default 0)\n"
    "  --seed N             seed of the noise (default 1)\n"
    "  --help               show this text\n"
    "\n"
    "Control commands, one per line on standard input (which may also be closed);\n"
    "each is acknowledged in the log with \"control LINE: ok\" once in force:\n"
    "  load CH GRAMS        absent CH        present CH       stuck CH high|low\n"
    "  data-line-low CH     normal CH (not stuck, line not low)   noise COUNTS\n"
    "  wild CH [VALUE]      the next conversion of CH gives VALUE (default\n"
    "                       4194303, 2^22-1), once\n"
    "  send TEXT            bytes into the board's serial input, at the line's pace\n"
    "                       (escapes \\r \\n \\t \\\\ \\xHH)\n"
    "  send-during-read CH TEXT   the same at the first clock pulse of channel CH's\n"
    "                       next read\n"
    "  quit\n"
    "\n"
    "Log lines, each \"US us \" (simulated microseconds since start) and then:\n"
    "  start PATH\n"
    "  port opened: board reset for MS ms (port opened, when not restarting)\n"
    "  port closed   board running (the reset over)\n"
    "  rx 0xHH \"C\"            a byte reaching the board's serial input\n"
    "  rx lost during reset: N bytes\n"
    "  tx TEXT last US us     a line the board sent (up to its LF), the time stamp\n"
    "                         being its first byte's, US its last byte's\n"
    "  chN conversion VALUE (GRAMS g)   chN read VALUE\n"
    "  chN power down: clock high for US us   chN gain changed: N pulses\n"
    "  chN clock pulse while no conversion is ready\n"
    "  chN clocked out with its data-out line low\n"
    "  chN conversion skipped: read in progress after N pulses\n"
    "  eeprom written        control LINE: ok   or   control LINE: error: WHY\n"
    "  stop SIGNAL|quit      board stopped: STATE\n"
    "Texts are quoted, with \\r \\n \\t \\\\ \\\" and \\xHH for other bytes.\n"
    "\n"
    "Ends on quit, SIGTERM or SIGINT with status 0; 1 when the board program\n"
    "crashes or the simulation cannot start; 2 for a usage error.\n";

constexpr uint32_t board_frequency = 16000000;
constexpr int channel_count = 3;
constexpr size_t eeprom_size = 1024;
constexpr uint32_t tick_us = 1000;
// Behind the wall clock by more than this, the simulation gives up catching
// up (it never runs faster than real time to make up for a loaded machine).
constexpr auto largest_lag = std::chrono::milliseconds(20);

std::atomic<int> stop_signal{0};

void on_stop_signal(int number) { stop_signal = number; }

// ---- text helpers ---------------------------------------------------------

bool parse_channel(std::string_view text, int& channel) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '2') return false;
    channel = text[0] - '0';
    return true;
}

bool parse_number(const std::string& text, double& value) {
    // Numbers come from tests and scripts: always with a point.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail() && in.eof() && std::isfinite(value);
}

bool parse_count(const std::string& text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// ---- options --------------------------------------------------------------

struct Options {
    std::string firmware;
    std::string link_path;
    std::string log_path;
    std::string eeprom_path;
    std::array<ModuleSettings, channel_count> modules;
    unsigned seed = 1;
    uint32_t bootloader_ms = 1000;
    bool restart_on_open = true;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    const std::array<int32_t, channel_count> offsets = {84000, -120000, 310000};
    for (int i = 0; i < channel_count; ++i) o.modules[i].offset_counts = offsets[i];
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "board_simulator: %s (see --help)\n", why.c_str());
        return std::optional<Options>();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        if (option == "--no-restart-on-open") {
            o.restart_on_open = false;
            continue;
        }
        if (i + 1 >= argc) return fail("missing value after " + option);
        const std::string value = argv[++i];
        const size_t equals = value.find('=');
        int channel = 0;
        const bool has_channel = equals != std::string::npos && parse_channel(value.substr(0, equals), channel);
        const std::string after = has_channel ? value.substr(equals + 1) : "";
        double number = 0;
        long count = 0;
        if (option == "--firmware") o.firmware = value;
        else if (option == "--link") o.link_path = value;
        else if (option == "--log") o.log_path = value;
        else if (option == "--eeprom") o.eeprom_path = value;
        else if (option == "--load" && has_channel && parse_number(after, number)) o.modules[channel].load_grams = number;
        else if (option == "--absent" && parse_channel(value, channel)) {
            o.modules[channel].behaviour = ModuleBehaviour::absent;
        } else if (option == "--stuck" && has_channel && (after == "high" || after == "low")) {
            o.modules[channel].behaviour = after == "high" ? ModuleBehaviour::stuck_high : ModuleBehaviour::stuck_low;
        } else if (option == "--data-line-low" && parse_channel(value, channel)) {
            o.modules[channel].behaviour = ModuleBehaviour::data_line_low;
        } else if (option == "--rate" && (value == "10" || value == "80")) {
            for (auto& module : o.modules) module.rate = value == "10" ? slow_rate : fast_rate;
        } else if (option == "--bootloader-ms" && parse_count(value, count) && count >= 0 && count <= 10000) {
            o.bootloader_ms = static_cast<uint32_t>(count);
        } else if (option == "--counts-per-gram" && parse_number(value, number) && number != 0) {
            for (auto& module : o.modules) module.counts_per_gram = number;
        } else if (option == "--offset" && has_channel && parse_count(after, count)) {
            o.modules[channel].offset_counts = static_cast<int32_t>(count);
        } else if (option == "--noise" && parse_count(value, count) && count >= 0) {
            for (auto& module : o.modules) module.noise_counts = static_cast<int32_t>(count);
        } else if (option == "--seed" && parse_count(value, count)) {
            o.seed = static_cast<unsigned>(count);
        } else {
            return fail("bad option " + option + " " + value);
        }
    }
    if (o.firmware.empty()) return fail("--firmware ELF is required");
    return o;
}

// ---- the simulated board --------------------------------------------------

struct Board {
    avr_t* avr = nullptr;
    // The terminal's master side; no slave is kept open here, so that the
    // opens of others show as events of the watch on the slave's path.
    int master = -1;
    int open_watch = -1;
    std::string pty_path;
    bool restart_on_open = true;
    avr_cycle_count_t bootloader_cycles = 0;
    // Held in reset until this cycle (the bootloader's wait).
    bool held_in_reset = false;
    int opens_to_restart = 0;  // opens seen since the last restart
    avr_cycle_count_t release_cycle = 0;
    std::string link_path;
    FILE* log = nullptr;
    std::string eeprom_path;
    std::vector<uint8_t> eeprom_saved;
    std::mt19937 noise_source;
    std::vector<std::unique_ptr<ConverterModule>> modules;
    avr_irq_t* uart_input = nullptr;
    // Bytes from the terminal not yet on the board's serial input, fed one
    // character time apart while the board's receiver has room.
    std::deque<uint8_t> line_input;
    bool receiver_full = false;
    bool feeding = false;
    size_t lost_in_reset = 0;

    // Bytes the board sent since its last line end.
    std::string tx_line;
    avr_cycle_count_t tx_first = 0;
    avr_cycle_count_t tx_last = 0;

    // Bytes to hand to the board at the next read of a channel.
    std::array<std::string, channel_count> send_during_read;

    // Control lines from standard input, taken in by the simulation's thread.
    std::mutex control_mutex;
    std::deque<std::string> control_lines;
    bool quit = false;

    std::chrono::steady_clock::time_point anchor_wall;
    avr_cycle_count_t anchor_cycle = 0;
};

uint64_t simulated_us(avr_cycle_count_t cycle) {
    return static_cast<uint64_t>(cycle / (board_frequency / 1000000));
}

void log_line(Board& board, const std::string& text, std::optional<avr_cycle_count_t> at = std::nullopt) {
    if (!board.log) return;
    std::fprintf(board.log, "%llu us %s\n",
                 static_cast<unsigned long long>(simulated_us(at.value_or(board.avr->cycle))), text.c_str());
    std::fflush(board.log);
}

void inject(Board& board, const std::string& bytes) {
    for (const char c : bytes) avr_raise_irq(board.uart_input, static_cast<uint8_t>(c));
}

// 10 bits a character at 9600 baud: 1041.67 us, 16667 cycles at 16 MHz.
constexpr avr_cycle_count_t character_cycles = board_frequency / 960;

avr_cycle_count_t feed_line_input(avr_t* avr, avr_cycle_count_t when, void* param);

void start_feeding(Board& board) {
    if (board.feeding || board.line_input.empty()) return;
    board.feeding = true;
    avr_cycle_timer_register(board.avr, character_cycles, feed_line_input, &board);
}

// One character a character time, as the line delivers them; held back
// while the board's receive buffer is full (nothing is lost), thrown away
// while the board is in reset (as the bootloader would take them).
avr_cycle_count_t feed_line_input(avr_t*, avr_cycle_count_t when, void* param) {
    auto& board = *static_cast<Board*>(param);
    if (board.line_input.empty()) {
        board.feeding = false;
        return 0;
    }
    if (!board.receiver_full) {
        const uint8_t byte = board.line_input.front();
        board.line_input.pop_front();
        avr_raise_irq(board.uart_input, byte);
    }
    return when + character_cycles;
}

void queue_input(Board& board, const std::string& bytes) {
    board.line_input.insert(board.line_input.end(), bytes.begin(), bytes.end());
    start_feeding(board);
}

void on_receiver_full(avr_irq_t*, uint32_t value, void* param) { static_cast<Board*>(param)->receiver_full = value != 0; }

void on_receiver_room(avr_irq_t*, uint32_t value, void* param) {
    if (value != 0) static_cast<Board*>(param)->receiver_full = false;
}

void on_uart_input(avr_irq_t*, uint32_t value, void* param) {
    auto& board = *static_cast<Board*>(param);
    const char c = static_cast<char>(value & 0xFF);
    char text[16];
    std::snprintf(text, sizeof text, "rx 0x%02X ", value & 0xFF);
    log_line(board, text + escaped_text::quoted(std::string_view(&c, 1)));
}

void flush_tx_line(Board& board) {
    if (board.tx_line.empty()) return;
    log_line(board,
             "tx " + escaped_text::quoted(board.tx_line) + " last " + std::to_string(simulated_us(board.tx_last)) +
                 " us",
             board.tx_first);
    board.tx_line.clear();
}

void on_uart_output(avr_irq_t*, uint32_t value, void* param) {
    auto& board = *static_cast<Board*>(param);
    // Nobody on the terminal: the bytes are lost, as on an unplugged line.
    const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    if (write(board.master, &byte, 1) < 0) {
        // EIO with no slave open, EAGAIN when the other side reads nothing.
    }
    if (board.tx_line.empty()) board.tx_first = board.avr->cycle;
    board.tx_last = board.avr->cycle;
    board.tx_line += static_cast<char>(value & 0xFF);
    if ((value & 0xFF) == '\n' || board.tx_line.size() >= 256) flush_tx_line(board);
}

// ---- EEPROM file ------------------------------------------------------------

uint8_t* eeprom_bytes(Board& board) {
    // simavr hands out its own buffer when given none.
    avr_eeprom_desc_t desc{};
    desc.offset = 0;
    desc.size = eeprom_size;
    desc.ee = nullptr;
    avr_ioctl(board.avr, AVR_IOCTL_EEPROM_GET, &desc);
    return desc.ee;
}

bool load_eeprom(Board& board) {
    board.eeprom_saved.assign(eeprom_size, 0xFF);
    if (board.eeprom_path.empty()) return true;
    FILE* file = std::fopen(board.eeprom_path.c_str(), "rb");
    if (file) {
        const size_t read = std::fread(board.eeprom_saved.data(), 1, eeprom_size, file);
        const bool longer = std::fgetc(file) != EOF;
        std::fclose(file);
        if (longer) {
            std::fprintf(stderr, "board_simulator: %s is longer than %zu bytes\n", board.eeprom_path.c_str(),
                         eeprom_size);
            return false;
        }
        (void)read;  // a shorter file leaves the rest blank
    }
    std::memcpy(eeprom_bytes(board), board.eeprom_saved.data(), eeprom_size);
    return true;
}

void save_eeprom_if_changed(Board& board) {
    if (board.eeprom_path.empty()) return;
    const uint8_t* now = eeprom_bytes(board);
    // A file is made only once the board writes: an EEPROM never written
    // leaves none.
    if (std::memcmp(now, board.eeprom_saved.data(), eeprom_size) == 0) return;
    // Written whole and renamed, so that a reader never sees half a file.
    const std::string staging = board.eeprom_path + ".new";
    FILE* file = std::fopen(staging.c_str(), "wb");
    if (!file || std::fwrite(now, 1, eeprom_size, file) != eeprom_size || std::fclose(file) != 0 ||
        std::rename(staging.c_str(), board.eeprom_path.c_str()) != 0) {
        std::fprintf(stderr, "board_simulator: cannot write %s: %s\n", board.eeprom_path.c_str(), std::strerror(errno));
        return;
    }
    board.eeprom_saved.assign(now, now + eeprom_size);
    log_line(board, "eeprom written");
}

// ---- control commands -------------------------------------------------------

std::vector<std::string> split_words(const std::string& line, size_t at_most) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < line.size() && words.size() + 1 < at_most) {
        const size_t space = line.find(' ', start);
        if (space == std::string::npos) break;
        if (space > start) words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    if (start < line.size()) words.push_back(line.substr(start));
    return words;
}

// Empty when the command was applied, else why not.
std::string apply_control(Board& board, const std::string& line) {
    const auto words = split_words(line, 3);
    if (words.empty()) return "empty command";
    const std::string& verb = words[0];
    int channel = 0;
    const bool has_channel = words.size() >= 2 && parse_channel(words[1], channel);
    if (verb == "quit" && words.size() == 1) {
        board.quit = true;
        return "";
    }
    if (verb == "noise" && words.size() == 2) {
        long count = 0;
        if (!parse_count(words[1], count) || count < 0) return "bad count";
        for (auto& module : board.modules) module->settings().noise_counts = static_cast<int32_t>(count);
        return "";
    }
    if (verb == "send" && words.size() >= 2) {
        const auto bytes = escaped_text::unescape(line.substr(line.find(' ') + 1));
        if (!bytes) return "bad escape";
        queue_input(board, *bytes);
        return "";
    }
    if (!has_channel) return "unknown command or bad channel";
    ConverterModule& module = *board.modules[channel];
    if (verb == "load" && words.size() == 3) {
        double grams = 0;
        if (!parse_number(words[2], grams)) return "bad mass";
        module.settings().load_grams = grams;
        return "";
    }
    if (verb == "absent" && words.size() == 2) module.set_behaviour(ModuleBehaviour::absent);
    else if (verb == "present" && words.size() == 2) {
        if (module.settings().behaviour == ModuleBehaviour::absent) module.set_behaviour(ModuleBehaviour::normal);
    } else if (verb == "normal" && words.size() == 2) {
        if (module.settings().behaviour != ModuleBehaviour::absent) module.set_behaviour(ModuleBehaviour::normal);
    } else if (verb == "data-line-low" && words.size() == 2) {
        if (module.settings().behaviour != ModuleBehaviour::absent) module.set_behaviour(ModuleBehaviour::data_line_low);
    } else if (verb == "wild" && (words.size() == 2 || words.size() == 3)) {
        long value = wild_conversion_value;
        if (words.size() == 3 && (!parse_count(words[2], value) || value < -8388608 || value > 8388607)) {
            return "bad value";
        }
        module.give_wild_conversion(static_cast<int32_t>(value));
    } else if (verb == "stuck" && words.size() == 3 && (words[2] == "high" || words[2] == "low")) {
        module.set_behaviour(words[2] == "high" ? ModuleBehaviour::stuck_high : ModuleBehaviour::stuck_low);
    } else if (verb == "send-during-read" && words.size() == 3) {
        const auto bytes = escaped_text::unescape(words[2]);
        if (!bytes) return "bad escape";
        board.send_during_read[channel] = *bytes;
    } else {
        return "unknown command";
    }
    return "";
}

void take_control_lines(Board& board) {
    std::deque<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(board.control_mutex);
        lines.swap(board.control_lines);
    }
    for (const auto& line : lines) {
        const std::string why = apply_control(board, line);
        log_line(board, "control " + line + (why.empty() ? ": ok" : ": error: " + why));
    }
}

void read_standard_input(Board* board) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::lock_guard<std::mutex> lock(board->control_mutex);
        board->control_lines.push_back(line);
    }
}

// ---- terminal ---------------------------------------------------------------

// Opens and closes of the terminal's slave side by others. An open asks for
// the board's restart (done between two instructions, not inside a timer).
void take_terminal_events(Board& board) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(board.open_watch, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) {
                if (board.restart_on_open) ++board.opens_to_restart;
                else log_line(board, "port opened");
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) log_line(board, "port closed");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void take_terminal_input(Board& board) {
    uint8_t buffer[4096];
    for (;;) {
        // Without a slave open the master reads EIO: nothing is waiting.
        const ssize_t got = read(board.master, buffer, sizeof buffer);
        if (got <= 0) return;
        if (board.held_in_reset) {
            board.lost_in_reset += static_cast<size_t>(got);
            continue;
        }
        queue_input(board, std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got)));
    }
}

// ---- pacing -----------------------------------------------------------------

// Every millisecond of simulated time: wait for the wall clock when ahead,
// take in control lines, keep the EEPROM file up to date.
avr_cycle_count_t on_tick(avr_t* avr, avr_cycle_count_t when, void* param) {
    auto& board = *static_cast<Board*>(param);
    const auto simulated = std::chrono::nanoseconds(avr_cycles_to_nsec(avr, when - board.anchor_cycle));
    const auto target = board.anchor_wall + simulated;
    const auto now = std::chrono::steady_clock::now();
    if (target > now) {
        std::this_thread::sleep_until(target);
    } else if (now - target > largest_lag) {
        board.anchor_wall = now;
        board.anchor_cycle = when;
    }
    take_control_lines(board);
    take_terminal_events(board);
    take_terminal_input(board);
    save_eeprom_if_changed(board);
    return when + avr_usec_to_cycles(avr, tick_us);
}

// simavr's own messages: its errors go to standard error, the rest nowhere
// (standard output carries the terminal's path and nothing else).
void simavr_message(avr_t*, const int level, const char* format, va_list arguments) {
    if (level <= LOG_ERROR) std::vfprintf(stderr, format, arguments);
}

// The board sleeping: simulated time jumps to the next event, and on_tick
// alone keeps it to the wall clock.
void no_sleep(avr_t*, avr_cycle_count_t) {}

// ---- terminal and restarts ----------------------------------------------------

bool open_terminal(Board& board) {
    int slave = -1;
    if (openpty(&board.master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "board_simulator: no pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    board.pty_path = ptsname(board.master);
    // Raw, so that the line discipline never echoes the board's own bytes
    // back; the mode stays with the terminal for whoever opens it.
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    cfsetspeed(&mode, B9600);
    tcsetattr(slave, TCSANOW, &mode);
    close(slave);
    fcntl(board.master, F_SETFL, fcntl(board.master, F_GETFL) | O_NONBLOCK);
    fcntl(board.master, F_SETFD, FD_CLOEXEC);
    // Watched after our own close, so that only the opens of others show.
    board.open_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (board.open_watch < 0 ||
        inotify_add_watch(board.open_watch, board.pty_path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        std::fprintf(stderr, "board_simulator: cannot watch %s: %s\n", board.pty_path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

avr_cycle_count_t on_tick(avr_t* avr, avr_cycle_count_t when, void* param);

// simavr's UART would copy the board's lines to our standard error, and
// sleep a microsecond of wall time whenever the program polls it.
void quiet_uart(avr_t* avr) {
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
}

// The port opened: DTR pulls the board's reset line, the bootloader waits,
// then the program starts again from its first instruction. RAM and EEPROM
// keep their contents; the simulator's own timers, cleared by simavr's
// reset, are registered again.
void restart_board(Board& board) {
    // Opens close together (the library's probe, then its link) make one
    // reset, held from the last of them; each is logged.
    const int opens = board.opens_to_restart;
    board.opens_to_restart = 0;
    flush_tx_line(board);
    avr_reset(board.avr);
    quiet_uart(board.avr);
    board.feeding = false;
    board.line_input.clear();
    board.receiver_full = false;
    tcflush(board.master, TCIOFLUSH);
    avr_cycle_timer_register_usec(board.avr, tick_us, on_tick, &board);
    for (auto& module : board.modules) module->after_board_reset();
    board.held_in_reset = true;
    board.release_cycle = board.avr->cycle + board.bootloader_cycles;
    for (int i = 0; i < opens; ++i) {
        log_line(board, "port opened: board reset for " +
                            std::to_string(board.bootloader_cycles / (board_frequency / 1000)) + " ms");
    }
}

// Simulated time goes on, the program does not run.
void hold_in_reset(Board& board) {
    avr_t* avr = board.avr;
    const avr_cycle_count_t to_next_timer = avr_cycle_timer_process(avr);
    const avr_cycle_count_t to_release = board.release_cycle > avr->cycle ? board.release_cycle - avr->cycle : 0;
    avr->cycle += std::max<avr_cycle_count_t>(1, std::min(to_next_timer, to_release));
    if (avr->cycle < board.release_cycle) return;
    board.held_in_reset = false;
    if (board.lost_in_reset > 0) {
        log_line(board, "rx lost during reset: " + std::to_string(board.lost_in_reset) + " bytes");
        board.lost_in_reset = 0;
    }
    log_line(board, "board running");
}

bool make_link(Board& board, const std::string& link_path) {
    struct stat existing{};
    if (lstat(link_path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode) || unlink(link_path.c_str()) != 0) {
            std::fprintf(stderr, "board_simulator: %s exists and is not a link\n", link_path.c_str());
            return false;
        }
    }
    if (symlink(board.pty_path.c_str(), link_path.c_str()) != 0) {
        std::fprintf(stderr, "board_simulator: cannot link %s: %s\n", link_path.c_str(), std::strerror(errno));
        return false;
    }
    board.link_path = link_path;
    return true;
}

const char* state_name(int state) {
    switch (state) {
        case cpu_Done: return "done";
        case cpu_Crashed: return "crashed";
        case cpu_Stopped: return "stopped";
        default: return "other";
    }
}

int simulate(const Options& options) {
    Board board;
    board.eeprom_path = options.eeprom_path;
    board.noise_source.seed(options.seed);
    if (!options.log_path.empty()) {
        board.log = std::fopen(options.log_path.c_str(), "a");
        if (!board.log) {
            std::fprintf(stderr, "board_simulator: cannot open %s: %s\n", options.log_path.c_str(), std::strerror(errno));
            return 1;
        }
    }

    avr_global_logger_set(simavr_message);
    elf_firmware_t firmware{};
    if (elf_read_firmware(options.firmware.c_str(), &firmware) != 0) {
        std::fprintf(stderr, "board_simulator: cannot read %s\n", options.firmware.c_str());
        return 1;
    }
    board.avr = avr_make_mcu_by_name("atmega328p");
    if (!board.avr || avr_init(board.avr) != 0) {
        std::fprintf(stderr, "board_simulator: no simulated ATmega328P\n");
        return 1;
    }
    avr_load_firmware(board.avr, &firmware);
    board.avr->frequency = board_frequency;
    board.avr->sleep = no_sleep;
    if (!load_eeprom(board)) return 2;

    if (!open_terminal(board)) return 1;
    board.restart_on_open = options.restart_on_open;
    quiet_uart(board.avr);
    board.bootloader_cycles = avr_usec_to_cycles(board.avr, options.bootloader_ms * 1000);
    auto uart_irq = [&board](uint32_t which) { return avr_io_getirq(board.avr, AVR_IOCTL_UART_GETIRQ('0'), which); };
    board.uart_input = uart_irq(UART_IRQ_INPUT);
    avr_irq_register_notify(board.uart_input, on_uart_input, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUTPUT), on_uart_output, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUT_XOFF), on_receiver_full, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUT_XON), on_receiver_room, &board);

    ModuleEvents events;
    events.log = [&board](const std::string& text) { log_line(board, text); };
    events.read_started = [&board](int channel) {
        std::string& bytes = board.send_during_read[channel];
        if (bytes.empty()) return;
        log_line(board, "send during the read of ch" + std::to_string(channel) + " " + escaped_text::quoted(bytes));
        // At once, whatever waits on the line: the letter must land in this read.
        inject(board, bytes);
        bytes.clear();
    };
    for (int channel = 0; channel < channel_count; ++channel) {
        board.modules.push_back(std::make_unique<ConverterModule>(board.avr, channel, 2 * channel, 2 * channel + 1,
                                                                  options.modules[channel], board.noise_source, events));
    }

    if (!options.link_path.empty() && !make_link(board, options.link_path)) return 1;
    log_line(board, "start " + board.pty_path);
    std::printf("%s\n", board.pty_path.c_str());
    std::fflush(stdout);

    std::thread(read_standard_input, &board).detach();
    board.anchor_wall = std::chrono::steady_clock::now();
    board.anchor_cycle = board.avr->cycle;
    avr_cycle_timer_register_usec(board.avr, tick_us, on_tick, &board);

    int state = cpu_Running;
    while (!board.quit && stop_signal == 0) {
        if (board.opens_to_restart > 0) restart_board(board);
        if (board.held_in_reset) {
            hold_in_reset(board);
            continue;
        }
        state = avr_run(board.avr);
        if (state == cpu_Done || state == cpu_Crashed) break;
    }
    flush_tx_line(board);
    save_eeprom_if_changed(board);
    int status = 0;
    if (board.quit) {
        log_line(board, "stop quit");
    } else if (stop_signal != 0) {
        log_line(board, std::string("stop ") + (stop_signal == SIGINT ? "SIGINT" : "SIGTERM"));
    } else {
        log_line(board, std::string("board stopped: ") + state_name(state));
        status = 1;
    }
    if (!board.link_path.empty()) unlink(board.link_path.c_str());
    if (board.log) std::fclose(board.log);
    std::fflush(stdout);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) return 2;
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return simulate(*options);
}
