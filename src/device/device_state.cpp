#include "device/device_state.h"

namespace vardelo {

namespace {

// Held by pointer, not as a static object: at process exit the C++ runtime
// destroys static objects before the shared object's unload notification
// runs, and the unload must still find the record (and close the working
// link in it).
device_state* the_state = nullptr;

}  // namespace

device_state& state() {
    if (the_state == nullptr) the_state = new device_state;
    return *the_state;
}

void release_state() {
    delete the_state;
    the_state = nullptr;
}

}  // namespace vardelo
