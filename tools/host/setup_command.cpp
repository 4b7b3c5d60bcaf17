#include "setup_command.h"

#include "board_console/scale_setup.h"
#include "screen/console.h"

namespace vardelo_host {

exit_status run_setup_command(const tool_options& options) {
    const console_output io{write_stdout, write_error};
    const port_choice port = board_port(options.port, io);
    if (!port.port) {
        write_error(port.why);
        return port.status;
    }
    return set_up_scale(*port.port, options.setup, io);
}

}  // namespace vardelo_host
