// A host that calls the library from several threads at once, as a program
// with a worker thread does. Every thread checks what it gets back: numbers
// and texts as the library promises, and a text it was given still intact
// after the other threads have called many times, until its own next call.
//   threads_host LIBRARY
// The port question must end by itself (no display, no terminal: a cancel),
// so that every reading is the error reading or the first second's 0.
// Exit status 0 when every check held, 1 otherwise.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "calling_conventions.h"
#include "library_host/library_host.h"

namespace {

using text_of_channel = const char*(CALLEE*)(int32_t);
using text_of_nothing = const char*(CALLEE*)();
using text_of_text = const char*(CALLEE*)(const char*);
using double_of_channel = double(CALLEE*)(int32_t);
using set_double = double(CALLEE*)(int32_t, double);
using int_of_channel = int32_t(CALLER*)(int32_t);

struct library_calls {
    text_of_channel nead;
    text_of_nothing titre;
    text_of_text stdeadstr;
    double_of_channel ead;
    set_double sad;
    double_of_channel rsad;
    int_of_channel cea;
};

constexpr int thread_count = 8;
constexpr int rounds = 3000;

const char* const gram_names[] = {"masse (g) contacts 0-1", "masse (g) contacts 2-3", "masse (g) contacts 4-5"};

std::atomic<int> failures{0};
std::atomic<bool> go{false};

void report(int thread, int round, const std::string& what) {
    if (failures.fetch_add(1) < 20) std::fprintf(stderr, "thread %d, round %d: %s\n", thread, round, what.c_str());
}

void work(const library_calls& calls, int thread) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < rounds; ++round) {
        const int channel = (thread + round) % 3;
        const char* name = calls.nead(channel);
        const std::string name_given = name;
        if (name_given != gram_names[channel]) report(thread, round, "nead gave \"" + name_given + "\"");

        // Calls that return no text leave this thread's text alone, and the
        // other threads' calls never touch it.
        const double grams = calls.ead(channel);
        if (grams != 0.0 && grams != -777.77) report(thread, round, "ead gave " + std::to_string(grams));
        const int32_t decigrams = calls.cea(channel);
        if (decigrams != 0 && decigrams != -7778) report(thread, round, "cea gave " + std::to_string(decigrams));
        calls.sad(0, 0.0);
        const double wait = calls.rsad(0);
        if (wait != 0.0) report(thread, round, "rsad gave " + std::to_string(wait));
        std::this_thread::yield();
        if (std::strcmp(name, gram_names[channel]) != 0) {
            report(thread, round,
                   "the text nead gave changed before this thread's next call: \"" + std::string(name) + "\"");
        }

        const std::string title = calls.titre();
        if (title != "Arduino+SEN0160") report(thread, round, "titre gave \"" + title + "\"");
        const std::string reading = calls.stdeadstr(round % 2 == 0 ? "1" : "7");
        if (reading != "0" && reading != "-777.7700195313") report(thread, round, "stdeadstr gave \"" + reading + "\"");
    }
}

template <typename F>
F resolve(void* library, const char* name) {
    void* address = library_host::find_export(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "threads_host: the library has no export %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(address);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: threads_host LIBRARY\n");
        return 2;
    }
    void* library = library_host::load_library(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "threads_host: cannot load %s\n", argv[1]);
        return 3;
    }
    const library_calls calls{
        resolve<text_of_channel>(library, "nead"),   resolve<text_of_nothing>(library, "titre"),
        resolve<text_of_text>(library, "stdeadstr"), resolve<double_of_channel>(library, "ead"),
        resolve<set_double>(library, "sad"),         resolve<double_of_channel>(library, "rsad"),
        resolve<int_of_channel>(library, "cea"),
    };
    // The threads start together, so that the load itself is contended too.
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(work, std::cref(calls), t);
    go = true;
    for (std::thread& t : threads) t.join();
    library_host::unload_library(library);
    std::printf("%d threads, %d rounds each: %d failed checks\n", thread_count, rounds, failures.load());
    return failures.load() == 0 ? 0 : 1;
}
