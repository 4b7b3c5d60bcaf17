// The commands on the board itself, on the port given or found: --tare,
// --etalonne, --zero and --reglages through its board program's console,
// and --charge-programme through its bootloader.
#pragma once

#include "options.h"
#include "tool_status.h"

namespace vardelo_host {

exit_status run_setup_command(const tool_options& options);
exit_status run_load_command(const tool_options& options);

}  // namespace vardelo_host
