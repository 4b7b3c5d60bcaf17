// A host of the driver, as data-acquisition programs are: it shares no header
// with the library, declares the exports it calls, loads the library by file
// name and calls the steps given on its command line, printing one line each:
//   <step> = <result> @<ms since load> +<ms the call took>
// Steps: ea:CH stdea:CH cea:CH ead:CH stdead:CH cead:CH eadouble:X
// stdeadouble:X ceadouble:X stdeadstr:T ceadstr:T sad:CH:V stdsadstr:T:U
// rsad:CH nead:CH titre sleep:MS until:MS await repeat:MS:STEP... (its
// result: "<n> calls, last <result>, values <each result seen>|...")
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calling_conventions.h"
#include "library_host/library_host.h"

namespace {

using int_callee = int32_t(CALLEE*)(int32_t);
using int_caller = int32_t(CALLER*)(int32_t);
using double_callee = double(CALLEE*)(int32_t);
using double_caller = double(CALLER*)(int32_t);
using double_of_double_callee = double(CALLEE*)(double);
using double_of_double_caller = double(CALLER*)(double);
using text_of_text_callee = const char*(CALLEE*)(const char*);
using text_of_text_caller = const char*(CALLER*)(const char*);
using text_of_two_texts_callee = const char*(CALLEE*)(const char*, const char*);
using set_double_callee = double(CALLEE*)(int32_t, double);
using text_callee = const char*(CALLEE*)(int32_t);
using text_of_nothing_callee = const char*(CALLEE*)();

void* library = nullptr;
double load_end_ms = 0.0;  // when the first call, which ran the load, returned

template <typename F>
F resolve(const char* name) {
    void* address = library_host::find_export(library, name);
    if (!address) {
        std::fprintf(stderr, "e2e_host: the library has no export %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(address);
}

std::vector<std::string> split(const std::string& step) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = step.find(':', start);
        parts.push_back(step.substr(start, colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

// Slots carry garbage in their upper 16 bits: only the low 16 bits count.
int32_t slot(const std::string& text) { return static_cast<int32_t>(0x5A5A0000u | (std::atoi(text.c_str()) & 0xFFFF)); }

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string quoted(const char* text) { return std::string("\"") + (text ? text : "(null)") + "\""; }

std::string run_step(const std::vector<std::string>& p) {
    const std::string& op = p[0];
    auto arg = [&](std::size_t i) -> const std::string& {
        static const std::string none;
        return i < p.size() ? p[i] : none;
    };
    if (op == "ea" || op == "stdea") return std::to_string(resolve<int_callee>(op.c_str())(slot(arg(1))));
    if (op == "cea") return std::to_string(resolve<int_caller>("cea")(slot(arg(1))));
    if (op == "ead" || op == "stdead") return number(resolve<double_callee>(op.c_str())(slot(arg(1))));
    if (op == "cead") return number(resolve<double_caller>("cead")(slot(arg(1))));
    if (op == "eadouble" || op == "stdeadouble")
        return number(resolve<double_of_double_callee>(op.c_str())(std::atof(arg(1).c_str())));
    if (op == "ceadouble") return number(resolve<double_of_double_caller>("ceadouble")(std::atof(arg(1).c_str())));
    if (op == "stdeadstr") return quoted(resolve<text_of_text_callee>("stdeadstr")(arg(1).c_str()));
    if (op == "ceadstr") return quoted(resolve<text_of_text_caller>("ceadstr")(arg(1).c_str()));
    if (op == "sad") return number(resolve<set_double_callee>("sad")(slot(arg(1)), std::atof(arg(2).c_str())));
    if (op == "stdsadstr")
        return quoted(resolve<text_of_two_texts_callee>("stdsadstr")(arg(1).c_str(), arg(2).c_str()));
    if (op == "rsad") return number(resolve<double_callee>("rsad")(slot(arg(1))));
    if (op == "nead") return quoted(resolve<text_callee>("nead")(slot(arg(1))));
    if (op == "titre") return quoted(resolve<text_of_nothing_callee>("titre")());
    if (op == "await") {
        // The driver acts (changes the scale's behaviour) and then says go.
        std::printf("await\n");
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return "eof";
        return "go";
    }
    if (op == "repeat") {
        // repeat:MS:STEP:ARG calls STEP for MS milliseconds as fast as it can;
        // it tells the results seen, each once, in the order they came.
        const double until = library_host::clock_ms() + std::atof(arg(1).c_str());
        const std::vector<std::string> inner(p.begin() + 2, p.end());
        long calls = 0;
        std::string last;
        std::vector<std::string> seen;
        while (library_host::clock_ms() < until) {
            last = run_step(inner);
            ++calls;
            if (std::find(seen.begin(), seen.end(), last) == seen.end()) seen.push_back(last);
        }
        std::string values;
        for (const std::string& value : seen) values += (values.empty() ? "" : "|") + value;
        return std::to_string(calls) + " calls, last " + last + ", values " + values;
    }
    if (op == "sleep") {
        library_host::sleep_ms(std::atoi(arg(1).c_str()));
        return "slept";
    }
    if (op == "until") {
        // until:MS sleeps to MS milliseconds after the load: a host's timer.
        const double left = load_end_ms + std::atof(arg(1).c_str()) - library_host::clock_ms();
        if (left > 0) library_host::sleep_ms(static_cast<int>(left));
        return "slept";
    }
    std::fprintf(stderr, "e2e_host: unknown step %s\n", op.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: e2e_host LIBRARY [--keep-loaded] [--during-question STEPS] [--answer TEXT] "
                     "STEP...\n");
        return 2;
    }
    int first_step = 2;
    bool keep_loaded = false;  // exit with the library loaded, as many hosts do
    if (argc > 2 && std::strcmp(argv[first_step], "--keep-loaded") == 0) {
        keep_loaded = true;
        ++first_step;
    }
    // --during-question STEP,STEP...: steps a window procedure of the host
    // calls while the port question is open, each printed as
    // "during question: <step> = <result>".
    std::vector<std::string> question_steps;
    if (argc > first_step + 1 && std::strcmp(argv[first_step], "--during-question") == 0) {
        std::string list = argv[first_step + 1];
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            question_steps.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
        first_step += 2;
    }
    if (argc > first_step + 1 && std::strcmp(argv[first_step], "--answer") == 0) {
        // "<cancel>": the user closes the question.
        const std::string answer = argv[first_step + 1];
        library_host::start_port_question_user(answer == "<cancel>" ? "" : answer);
        first_step += 2;
    }
    library = library_host::load_library(argv[1]);
    if (!library) {
        std::fprintf(stderr, "e2e_host: cannot load %s\n", argv[1]);
        return 3;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!question_steps.empty()) {
        const bool posted = library_host::call_during_port_question([&question_steps] {
            for (const std::string& step : question_steps) {
                const std::string result = run_step(split(step));
                std::printf("during question: %s = %s\n", step.c_str(), result.c_str());
            }
        });
        if (!posted) {
            std::fprintf(stderr, "e2e_host: no window to call from during the port question\n");
            return 77;
        }
    }
    double start = -1.0;
    for (int i = first_step; i < argc; ++i) {
        const double before = library_host::clock_ms();
        const std::string result = run_step(split(argv[i]));
        const double after = library_host::clock_ms();
        if (start < 0) {
            start = after;  // the first call ran the load: time counts from its end
            load_end_ms = after;
            const std::string message = library_host::stop_port_question_user().message;
            if (!message.empty()) std::printf("question = \"%s\"\n", message.c_str());
        }
        std::printf("%s = %s @%.0f +%.0f\n", argv[i], result.c_str(), before < start ? 0.0 : before - start,
                    after - before);
    }
    if (!keep_loaded) library_host::unload_library(library);
    return 0;
}
