// What the board simulator decides apart from simavr and the terminal: its
// command line and control commands, the pace of the board's serial input,
// the restarts (the terminal opened, the reset button, a watchdog) and the
// power cut, the reset flags the program finds, the log's lines, the EEPROM
// file's rules, a converter's value and keeping the simulation to the wall
// clock. Nothing here reads a
// clock or touches a file or the simulated chip: every step is given the
// simulated time (cycles of the board's 16 MHz clock since start) or the
// wall time (nanoseconds on the monotonic clock), and says what the program
// around it is to do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_clock.h"
#include "module_settings.h"

namespace board_sim {

constexpr int channel_count = 3;
constexpr std::size_t eeprom_size = 1024;
// The simulator's own work (control lines, terminal, EEPROM file, the wall
// clock) is done every simulated millisecond.
constexpr std::uint32_t tick_us = 1000;
// 10 bits a character at 9600 baud: 1041.67 us, 16667 cycles at 16 MHz.
constexpr cycle_count character_cycles = board_frequency / 960;
// A reset (the reset line, a watchdog) holds the chip for its start-up
// delay before its first instruction: 14 clock cycles and 65 ms with the
// Uno's and the Nano's fuses (SUT 11, a crystal).
constexpr cycle_count reset_startup_cycles = 65000 * cycles_per_us;
// Behind the wall clock by more than this, the simulation gives up catching
// up (it never runs faster than real time to make up for a loaded machine).
constexpr long long largest_lag_ns = 20'000'000;

// The ATmega328P's data space: registers and I/O below 0x100, then 2 KB of
// RAM up to 0x8FF. MCUSR, the reset flags, is at 0x54 (I/O 0x34).
constexpr std::uint16_t ram_start = 0x100;
constexpr std::uint16_t mcusr_address = 0x54;
constexpr std::uint8_t power_on_flag = 0x01;  // PORF
constexpr std::uint8_t external_flag = 0x02;  // EXTRF: the reset line (DTR, the button)
constexpr std::uint8_t watchdog_flag = 0x08;  // WDRF

// ---- the log --------------------------------------------------------------

struct log_entry {
    cycle_count at;
    std::string text;
};

// One line of the log file, newline included: "US us TEXT".
std::string log_line_text(const log_entry& entry);

// A byte reaching the board's serial input: rx 0xHH "C", and
// " framing error" when the UART found its stop bit low (a host at another
// speed).
std::string rx_text(std::uint8_t byte, bool framing_error = false);

// "control LINE: ok", or "control LINE: error: WHY".
std::string control_text(const std::string& line, const std::string& why);

// ---- the command line -----------------------------------------------------

struct options {
    std::string firmware;  // none with a bootloader: a blank chip
    // A bootloader's Intel HEX file, run at the top of the flash as the
    // boot-reset fuse makes the chip do: every reset starts it, a port
    // opened resets the chip into it, and the program starts when it hands
    // over. Without one, the bootloader's wait is played (bootloader_ms).
    std::string bootloader;
    std::string flash_dump_path;  // the flash written there at the end
    std::string link_path;
    std::string log_path;
    std::string eeprom_path;
    std::array<module_settings, channel_count> modules;
    unsigned seed = 1;
    std::uint32_t bootloader_ms = 1000;
    bool restart_on_open = true;
    // What the program finds in MCUSR: cleared, as the Uno's bootloader
    // (optiboot) leaves it, or kept, as the old Nano bootloader or a program
    // loaded without a bootloader finds it.
    bool mcusr_cleared = true;
};

struct parsed_options {
    enum class outcome { run, help, usage_error };
    outcome result = outcome::run;
    options settings;
    std::string why;  // usage_error: what is wrong
};

// The arguments after the program's name. --help wins when it comes before
// any error; the first error is the one told.
parsed_options parse_options(const std::vector<std::string>& arguments);

// ---- control commands -----------------------------------------------------

enum class control_verb {
    quit,
    noise,
    send,
    load,
    absent,
    present,
    normal,
    data_line_low,
    wild,
    stuck,
    send_during_read,
    power_off,
    power_on,
    reset_button,
    weak_write,
    cut_power_at_write
};

struct control_command {
    control_verb verb = control_verb::quit;
    int channel = 0;    // the verbs on a channel
    double grams = 0;   // load
    long count = 0;     // noise: counts; wild: the value; weak-write, cut-power-at-write: page writes
    std::string bytes;  // send, send-during-read: unescaped
    module_behaviour stuck_at = module_behaviour::stuck_high;  // stuck
};

struct parsed_control {
    std::optional<control_command> command;
    std::string why;  // when there is no command
};

// One line of standard input, as the log acknowledges it.
parsed_control parse_control(const std::string& line);

// What a command on a channel makes of the module's behaviour: nothing when
// it leaves it alone (present on a module there, normal or data-line-low on
// an absent one, and every command that is not about the behaviour).
std::optional<module_behaviour> behaviour_after(const control_command& command, module_behaviour current);

// ---- the board's serial input ---------------------------------------------

// Bytes from the terminal not yet on the board's serial input, fed one
// character time apart while the board's receiver has room: held back while
// its receive buffer is full (nothing is lost).
struct input_feed {
    std::deque<std::uint8_t> bytes;
    bool receiver_full = false;
    bool feeding = false;  // a step is due: the program has a timer running
    // The line's pace: a character time at the speed the bytes were sent at
    // (the host's, set on the terminal).
    cycle_count character = character_cycles;
    double sender_baud = 0;  // 0: the board's own speed (control input)
};

// Adds bytes at the end, sent at `sender_baud` (0: at the board's own
// speed), one `character` apart; true when the program is to start
// feeding, the first step one character time from now.
bool queue_input(input_feed& feed, std::string_view bytes, cycle_count character = character_cycles,
                 double sender_baud = 0);

struct feed_step {
    std::optional<std::uint8_t> byte;  // onto the board's serial input now
    cycle_count next = 0;              // the next step; 0 when feeding stops
};

// The step due at `when`.
feed_step take_feed_step(input_feed& feed, cycle_count when);

// The board's receiver said it is full (value != 0) or not.
void receiver_full_changed(input_feed& feed, std::uint32_t value);
// The board's receiver said it has room again (value != 0).
void receiver_room_changed(input_feed& feed, std::uint32_t value);

// ---- restarts and the power ------------------------------------------------

// As an Uno or a Nano does when its port opens: DTR pulls the reset line, the
// bootloader waits (input meanwhile lost), then the program starts again.
// Opens close together (the library's probe, then its link) make one reset,
// held from the last of them; each is logged. The reset button does the
// same. RAM keeps its contents through a reset; a power cut loses them (at
// the next power-on RAM holds random bytes), the EEPROM keeps its own.
struct restart_state {
    bool restart_on_open = true;
    cycle_count bootloader_cycles = 0;
    bool mcusr_cleared = true;
    bool powered = true;
    int opens_to_restart = 0;  // opens seen since the last restart
    bool button_pressed = false;
    bool held_in_reset = false;
    cycle_count release_cycle = 0;  // held in reset until this cycle
    std::size_t lost_in_reset = 0;
    std::size_t lost_while_off = 0;
    // A program that crashed with a bootloader on the chip: it runs wild
    // until the next reset or power cut, as a real chip would.
    bool hung = false;
};

restart_state restart_setting(const options& o);

// Another opened the terminal: the line to log at once when the board keeps
// running (or is powered off); nothing when it is to restart (restart_due).
std::optional<std::string> port_opened(restart_state& state);

// The reset button pressed: nothing when the board is to restart, the
// line to log when it is powered off.
std::optional<std::string> reset_button(restart_state& state);

// Whether the board restarts before its next instruction.
bool restart_due(const restart_state& state);

// The restart begins at `now`: held in reset for the bootloader's wait, the
// feed emptied; the lines to log, one for each open and for the button.
std::vector<std::string> begin_restart(restart_state& state, input_feed& feed, cycle_count now);

// The power cut: the board stops where it is, what waited for it is lost.
std::vector<std::string> power_off(restart_state& state, input_feed& feed);

// The power back: the program starts at once (the Uno's bootloader only
// waits after a reset by its reset line).
std::vector<std::string> power_on(restart_state& state);

// The program reset itself through the watchdog: it starts again at once,
// RAM kept; what waited for it on the line is lost.
std::vector<std::string> watchdog_reset(input_feed& feed);

// Bytes that came from the terminal: lost while the board is in reset or
// powered off, else queued (the result as queue_input's).
bool terminal_input(restart_state& state, input_feed& feed, std::string_view bytes,
                    cycle_count character = character_cycles, double sender_baud = 0);

// The program stopped simavr (`state`: "crashed", "done"). With a bootloader
// the chip hangs until the next reset, which starts the bootloader again:
// the line to log. Without one, nothing: the simulation ends, the program
// under test being broken.
std::optional<std::string> program_stopped(restart_state& state, bool bootloader, const std::string& what);

enum class reset_cause { power_on, reset_line, watchdog };

// MCUSR as the program finds it after a reset, from MCUSR just before it:
// the chip sets the flag of the cause, keeps the others until the program
// clears them, and a power-on clears all but its own; the Uno's bootloader
// then clears them all (mcusr_cleared).
std::uint8_t mcusr_at_start(std::uint8_t before, reset_cause cause, bool mcusr_cleared);

// The program wrote `value` to MCUSR: a flag is cleared by writing 0 to
// it, never set by writing 1.
std::uint8_t mcusr_after_write(std::uint8_t before, std::uint8_t value);

// "MCUSR 0x02", the line logged when the program is to start with it.
std::string mcusr_text(std::uint8_t mcusr);

// Held in reset at `now`, with the next timer of the simulation due in
// `to_next_timer` cycles: how far simulated time moves on (at least a cycle,
// never past the release).
cycle_count hold_step(const restart_state& state, cycle_count now, cycle_count to_next_timer);

// The reset is over at `now` (its wait past): the lines to log; nothing
// while it goes on.
std::vector<std::string> release_if_due(restart_state& state, cycle_count now);

// ---- the board's serial output --------------------------------------------

// Bytes the board sent since its last line end, logged as one line.
struct tx_line {
    std::string bytes;
    cycle_count first = 0;
    cycle_count last = 0;
};

// A line is logged once its LF came, or at 256 bytes.
constexpr std::size_t longest_tx_line = 256;

// The board sent `byte` at `now`: the line to log when it ends one.
std::optional<log_entry> add_tx_byte(tx_line& line, std::uint8_t byte, cycle_count now);

// The bytes since the last line end as a line (at a restart and at the
// end), time-stamped with its first byte: tx TEXT last US us.
std::optional<log_entry> flush_tx(tx_line& line);

// ---- the EEPROM file --------------------------------------------------------

// The EEPROM at start from its file: blank (all 0xFF) without one, a
// shorter file leaving the rest blank; nothing when the file is longer.
// `file_start` holds at most the file's first eeprom_size + 1 bytes.
std::optional<std::vector<std::uint8_t>> eeprom_at_start(const std::optional<std::string>& file_start);

// Whether the board changed its EEPROM since it was last saved; a file is
// made only once it does (an EEPROM never written leaves none).
bool eeprom_changed(const std::vector<std::uint8_t>& saved, const std::uint8_t* now);

// ---- the converters ----------------------------------------------------------

// What a stuck converter gives, whatever its load: its limit; nothing for
// one that is not stuck.
std::optional<int32_t> stuck_value(module_behaviour behaviour);

// A conversion of a working converter: offset + load x counts per gram
// (rounded to a count) + `noise`, within the converter's limits.
int32_t loaded_value(const module_settings& settings, int32_t noise);

// ---- keeping to the wall clock ----------------------------------------------

// Simulated time `cycle` is due at wall time `wall_ns`.
struct wall_anchor {
    long long wall_ns = 0;
    cycle_count cycle = 0;
};

// At simulated time `when`, wall time `now_ns`: the wall time to wait until
// when the simulation is ahead; nothing when it is not (and when it is behind
// by more than largest_lag_ns, the anchor moves to now).
std::optional<long long> wall_wait(wall_anchor& anchor, cycle_count when, long long now_ns);

}  // namespace board_sim
