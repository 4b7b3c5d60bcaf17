// What the C++ runtime linked into the library keeps for the life of the process
// unless told otherwise: a library that is loaded and unloaded again and again
// must give it back at each unload.
#pragma once

namespace vardelo {

// Frees what the runtime holds until process exit (the emergency exception
// buffer). Called last at unload: no exception is thrown after it.
void release_static_runtime();

}  // namespace vardelo
