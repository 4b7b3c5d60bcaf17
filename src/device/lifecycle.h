// Load and unload of the library.
#pragma once

namespace vardelo {

// Runs the load sequence the first time it is called, and never again:
// every export calls it before doing its work. The load runs here rather
// than in the loader's notification, since the port dialog shown under the
// loader lock could deadlock the host.
void ensure_loaded();

// Closes every port still held, gives back the timer resolution and
// releases the state. Called from the loader's detach notification or the
// shared object's destructor.
void run_unload_sequence();

}  // namespace vardelo
