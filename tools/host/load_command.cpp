#include "load_command.h"

#include "loader/board_loading.h"
#include "screen/console.h"

namespace vardelo_host {

exit_status run_load_command(const tool_options& options) {
    const console_output io{write_stdout, write_error};
    // Asked only of a person at a terminal; a script's only port is taken.
    const std::function<std::optional<std::string>(const std::string&)> question = [](const std::string& prompt) {
        return ask(prompt);
    };
    const port_choice port = board_port(options.port, io, can_answer() ? &question : nullptr);
    if (!port.port) {
        write_error(port.why);
        return port.status;
    }
    return load_board_program(*port.port, options.program_file, tool_load_world(io));
}

}  // namespace vardelo_host
