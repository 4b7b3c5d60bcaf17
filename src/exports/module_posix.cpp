// The shared object's unload notification. Nothing runs at load: the load
// sequence waits for the first export call, outside the dynamic loader.
#include "base/float_environment.h"
#include "base/thread_text.h"
#include "device/lifecycle.h"
#include "exports/static_runtime.h"

namespace {

__attribute__((destructor)) void on_unload() noexcept {
    // The host's floating-point state, whatever it is, stays its own.
    const vardelo::float_environment_guard floating_point;
    vardelo::run_unload_sequence();
    vardelo::release_thread_texts();
    vardelo::release_static_runtime();  // last: no exception is thrown after it
}

}  // namespace
