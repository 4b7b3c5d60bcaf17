// --tare, --etalonne, --zero and --reglages: the scale set up through its
// board program's console, on the port given or found.
#pragma once

#include "options.h"
#include "tool_status.h"

namespace vardelo_host {

exit_status run_setup_command(const tool_options& options);

}  // namespace vardelo_host
