#include "device/lifecycle.h"

#include "base/clock.h"
#include "device/connect.h"
#include "device/device_state.h"
#include "serial/serial_link.h"

namespace vardelo {

namespace {

enum class load_stage { not_loaded, loading, loaded };
load_stage stage = load_stage::not_loaded;

}  // namespace

void ensure_loaded() {
    // A host window procedure run by the dialog's message loop may call an
    // export while the load is under way: it works with the state as it is.
    if (stage != load_stage::not_loaded) return;
    stage = load_stage::loading;

    device_state& s = state();
    s.binary_output_table.fill(0);
    s.reading_cache = {"0", "0", "0"};
    run_port_selection();
    s.measurement_wait_ms = default_measurement_wait_ms;
    s.last_exchange_ms = clock_ms();

    stage = load_stage::loaded;
}

void run_unload_sequence() {
    serial::close_all_ports();
    release_timer_resolution();
    release_state();
    stage = load_stage::not_loaded;
}

}  // namespace vardelo
