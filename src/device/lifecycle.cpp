#include "device/lifecycle.h"

#include "base/clock.h"
#include "base/journal.h"
#include "base/journal_file.h"
#include "device/connect.h"
#include "device/device_state.h"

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
    if (journal::enabled()) {
        // Who is talking: which file of the library, which build, which host.
        namespace words = journal_text;
        const std::string bits = std::to_string(sizeof(void*) * 8) + " bits";
        journal::write(
            words::load_category,
            journal::joined({"vardelo_arduino_SEN0160 ", VARDELO_VERSION, ", ", bits, ", ", words::library_file, " ",
                             journal::library_file_path(), ", ", words::host_program, " ", journal::host_program_path(),
                             ", ", words::process_word, " ", std::to_string(journal::process_id())}));
    }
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
    release_timer_resolution();
    release_state();
    journal::write(journal_text::unload_category, "ports fermés");
    journal::close();
    stage = load_stage::not_loaded;
}

}  // namespace vardelo
