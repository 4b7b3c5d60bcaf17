#include "device/lifecycle.h"

#include "base/clock.h"
#include "device/connect.h"
#include "device/device_state.h"
#include "journal/journal.h"
#include "journal/journal_file.h"

namespace vardelo {

void ensure_loaded() {
    // A host window procedure run by the dialog's message loop may call an
    // export while the load is under way: it works with the state as it is.
    device_state& s = state();
    if (s.stage != load_stage::not_loaded) return;
    // The state is whole before the question: what a host window procedure
    // sets while the question is open (the wait, an output) is kept.
    s = device_state{};
    s.stage = load_stage::loading;

    journal::open();
    if (journal::enabled()) {
        // Who is talking: which file of the library, which build, which host.
        journal::write(journal::library_loaded{VARDELO_VERSION, static_cast<std::int64_t>(sizeof(void*) * 8),
                                               journal::library_file_path(), journal::host_program_path(),
                                               static_cast<std::int64_t>(journal::process_id())});
    }
    s.last_exchange_ms = clock_ms();
    s.port_name = run_port_selection();
    s.last_exchange_ms = clock_ms();
    s.stage = load_stage::loaded;
}

void run_unload_sequence() {
    release_timer_resolution();
    // The state goes, its stage with it: a load after this one starts afresh.
    release_state();
    journal::write(journal::library_unloaded{});
    journal::close();
}

}  // namespace vardelo
