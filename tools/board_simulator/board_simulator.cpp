// board_simulator: runs the scale's board program (its ELF) on a simulated
// ATmega328P at 16 MHz, with its serial port on a pseudo-terminal and three
// load-cell converter modules on its pins, so that the library, its tests
// and its demo read masses from the real board program; with a real
// bootloader at the top of its flash (optiboot, the old Nano bootloader),
// also for the tools that load the program through it. See usage_text.
// What the simulator decides is in board_behaviour, with its parts
// boot_flash (the bootloader, self-programming, its faults) and uart_frames
// (the serial line bit by bit); the modules are converter_module, the
// self-programming over simavr's self_programming; the terminal, the stop
// signals and standard input are the simulators' own
// (tools/common/simulated_line). This file joins them to simavr: the chip,
// its timers and interrupts, its UART, the log file and the files.
#include <signal.h>
#include <sys/inotify.h>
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
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_behaviour.h"
#include "boot_flash.h"
#include "converter_module.h"
#include "escaped_text.h"
#include "self_programming.h"
#include "simulated_line.h"
#include "uart_frames.h"

namespace {

using namespace board_sim;

constexpr const char* usage_text =
    "usage: board_simulator --firmware ELF [OPTION]...\n"
    "       board_simulator --bootloader HEX [--firmware ELF] [OPTION]...\n"
    "Runs the board program ELF on a simulated ATmega328P at 16 MHz, no faster\n"
    "than real time. Its serial port is a new pseudo-terminal, whose path is the\n"
    "first line of standard output. Three load-cell converter modules sit on\n"
    "port C: channel 0 data-out on A0 and clock on A1, channel 1 on A2/A3,\n"
    "channel 2 on A4/A5. A conversion is offset + load x counts-per-gram (+ noise).\n"
    "Bytes written to the terminal reach the board's serial input at the line's\n"
    "pace (a character time at the speed the other side set on the terminal,\n"
    "1.04 ms at 9600 baud), however many there are; the board's UART takes them\n"
    "at its own speed, and a byte sent at another comes out as a receiver at\n"
    "that speed makes it out (the board's bytes the same way back). Each time the\n"
    "terminal is opened the board restarts, as an Uno or a Nano does when its\n"
    "port opens: it is held in reset (its bootloader's wait, input lost) for\n"
    "--bootloader-ms, then its program starts; the modules keep converting.\n"
    "With --bootloader, a real bootloader sits at the top of the flash and every\n"
    "reset starts it (the boot-reset fuse): an opened terminal holds the chip\n"
    "65 ms (its start-up delay) with EXTRF set, then the bootloader waits for a\n"
    "programmer or starts the program; a page erase or write keeps the flash busy\n"
    "4.5 ms. Without --firmware the chip is blank but for the bootloader.\n"
    "A reset keeps RAM as it was; at each power-on (the start, power on) RAM\n"
    "holds random bytes. The EEPROM keeps its contents through power cuts.\n"
    "\n"
    "Options:\n"
    "  --firmware ELF       the board program (required without --bootloader)\n"
    "  --bootloader HEX     a bootloader's Intel HEX file, at a boot section start\n"
    "                       (0x7000, 0x7800, 0x7C00 or 0x7E00): the chip starts\n"
    "                       there at each reset, the reset flags are the chip's\n"
    "  --flash-dump FILE    the flash's 32768 bytes written to FILE at the end\n"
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
    "                       1000), the bootloader's wait played without one\n"
    "  --no-restart-on-open the board keeps running when its terminal opens (as\n"
    "                       boards with their own USB do)\n"
    "  --mcusr cleared|kept the reset flags the program finds in MCUSR: cleared\n"
    "                       (default), as the Uno's bootloader leaves them, or\n"
    "                       kept (PORF at power-on, EXTRF after a reset by DTR or\n"
    "                       the button, WDRF after a watchdog), as the old Nano\n"
    "                       bootloader or no bootloader leaves them (without\n"
    "                       --bootloader)\n"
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
    "  reset                the reset button: the board restarts as when its port\n"
    "                       opens\n"
    "  power off            the power cut (USB unplugged): the board and its\n"
    "                       modules stop, input is lost\n"
    "  power on             the power back: RAM random, the program starts at\n"
    "                       once, the modules settle before their first conversion\n"
    "  weak-write N         the Nth page write from now leaves a bit at 1 (once)\n"
    "  cut-power-at-write N the power is cut during the Nth page write from now:\n"
    "                       that page stays erased (power on brings it back)\n"
    "  quit\n"
    "\n"
    "Log lines, each \"US us \" (simulated microseconds since start) and then:\n"
    "  start PATH\n"
    "  port opened: board reset for MS ms (port opened, when not restarting;\n"
    "    port opened (board powered off))\n"
    "  reset button: board reset for MS ms   watchdog reset\n"
    "  port closed   board running (the reset over)\n"
    "  power off     power on: RAM holds random bytes\n"
    "  MCUSR 0xHH             the reset flags the program (or bootloader) is to find\n"
    "  bootloader at 0xHHHH-0x7FFF (N bytes)   flash blank but for the bootloader\n"
    "  program started        the bootloader handed over (once after each reset)\n"
    "  flash page erased 0xHHHH   flash page written 0xHHHH\n"
    "  flash page written 0xHHHH with a weak bit: 0xHHHH keeps a bit at 1\n"
    "  power cut during the write of flash page 0xHHHH: the page stays erased\n"
    "  board program crashed: the chip hangs until its next reset (with a\n"
    "    bootloader; without one the simulation ends)\n"
    "  rx 0xHH \"C\"            a byte reaching the board's serial input (and\n"
    "                         \" framing error\" from a host at another speed)\n"
    "  rx lost during reset: N bytes   rx lost while powered off: N bytes\n"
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

struct simulated_board {
    avr_t* avr = nullptr;
    // The terminal's master side; no slave is kept open here, so that the
    // opens of others show as events of the watch on the slave's path.
    simulated_line::terminal terminal;
    int open_watch = -1;
    restart_state restart;
    FILE* log = nullptr;
    std::string eeprom_path;
    std::vector<uint8_t> eeprom_saved;
    std::mt19937 noise_source;
    std::vector<std::unique_ptr<converter_module>> modules;
    avr_irq_t* uart_input = nullptr;
    avr_uart_t* uart = nullptr;
    input_feed feed;
    tx_line sent;

