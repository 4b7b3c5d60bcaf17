// What a double-click shows: a short menu in French, each entry one thing
// a teacher does with the scale (first of all, loading the board program
// into a bare board), and the guided calibration. The menu
// works through menu_world, so that the tests can answer for the person
// and put a simulated board behind the port.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board_console/board_line.h"
#include "board_console/console_session.h"
#include "board_console/port_listing.h"
#include "board_console/scale_setup.h"
#include "options.h"
#include "tool_status.h"

namespace vardelo_host {

struct menu_world {
    // Shows the prompt, returns the line typed; nullopt at the end of the input.
    std::function<std::optional<std::string>(const std::string& prompt)> ask;
    console_output io;
    // "Vérifier la balance": the driver loaded and the masses read.
    std::function<exit_status()> check_scale;
    // The board's port, asked once for the menu's whole run.
    std::function<port_choice()> choose_port;
    std::function<std::unique_ptr<board_line>(const std::string& port, exit_status& status, std::string& why)>
        open_line;
    session_timing timing;
    // "Charger le programme de la carte": balance_sen0160.hex loaded into
    // the board on the port through its bootloader.
    std::function<exit_status(const std::string& port)> load_program;
};

// Until the person quits, or the input ends.
exit_status run_menu(const menu_world& world);

// The menu on the tool's own console, the driver and the ports.
exit_status run_tool_menu(const tool_options& options);

}  // namespace vardelo_host
