// Checking the scale as an acquisition program would use it: the driver
// loaded (from the tool's folder unless named), what it declares listed,
// the wait set, and the masses read and explained when asked. For --list,
// --read, a double-click without anyone to answer, and the menu's
// "Vérifier la balance".
#pragma once

#include "options.h"
#include "tool_status.h"

namespace vardelo_host {

exit_status check_scale(const tool_options& options);

}  // namespace vardelo_host
