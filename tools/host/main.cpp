// vardelo-host: loads a driver library of the ea/ead/titre interface, lists
// what it declares and reads its masses, the way a data-acquisition host
// would, for checking a scale and a driver; sets the scale up (tare,
// calibration, zero mode) by talking to its board program's console; and
// loads that program into the board through its bootloader.
#include <string>
#include <vector>

#include "check/scale_check.h"
#include "menu/tool_menu.h"
#include "options.h"
#include "screen/console.h"
#include "setup_command.h"

namespace {

using namespace vardelo_host;

// A console window opened for the tool alone closes when it ends: what it
// printed, an error above all, would vanish unread.
int keeping_the_window_open(exit_status status) {
    if (console_closes_with_tool()) wait_for_enter("\nAppuyez sur Entrée pour fermer cette fenêtre.\n");
    return status_code(status);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argument_text(argv[i]));

    const parsed_options parsed = parse_options(args);
    if (!parsed.options) {
        write_error(parsed.error);
        write_stderr("Pour l'aide : vardelo-host --help\n");
        return keeping_the_window_open(exit_status::usage);
    }
    const tool_options& options = *parsed.options;
    switch (options.action) {
        case tool_action::help: write_stdout(usage_text()); return keeping_the_window_open(exit_status::ok);
        case tool_action::version: write_stdout(version_text()); return keeping_the_window_open(exit_status::ok);
        case tool_action::set_up: return keeping_the_window_open(run_setup_command(options));
        case tool_action::load: return keeping_the_window_open(run_load_command(options));
        // Quitting the menu is the person's own choice: the window may close.
        case tool_action::menu: return status_code(run_tool_menu(options));
        case tool_action::describe: break;
        case tool_action::read:
            // Nothing on the command line is a double-click: someone who
            // can answer chooses what to do; nobody, and the masses are read.
            if (options.started_bare && can_answer()) return status_code(run_tool_menu(options));
            break;
    }
    return keeping_the_window_open(check_scale(options));
}
