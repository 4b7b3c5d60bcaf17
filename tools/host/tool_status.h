// The tool's exit statuses, each with what it means: main and every action
// end with one, and --help lists them from this table.
#pragma once

#include <span>
#include <string_view>

namespace vardelo_host {

enum class exit_status : int {
    ok = 0,
    unusable_library = 1,
    usage = 2,
    no_good_reading = 3,
    board_asks_again = 4,  // unsteady load, a channel still taking its zero: try again
    no_measure = 5,        // no module, converter fault, out of range on that channel
    calibration_refused = 6,
    not_the_board_program = 7,  // no answer, or no version line in the answer to "aide"
    port_busy = 8,
    port_unusable = 9,       // no port found, or it does not open (absent, access denied, gone)
    not_confirmed = 10,      // the board program did not confirm: no answer, or one the tool does not know
    hex_file_unusable = 11,  // the program's file cannot be read, or is no Intel HEX
    program_too_large = 12,  // it does not fit below the bootloader
    no_bootloader = 13,      // no bootloader answers on the port, at either speed
    wrong_chip = 14,         // the board's chip is no ATmega328P
    read_back_differs = 15,
    load_interrupted = 16,  // the board stopped answering, or vanished, during the load
    interrupted = 130,      // as a shell reports a process ended by Ctrl-C
};

struct status_meaning {
    exit_status status;
    std::string_view meaning;  // French, for --help
};

std::span<const status_meaning> exit_statuses();

inline int status_code(exit_status status) { return static_cast<int>(status); }

}  // namespace vardelo_host
