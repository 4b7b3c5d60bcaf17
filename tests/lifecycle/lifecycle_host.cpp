// A host that loads and unloads the library over and over, as a host program
// does when its user switches drivers, and checks that the process comes back
// to where it was each time: not one handle, thread or thread-local slot
// more, and no memory that grows with the number of cycles.
//
//   lifecycle_host LIBRARY CASE [WARM_UP MEASURED]
//
//   load-unload  loads and unloads; no export is called
//   exports      titre, nead, sad and rsad on each load; the port question,
//                asked at the first call, gets no answer (no display, no terminal)
//   exchange     ead again more than a second after the first call, on the
//                library's clock, which the host moves forward
//                (library_host/library_clock.h): an exchange with the absent link, which
//                sleeps the wait
//   dialog       titre on each load with a display: the port question shows
//                and a thread of the host closes it
//
// The host shares no header with the library; it declares what it calls.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "library_host/library_clock.h"
#include "library_host/library_host.h"
#include "process_probe.h"

#if defined(__i386__)
#define CALLEE_POPS __attribute__((stdcall))
#else
#define CALLEE_POPS
#endif

namespace {

using namespace library_host;

using text_of_nothing = const char*(CALLEE_POPS*)();
using text_of_channel = const char*(CALLEE_POPS*)(int32_t);
using number_of_channel = double(CALLEE_POPS*)(int32_t);
using set_number = double(CALLEE_POPS*)(int32_t, double);

constexpr double error_reading = -777.77;
// The scale is asked at most once a second; past that, a reading exchanges.
constexpr double past_refresh_interval_ms = 1100.0;

struct library_calls {
    text_of_nothing titre = nullptr;
    text_of_channel nead = nullptr;
    number_of_channel ead = nullptr;
    set_number sad = nullptr;
    number_of_channel rsad = nullptr;
};

template <typename F>
bool resolve(void* library, const char* name, F& function, std::string& fault) {
    function = reinterpret_cast<F>(find_export(library, name));
    if (function == nullptr) fault = std::string("the library has no export ") + name;
    return function != nullptr;
}

bool resolve_all(void* library, library_calls& calls, std::string& fault) {
    return resolve(library, "titre", calls.titre, fault) && resolve(library, "nead", calls.nead, fault) &&
           resolve(library, "ead", calls.ead, fault) && resolve(library, "sad", calls.sad, fault) &&
           resolve(library, "rsad", calls.rsad, fault);
}

std::string expect_text(const char* call, const char* got, const char* want) {
    if (got != nullptr && std::strcmp(got, want) == 0) return {};
    return std::string(call) + " gave \"" + (got ? got : "(null)") + "\", not \"" + want + "\"";
}

std::string expect_number(const char* call, double got, double want) {
    if (std::fabs(got - want) < 0.005) return {};
    return std::string(call) + " gave " + std::to_string(got) + ", not " + std::to_string(want);
}

std::string call_exports(const library_calls& calls) {
    std::string fault = expect_text("titre()", calls.titre(), "Arduino+SEN0160");
    if (fault.empty()) fault = expect_text("nead(0)", calls.nead(0), "masse (g) contacts 0-1");
    if (fault.empty()) fault = expect_number("sad(0, 5)", calls.sad(0, 5.0), 5.0);
    if (fault.empty()) fault = expect_number("rsad(0)", calls.rsad(0), 5.0);
    return fault;
}

std::string exchange_once(const library_calls& calls) {
    // A 1 ms wait: the exchange still sleeps, so the timer resolution is asked for.
    std::string fault = expect_number("sad(0, 1)", calls.sad(0, 1.0), 1.0);
    if (!fault.empty()) return fault;
    calls.ead(0);  // within the first second after the load this answers from the cache
    advance_library_clock(past_refresh_interval_ms);
    // No link: the exchange writes nothing, sleeps the wait, finds no reply.
    // An answer from the cache would not sleep.
    const long sleeps_before = library_sleeps();
    fault = expect_number("ead(0) past the first second", calls.ead(0), error_reading);
    if (fault.empty() && library_sleeps() == sleeps_before)
        fault = "ead(0) past the first second did not exchange: it did not sleep the wait";
    return fault;
}

std::string ask_and_close_port_question(const library_calls& calls) {
    start_port_question_user("");       // the user closes the question
    const char* title = calls.titre();  // returns once the question is closed
    if (!stop_port_question_user().shown) return "the port question did not show";
    return expect_text("titre()", title, "Arduino+SEN0160");
}

enum class cycle_case { load_unload, exports, exchange, dialog };

struct case_name {
    const char* name;
    cycle_case which;
};

constexpr case_name case_names[] = {
    {"load-unload", cycle_case::load_unload},
    {"exports", cycle_case::exports},
    {"exchange", cycle_case::exchange},
    {"dialog", cycle_case::dialog},
};

bool case_named(const char* name, cycle_case& chosen) {
    for (const case_name& entry : case_names) {
        if (std::strcmp(name, entry.name) == 0) {
            chosen = entry.which;
            return true;
        }
    }
    return false;
}

std::string run_calls(const library_calls& calls, cycle_case chosen) {
    switch (chosen) {
        case cycle_case::exports: return call_exports(calls);
        case cycle_case::exchange: return exchange_once(calls);
        case cycle_case::dialog: return ask_and_close_port_question(calls);
        case cycle_case::load_unload: break;
    }
    return {};
}

// One load, the case's calls, one unload. "" when all went as it should.
std::string run_cycle(const char* path, cycle_case chosen) {
    void* library = load_library(path);
    if (library == nullptr) return std::string("cannot load ") + path;
    library_calls calls;
    std::string fault;
    if (chosen == cycle_case::exchange) fault = watch_library_clock(library);
    if (fault.empty() && resolve_all(library, calls, fault)) fault = run_calls(calls, chosen);
    unload_library(library);
    // Else its unload never ran and the loop would prove nothing.
    if (fault.empty() && library_still_loaded(path, library)) fault = "the library is still loaded after its unload";
    return fault;
}

bool run_cycles(const char* path, cycle_case chosen, long count, long& done) {
    for (long i = 0; i < count; ++i, ++done) {
        const std::string fault = run_cycle(path, chosen);
        if (!fault.empty()) {
            std::fprintf(stderr, "lifecycle_host: cycle %ld: %s\n", done + 1, fault.c_str());
            return false;
        }
    }
    return true;
}

// Where the port question would show must match the case: a question that
// waits for an answer nobody gives would hang the loop.
std::string setting_fault(cycle_case chosen) {
    const question_place place = port_question_place();
    if (chosen == cycle_case::dialog) {
        return place == question_place::window ? "" : "the dialog case needs a display (run it under with_xvfb.sh)";
    }
    if (place == question_place::window) return "DISPLAY is set: the port question would open a window";
    if (place == question_place::terminal)
        return "a controlling terminal is open: the port question would wait (run under setsid)";
    return {};
}

// Counted objects must come back to the same number; byte counts may move
// by a margin, since caches of the system libraries may still grow a little,
// the way a hash table does, by steps that get rarer.
enum class allowance { none, heap_bytes, page_bytes };

struct growth_check {
    const char* what;
    long long process_usage::*field;
    allowance allowed;
};

constexpr growth_check checks[] = {
    {"handles", &process_usage::handles, allowance::none},
    {"threads", &process_usage::threads, allowance::none},
    {"lowest free thread-local slot", &process_usage::free_tls_slot, allowance::none},
    {"live heap bytes", &process_usage::heap_bytes, allowance::heap_bytes},
    {"private bytes", &process_usage::private_bytes, allowance::page_bytes},
};

// The live heap bytes of a cycle that leaks nothing come back exactly; what
// was seen to grow without a leak (libX11's caches: 5.5 KB over 800 cycles)
// stays far below 256 bytes a measured cycle, while a leak of even 1 KB a
// cycle (one small record with its buffer) exceeds that four times over.
// Private memory moves by whole pages and heap segments (one step of 64 KB
// was seen while the live bytes stayed put), so it may grow by 256 KB at
// least. What leaks there without going through the heap (a thread stack, a
// mapping) leaks a page (4 KB) a cycle or more: 800 KB over the 200 measured
// cycles of the shortest loops.
long long allowed_growth(allowance allowed, long measured) {
    const long long per_cycle = 256LL * measured;
    switch (allowed) {
        case allowance::none: return 0;
        case allowance::heap_bytes: return per_cycle;
        case allowance::page_bytes: return per_cycle > 256 * 1024 ? per_cycle : 256 * 1024;
    }
    return 0;
}

void print_handle_kinds(const std::map<std::string, long long>& before, const std::map<std::string, long long>& after) {
    std::map<std::string, long long> all = before;
    for (const auto& [kind, count] : after) all.emplace(kind, 0);
    for (const auto& [kind, ignored] : all) {
        const long long was = before.count(kind) ? before.at(kind) : 0;
        const long long is = after.count(kind) ? after.at(kind) : 0;
        if (was != is) std::printf("  handles of kind %s: %lld -> %lld\n", kind.c_str(), was, is);
    }
}

}  // namespace

