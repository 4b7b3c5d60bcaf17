#include "device/lifecycle.h"

#include "base/clock.h"
#include "base/journal.h"
#include "base/journal_file.h"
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

    journal::open();
    journal::write("chargement", std::string("vardelo_arduino_SEN0160 ") + VARDELO_VERSION + ", processus " +
                                     std::to_string(journal::process_id()));
    // The state is whole before the question: what a host window procedure
    // sets while the question is open (the wait, an output) is kept.
    device_state& s = state();
    s = device_state{};
    s.last_exchange_ms = clock_ms();
    s.port_question_open = true;
    s.port_name = run_port_selection();
    s.port_question_open = false;
    s.last_exchange_ms = clock_ms();

    stage = load_stage::loaded;
}

void run_unload_sequence() {
    serial::close_all_ports();
    release_timer_resolution();
    release_state();
    journal::write("déchargement", "ports fermés");
    journal::close();
    stage = load_stage::not_loaded;
}

}  // namespace vardelo
