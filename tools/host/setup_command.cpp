#include "setup_command.h"

#include "board_console/scale_setup.h"
#include "loader/board_loading.h"
#include "screen/console.h"

namespace vardelo_host {
namespace {

// The port given, else the one found by the library's probe rule: asked
// only of a person at a terminal, a script's only port taken. Said when
// there is none.
port_choice command_port(const tool_options& options, const console_output& io) {
    const std::function<std::optional<std::string>(const std::string&)> question = [](const std::string& prompt) {
        return ask(prompt);
    };
    port_choice port = board_port(options.port, io, can_answer() ? &question : nullptr);
    if (!port.port) write_error(port.why);
    return port;
}

}  // namespace

exit_status run_setup_command(const tool_options& options) {
    const console_output io{write_stdout, write_error};
    const port_choice port = command_port(options, io);
    return port.port ? set_up_scale(*port.port, options.setup, io) : port.status;
}

exit_status run_load_command(const tool_options& options) {
    const console_output io{write_stdout, write_error};
    const port_choice port = command_port(options, io);
    return port.port ? load_board_program(*port.port, options.program_file, tool_load_world(io)) : port.status;
}

}  // namespace vardelo_host