int main(int argc, char** argv) {
    cycle_case chosen{};
    if ((argc != 3 && argc != 5) || !case_named(argv[2], chosen)) {
        std::fprintf(stderr, "usage: lifecycle_host LIBRARY load-unload|exports|exchange|dialog [WARM_UP MEASURED]\n");
        return 2;
    }
    const char* path = argv[1];
    const long warm_up = argc == 5 ? std::atol(argv[3]) : 200;
    const long measured = argc == 5 ? std::atol(argv[4]) : 1000;
    if (warm_up < 1 || measured < 2) {
        std::fprintf(stderr, "lifecycle_host: at least 1 warm-up cycle and 2 measured ones\n");
        return 2;
    }
    const std::string fault = setting_fault(chosen);
    if (!fault.empty()) {
        std::fprintf(stderr, "lifecycle_host: %s\n", fault.c_str());
        return 2;
    }

    long done = 0;
    // The warm-up lets what is made once per process (system caches, the
    // loader's tables, system libraries that stay loaded) settle first.
    if (!run_cycles(path, chosen, warm_up, done)) return 1;
    const std::map<std::string, long long> kinds_before = handles_by_kind();
    const process_usage before = measure_process();
    if (!run_cycles(path, chosen, measured / 2, done)) return 1;
    const process_usage halfway = measure_process();
    if (!run_cycles(path, chosen, measured - measured / 2, done)) return 1;
    const process_usage after = measure_process();

    std::printf("%s: %ld warm-up cycles, then %ld measured (before -> halfway -> after)\n", argv[2], warm_up, measured);
    bool flat = true;
    for (const growth_check& check : checks) {
        const long long growth = after.*check.field - before.*check.field;
        const long long allowed = allowed_growth(check.allowed, measured);
        const bool within = check.allowed == allowance::none ? growth == 0 : growth < allowed;
        std::printf("%-30s %12lld -> %12lld -> %12lld (%+lld, allowed %lld)%s\n", check.what, before.*check.field,
                    halfway.*check.field, after.*check.field, growth, allowed, within ? "" : "  <-- grows");
        flat = flat && within;
    }
    if (!flat) {
        print_handle_kinds(kinds_before, handles_by_kind());
        return 1;
    }
    return 0;
}
