// --charge-programme: the board program loaded into the board through its
// bootloader, on the port given or found.
#pragma once

#include "options.h"
#include "tool_status.h"

namespace vardelo_host {

exit_status run_load_command(const tool_options& options);

}  // namespace vardelo_host