    // The real bootloader at the top of the flash, when there is one, and
    // the chip's self-programming it uses.
    std::optional<bootloader_image> bootloader;
    std::unique_ptr<self_programming> flash;
    program_entry entry;
    std::string flash_dump_path;

    // Bytes to hand to the board at the next read of a channel.
    std::array<std::string, channel_count> send_during_read;

    simulated_line::control_input control;
    bool quit = false;
    int stop_signal = 0;

    wall_anchor anchor;

    // RAM's contents at each power-on.
    std::mt19937 ram_source;
    // MCUSR as the chip holds it, which simavr's reset clears with the other
    // I/O registers: kept here to set the flags of the next reset.
    std::uint8_t mcusr = 0;
    // Set by every reset of the chip, ours or the watchdog's.
    bool reset_seen = false;
    std::vector<bool> power_changes;  // applied in order, between two instructions
};

// simavr calls the core's reset with the chip only: this is the board it belongs to.
simulated_board* the_board = nullptr;
void (*core_reset)(avr_t*) = nullptr;

void on_core_reset(avr_t* avr) {
    if (core_reset) core_reset(avr);
    the_board->reset_seen = true;
}

void log_line(simulated_board& board, const std::string& text, std::optional<avr_cycle_count_t> at = std::nullopt) {
    if (!board.log) return;
    std::fputs(log_line_text({at.value_or(board.avr->cycle), text}).c_str(), board.log);
    std::fflush(board.log);
}

void log_lines(simulated_board& board, const std::vector<std::string>& lines) {
    for (const auto& line : lines) log_line(board, line);
}

void log_entry_if_any(simulated_board& board, const std::optional<log_entry>& entry) {
    if (entry) log_line(board, entry->text, entry->at);
}

// ---- the board's serial input and output ------------------------------------

void inject(simulated_board& board, const std::string& bytes) {
    for (const char c : bytes) avr_raise_irq(board.uart_input, static_cast<uint8_t>(c));
}

// The speed of the board's UART, from its registers.
double chip_baud(const simulated_board& board) {
    avr_t* avr = board.avr;
    const auto ubrr =
        static_cast<uint16_t>(avr_regbit_get(avr, board.uart->ubrrl) | avr_regbit_get(avr, board.uart->ubrrh) << 8);
    return uart_baud(ubrr, avr_regbit_get(avr, board.uart->u2x) != 0);
}

// The speed the other side set on the terminal; 0 when it cannot be read.
double host_baud(const simulated_board& board) {
    termios mode{};
    if (tcgetattr(board.terminal.line_fd, &mode) != 0) return 0;
    const struct {
        speed_t code;
        double baud;
    } speeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
    const speed_t code = cfgetospeed(&mode);
    for (const auto& speed : speeds) {
        if (speed.code == code) return speed.baud;
    }
    return 0;
}

// A byte that went through the line onto the board's UART: as a receiver at
// the board's speed makes it out of a sender at the host's.
void deliver(simulated_board& board, uint8_t byte) {
    if (board.feed.sender_baud <= 0) {
        avr_raise_irq(board.uart_input, byte);
        return;
    }
    const char sent = static_cast<char>(byte);
    for (const received_byte& got : received_frames({&sent, 1}, board.feed.sender_baud, chip_baud(board)))
        avr_raise_irq(board.uart_input, got.value | (got.framing_error ? framing_error_flag : 0u));
}

// One character a character time, as the line delivers them, while the
// board's receiver has room.
avr_cycle_count_t feed_line_input(avr_t*, avr_cycle_count_t when, void* param) {
    auto& board = *static_cast<simulated_board*>(param);
    const feed_step step = take_feed_step(board.feed, when);
    if (step.byte) deliver(board, *step.byte);
    return step.next;
}

void start_feeding_if(simulated_board& board, bool start) {
    if (start) avr_cycle_timer_register(board.avr, board.feed.character, feed_line_input, &board);
}

void on_receiver_full(avr_irq_t*, uint32_t value, void* param) {
    receiver_full_changed(static_cast<simulated_board*>(param)->feed, value);
}

void on_receiver_room(avr_irq_t*, uint32_t value, void* param) {
    receiver_room_changed(static_cast<simulated_board*>(param)->feed, value);
}

void on_uart_input(avr_irq_t*, uint32_t value, void* param) {
    log_line(*static_cast<simulated_board*>(param),
             rx_text(static_cast<uint8_t>(value & 0xFF), (value & framing_error_flag) != 0));
}

void on_uart_output(avr_irq_t*, uint32_t value, void* param) {
    auto& board = *static_cast<simulated_board*>(param);
    const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    // What the other side's UART makes of it at its own speed; a byte with
    // a framing error reaches a raw terminal as 0.
    std::string line_bytes(1, static_cast<char>(byte));
    if (const double host = host_baud(board); host > 0) {
        line_bytes.clear();
        for (const received_byte& got :
             received_frames({reinterpret_cast<const char*>(&byte), 1}, chip_baud(board), host))
            line_bytes += got.framing_error ? '\0' : static_cast<char>(got.value);
    }
    // Nobody on the terminal: the bytes are lost, as on an unplugged line.
    if (!line_bytes.empty() && write(board.terminal.line_fd, line_bytes.data(), line_bytes.size()) < 0) {
        // EIO with no slave open, EAGAIN when the other side reads nothing.
    }
    log_entry_if_any(board, add_tx_byte(board.sent, byte, board.avr->cycle));
}

// simavr counts a parity bit in every frame, 11 bits for 8N1: the board's
// character time is set again from the frame the program chose, after each
// change of its speed or framing.
void set_character_time(simulated_board& board) {
    avr_t* avr = board.avr;
    avr_uart_t& uart = *board.uart;
    const auto ubrr = static_cast<uint16_t>(avr_regbit_get(avr, uart.ubrrl) | avr_regbit_get(avr, uart.ubrrh) << 8);
    uart.cycles_per_byte = uart_character_cycles(ubrr, avr_regbit_get(avr, uart.u2x) != 0,
                                                 frame_bits(avr->data[uart.r_ucsrb], avr->data[uart.r_ucsrc]));
}

void on_speed_write(avr_t*, avr_io_addr_t, uint8_t, void* param) {
    set_character_time(*static_cast<simulated_board*>(param));
}

// simavr keeps no watch on UCSR0C: the value is stored here.
void on_framing_write(avr_t* avr, avr_io_addr_t address, uint8_t value, void* param) {
    avr->data[address] = value;
    set_character_time(*static_cast<simulated_board*>(param));
}

avr_uart_t* find_uart(avr_t* avr) {
    for (avr_io_t* io = avr->io_port; io != nullptr; io = io->next) {
        if (io->kind != nullptr && std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t*>(io)->name == '0')
            return reinterpret_cast<avr_uart_t*>(io);
    }
    return nullptr;
}

// ---- EEPROM file ------------------------------------------------------------

uint8_t* eeprom_bytes(simulated_board& board) {
    // simavr hands out its own buffer when given none.
    avr_eeprom_desc_t desc{};
    desc.offset = 0;
    desc.size = eeprom_size;
    desc.ee = nullptr;
    avr_ioctl(board.avr, AVR_IOCTL_EEPROM_GET, &desc);
    return desc.ee;
}

// The file's first bytes, one more than the EEPROM holds; nothing without a file.
std::optional<std::string> read_file_start(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes(eeprom_size + 1, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

bool load_eeprom(simulated_board& board) {
    const auto eeprom = eeprom_at_start(board.eeprom_path.empty() ? std::nullopt : read_file_start(board.eeprom_path));
    if (!eeprom) {
        std::fprintf(stderr, "board_simulator: %s is longer than %zu bytes\n", board.eeprom_path.c_str(), eeprom_size);
        return false;
    }
    board.eeprom_saved = *eeprom;
    if (!board.eeprom_path.empty()) std::memcpy(eeprom_bytes(board), board.eeprom_saved.data(), eeprom_size);
    return true;
}

void save_eeprom_if_changed(simulated_board& board) {
    if (board.eeprom_path.empty()) return;
    const uint8_t* now = eeprom_bytes(board);
    if (!eeprom_changed(board.eeprom_saved, now)) return;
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

// Empty when the command was applied, else why not.
std::string apply_control(simulated_board& board, const std::string& line) {
    const parsed_control parsed = parse_control(line);
    if (!parsed.command) return parsed.why;
    const control_command& command = *parsed.command;
    converter_module& module = *board.modules[command.channel];
    if (const auto behaviour = behaviour_after(command, module.settings().behaviour)) {
        module.set_behaviour(*behaviour);
        return "";
    }
    switch (command.verb) {
        case control_verb::quit: board.quit = true; break;
        case control_verb::reset_button:
            if (const auto line = reset_button(board.restart)) log_line(board, *line);
            break;
        case control_verb::power_off:
        case control_verb::power_on: {
            const bool on = command.verb == control_verb::power_on;
            const bool will_be_on = board.power_changes.empty() ? board.restart.powered : board.power_changes.back();
            if (will_be_on == on) return on ? "already powered" : "already powered off";
            board.power_changes.push_back(on);
            break;
        }
        case control_verb::noise:
            for (auto& each : board.modules) each->settings().noise_counts = static_cast<int32_t>(command.count);
            break;
        case control_verb::send: start_feeding_if(board, queue_input(board.feed, command.bytes)); break;
        case control_verb::load: module.settings().load_grams = command.grams; break;
        case control_verb::wild: module.give_wild_conversion(static_cast<int32_t>(command.count)); break;
        case control_verb::send_during_read: board.send_during_read[command.channel] = command.bytes; break;
        case control_verb::weak_write:
        case control_verb::cut_power_at_write: {
            if (!board.flash) return "no bootloader: the flash is never written";
            flash_faults& faults = board.flash->faults();
            (command.verb == control_verb::weak_write ? faults.weak_bit_in : faults.power_cut_in) =
                static_cast<int>(command.count);
            break;
        }
        default: break;  // a change of behaviour, or none
    }
    return "";
}

void take_control_lines(simulated_board& board) {
    while (simulated_line::control_input_ready(board.control)) {
        for (const auto& line : simulated_line::read_control_lines(board.control)) {
            log_line(board, control_text(line, apply_control(board, line)));
        }
    }
}

// ---- terminal ---------------------------------------------------------------

// Opens and closes of the terminal's slave side by others. An open asks for
// the board's restart (done between two instructions, not inside a timer).
void take_terminal_events(simulated_board& board) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(board.open_watch, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) {
                if (const auto line = port_opened(board.restart)) log_line(board, *line);
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) log_line(board, "port closed");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void take_terminal_input(simulated_board& board) {
    char buffer[4096];
    for (;;) {
        // Without a slave open the master reads EIO: nothing is waiting.
        const ssize_t got = read(board.terminal.line_fd, buffer, sizeof buffer);
        if (got <= 0) return;
        const std::string_view bytes(buffer, static_cast<size_t>(got));
        // At the host's pace; the board's own when the terminal tells no speed.
        const double host = host_baud(board);
        const cycle_count character = line_character_cycles(host > 0 ? host : chip_baud(board));
        start_feeding_if(board, terminal_input(board.restart, board.feed, bytes, character, host));
    }
}

// ---- pacing -----------------------------------------------------------------

// Every millisecond of simulated time: wait for the wall clock when ahead,
// take in control lines and stop signals, keep the EEPROM file up to date.
avr_cycle_count_t on_tick(avr_t* avr, avr_cycle_count_t when, void* param) {
    auto& board = *static_cast<simulated_board*>(param);
    if (const auto wait_until_ns = wall_wait(board.anchor, when, simulated_line::monotonic_ns())) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(*wait_until_ns - simulated_line::monotonic_ns()));
    }
    if (const int number = simulated_line::take_stop_signal(); number != 0) board.stop_signal = number;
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

bool open_terminal(simulated_board& board) {
    // Raw, so that the line discipline never echoes the board's own bytes
    // back; the mode stays with the terminal for whoever opens it.
    const std::string why = simulated_line::open_new_pty(board.terminal, simulated_line::slave_hold::release);
    if (!why.empty()) {
        std::fprintf(stderr, "board_simulator: no pseudo-terminal: %s\n", why.c_str());
        return false;
    }
    const std::string& path = board.terminal.path;
    // Watched after our own close, so that only the opens of others show.
    board.open_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (board.open_watch < 0 ||
        inotify_add_watch(board.open_watch, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        std::fprintf(stderr, "board_simulator: cannot watch %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// simavr's UART would copy the board's lines to our standard error, and
// sleep a microsecond of wall time whenever the program polls it.
void quiet_uart(avr_t* avr) {
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
}

void set_mcusr(simulated_board& board, std::uint8_t value) {
    board.mcusr = value;
    board.avr->data[mcusr_address] = value;
    log_line(board, mcusr_text(value));
}

// The program's writes: a flag is cleared by writing 0, never set.
void on_mcusr_write(avr_t* avr, avr_io_addr_t addr, uint8_t value, void* param) {
    auto& board = *static_cast<simulated_board*>(param);
    board.mcusr = mcusr_after_write(board.mcusr, value);
    avr->data[addr] = board.mcusr;
}

// simavr's reset leaves the UART's transmitter on (for a program's printf
// without set-up); the chip's leaves UCSR0B at 0: a byte written to UDR0
// before the program enables the transmitter, by a blank chip's wild stack
// for one, goes nowhere.
void transmitter_off(simulated_board& board) { avr_regbit_clear(board.avr, board.uart->txen); }

// After any reset of the chip: simavr's reset cleared the simulator's own
// timers and the UART's settings; the modules are put back on their pins.
void after_chip_reset(simulated_board& board) {
    board.reset_seen = false;
    quiet_uart(board.avr);
    transmitter_off(board);
    avr_cycle_timer_register_usec(board.avr, tick_us, on_tick, &board);
}

// The reset line pulled (the port opened, the button): the program starts
// again from its first instruction once the bootloader's wait is over. RAM
// and EEPROM keep their contents.
void restart_board(simulated_board& board) {
    log_entry_if_any(board, flush_tx(board.sent));
    const std::uint8_t before = board.mcusr;
    avr_reset(board.avr);
    after_chip_reset(board);
    const auto lines = begin_restart(board.restart, board.feed, board.avr->cycle);
    tcflush(board.terminal.line_fd, TCIOFLUSH);
    for (auto& module : board.modules) module->after_board_reset();
    log_lines(board, lines);
    board.entry = {};
    set_mcusr(board, mcusr_at_start(before, reset_cause::reset_line, board.restart.mcusr_cleared));
}

// The program reset itself (its watchdog): it starts again at once.
void after_watchdog_reset(simulated_board& board) {
    log_entry_if_any(board, flush_tx(board.sent));
    after_chip_reset(board);
    for (auto& module : board.modules) module->after_board_reset();
    log_lines(board, watchdog_reset(board.feed));
    board.entry = {};
    set_mcusr(board, mcusr_at_start(board.mcusr, reset_cause::watchdog, board.restart.mcusr_cleared));
}

// A program run wild reaches any of the 65 536 data addresses: a blank
// chip's does, optiboot starting the empty application again and again, one
// return address more on the stack each time, until the stack pointer wraps
// below 0. A real chip carries on, and its next reset brings it back.
// simavr 1.6 logs such an address and calls the program crashed, but still
// reads and writes it in its data block, which holds only the chip's 2304
// bytes: the heap behind it is overwritten and the next reset fails. The
// block is widened to the whole address space, so the chip's faults stay
// inside it.
void cover_the_data_address_space(avr_t* avr) {
    constexpr std::size_t addresses = 0x10000;
    auto* wide = static_cast<std::uint8_t*>(std::calloc(addresses, 1));
    if (!wide) return;
    std::memcpy(wide, avr->data, avr->ramend + 1u);
    std::free(avr->data);  // simavr's malloc'ed block; avr_terminate frees the new one
    avr->data = wide;
}

// RAM as a chip powered up finds it: whatever its cells settled to.
void fill_ram_at_power_on(simulated_board& board) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned at = ram_start; at <= board.avr->ramend; ++at)
        board.avr->data[at] = static_cast<uint8_t>(byte(board.ram_source));
}

void power_board_on(simulated_board& board) {
    avr_reset(board.avr);
    after_chip_reset(board);
    fill_ram_at_power_on(board);
    log_lines(board, power_on(board.restart));
    board.entry = {};
    for (auto& module : board.modules) module->power_on();
    set_mcusr(board, mcusr_at_start(board.mcusr, reset_cause::power_on, board.restart.mcusr_cleared));
}

// The chip stops where it is; what it was sending is cut.
void power_board_off(simulated_board& board) {
    log_entry_if_any(board, flush_tx(board.sent));
    avr_reset(board.avr);
    after_chip_reset(board);
    tcflush(board.terminal.line_fd, TCIOFLUSH);
    for (auto& module : board.modules) module->power_off();
    log_lines(board, power_off(board.restart, board.feed));
}

// Simulated time goes on, the program does not run: held in reset, powered
// off, or hung.
void hold(simulated_board& board) {
    avr_t* avr = board.avr;
    const avr_cycle_count_t to_next_timer = avr_cycle_timer_process(avr);
    if (!board.restart.powered || board.restart.hung) {
        avr->cycle += std::max<avr_cycle_count_t>(1, to_next_timer);
        return;
    }
    avr->cycle += hold_step(board.restart, avr->cycle, to_next_timer);
    log_lines(board, release_if_due(board.restart, avr->cycle));
}

// ---- the bootloader and the flash -------------------------------------------

std::optional<bootloader_image> read_bootloader(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "board_simulator: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    hex_reading reading = read_hex(text);
    std::string why = reading.why;
    std::optional<bootloader_image> image;
    if (why.empty()) image = place_bootloader(std::move(reading.chunks), why);
    if (!image) std::fprintf(stderr, "board_simulator: %s is no bootloader: %s\n", path.c_str(), why.c_str());
    return image;
}

// The bootloader written at the top of the flash, and the boot-reset fuse
// set: the chip starts there now and at every reset.
void place_in_flash(avr_t* avr, const bootloader_image& image) {
    for (const hex_chunk& chunk : image.chunks)
        std::memcpy(avr->flash + chunk.address, chunk.bytes.data(), chunk.bytes.size());
    avr->reset_pc = image.start;
    avr->pc = image.start;
}

void dump_flash(const simulated_board& board) {
    if (board.flash_dump_path.empty()) return;
    FILE* file = std::fopen(board.flash_dump_path.c_str(), "wb");
    if (!file || std::fwrite(board.avr->flash, 1, flash_size, file) != flash_size || std::fclose(file) != 0)
        std::fprintf(stderr, "board_simulator: cannot write %s: %s\n", board.flash_dump_path.c_str(),
                     std::strerror(errno));
}

const char* state_name(int state) {
    switch (state) {
        case cpu_Done: return "done";
        case cpu_Crashed: return "crashed";
        case cpu_Stopped: return "stopped";
        default: return "other";
    }
}

int simulate(const options& options) {
    simulated_board board;
    board.eeprom_path = options.eeprom_path;
    board.noise_source.seed(options.seed);
    if (!options.log_path.empty()) {
        board.log = std::fopen(options.log_path.c_str(), "a");
        if (!board.log) {
            std::fprintf(stderr, "board_simulator: cannot open %s: %s\n", options.log_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    avr_global_logger_set(simavr_message);
    elf_firmware_t firmware{};
    if (!options.firmware.empty() && elf_read_firmware(options.firmware.c_str(), &firmware) != 0) {
        std::fprintf(stderr, "board_simulator: cannot read %s\n", options.firmware.c_str());
        return 1;
    }
    if (!options.bootloader.empty()) {
        board.bootloader = read_bootloader(options.bootloader);
        if (!board.bootloader) return 1;
    }
    board.avr = avr_make_mcu_by_name("atmega328p");
    if (!board.avr || avr_init(board.avr) != 0) {
        std::fprintf(stderr, "board_simulator: no simulated ATmega328P\n");
        return 1;
    }
    cover_the_data_address_space(board.avr);
    // simavr starts with an erased flash: a chip with no program is blank.
    if (!options.firmware.empty()) avr_load_firmware(board.avr, &firmware);
    board.avr->frequency = board_frequency;
    board.flash_dump_path = options.flash_dump_path;
    board.avr->sleep = no_sleep;
    the_board = &board;
    core_reset = board.avr->reset;
    board.avr->reset = on_core_reset;
    board.ram_source.seed(options.seed + 1);
    if (!load_eeprom(board)) return 2;

    if (!open_terminal(board)) return 1;
    board.restart = restart_setting(options);
    quiet_uart(board.avr);
    auto uart_irq = [&board](uint32_t which) { return avr_io_getirq(board.avr, AVR_IOCTL_UART_GETIRQ('0'), which); };
    board.uart_input = uart_irq(UART_IRQ_INPUT);
    board.uart = find_uart(board.avr);
    if (!board.uart) {
        std::fprintf(stderr, "board_simulator: the simulated chip has no UART 0\n");
        return 1;
    }
    avr_register_io_write(board.avr, board.uart->ubrrl.reg, on_speed_write, &board);
    avr_register_io_write(board.avr, board.uart->r_ucsrc, on_framing_write, &board);
    transmitter_off(board);
    avr_irq_register_notify(board.uart_input, on_uart_input, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUTPUT), on_uart_output, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUT_XOFF), on_receiver_full, &board);
    avr_irq_register_notify(uart_irq(UART_IRQ_OUT_XON), on_receiver_room, &board);

    module_events events;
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
        board.modules.push_back(std::make_unique<converter_module>(
            board.avr, channel, 2 * channel, 2 * channel + 1, options.modules[channel], board.noise_source, events));
    }

    if (!options.link_path.empty()) {
        const std::string why = simulated_line::make_link(board.terminal, options.link_path);
        if (!why.empty()) {
            std::fprintf(stderr, "board_simulator: %s\n", why.c_str());
            return 1;
        }
    }
    if (board.bootloader) {
        self_programming_events flash_events;
        flash_events.log = [&board](const std::string& text) { log_line(board, text); };
        flash_events.cut_power = [&board] { board.power_changes.push_back(false); };
        board.flash = std::make_unique<self_programming>(board.avr, flash_events);
        if (!board.flash->works()) {
            std::fprintf(stderr, "board_simulator: the simulated chip has no self-programming\n");
            return 1;
        }
        place_in_flash(board.avr, *board.bootloader);
    }

    log_line(board, "start " + board.terminal.path);
    if (board.bootloader)
        log_line(board, bootloader_text(*board.bootloader) + (options.firmware.empty() ? ", the rest blank" : ""));
    std::printf("%s\n", board.terminal.path.c_str());
    std::fflush(stdout);

    // The board plugged in: a power-on.
    avr_register_io_write(board.avr, mcusr_address, on_mcusr_write, &board);
    fill_ram_at_power_on(board);
    log_line(board, "power on: RAM holds random bytes");
    set_mcusr(board, mcusr_at_start(0, reset_cause::power_on, board.restart.mcusr_cleared));
    board.reset_seen = false;
    board.anchor = wall_anchor{simulated_line::monotonic_ns(), board.avr->cycle};
    avr_cycle_timer_register_usec(board.avr, tick_us, on_tick, &board);

    int state = cpu_Running;
    while (!board.quit && board.stop_signal == 0) {
        for (const bool on : board.power_changes) {
            if (on)
                power_board_on(board);
            else
                power_board_off(board);
        }
        board.power_changes.clear();
        if (restart_due(board.restart)) restart_board(board);
        if (board.restart.held_in_reset || !board.restart.powered || board.restart.hung) {
            hold(board);
            continue;
        }
        state = avr_run(board.avr);
        if (state == cpu_Done || state == cpu_Crashed) {
            const auto line = program_stopped(board.restart, board.bootloader.has_value(), state_name(state));
            if (!line) break;
            log_entry_if_any(board, flush_tx(board.sent));
            log_line(board, *line);
            continue;
        }
        if (board.reset_seen) after_watchdog_reset(board);
        if (board.bootloader && program_started(board.entry, board.avr->pc, board.bootloader->start))
            log_line(board, "program started");
    }
    log_entry_if_any(board, flush_tx(board.sent));
    save_eeprom_if_changed(board);
    dump_flash(board);
    int status = 0;
    if (board.quit) {
        log_line(board, "stop quit");
    } else if (board.stop_signal != 0) {
        log_line(board, std::string("stop ") + (board.stop_signal == SIGINT ? "SIGINT" : "SIGTERM"));
    } else {
        log_line(board, std::string("board stopped: ") + state_name(state));
        status = 1;
    }
    simulated_line::close_terminal(board.terminal);
    if (board.log) std::fclose(board.log);
    std::fflush(stdout);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    simulated_line::keep_standard_streams_open();
    const parsed_options parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.result) {
        case parsed_options::outcome::help: std::fputs(usage_text, stdout); return 0;
        case parsed_options::outcome::usage_error:
            std::fprintf(stderr, "board_simulator: %s (see --help)\n", parsed.why.c_str());
            return 2;
        case parsed_options::outcome::run: break;
    }
    if (!simulated_line::install_stop_signals()) return 1;
    return simulate(parsed.settings);
}
