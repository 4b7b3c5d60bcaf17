// A stand-in driver for the command-line tests of vardelo-host: the twelve
// callee-pops exports the tool uses, over a small made-up catalogue whose
// texts exercise the Windows-1252 conversion and the channel scan. Its
// readings come from VARDELO_STAND_IN_READINGS ("12.35,-777.77", one per ead
// call, the last one repeating); every call, and the unloading, is appended to the
// file named by VARDELO_STAND_IN_CALL_LOG, so a test can tell what was called.
// It keeps a diagnostics journal as the real driver does: when VARDELO_JOURNAL
// names a file at its first call, it appends to it the lines of the file
// named by VARDELO_STAND_IN_JOURNAL_SCRIPT, a timestamp in front of each:
// the lines before the first "---" at that first call, the lines of the
// next group at each ead call.
// Built a second time with STAND_IN_WITHOUT_STDNSB to lack one export.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && defined(__i386__)
#define STAND_IN_CALLEE_POPS __attribute__((stdcall))
#else
#define STAND_IN_CALLEE_POPS
#endif

namespace {

double last_analog_output = 0.0;
double last_grams = 0.0;
unsigned reading_index = 0;

void on_call();

void log_call(const std::string& call) {
    if (call != "unloaded") on_call();
    const char* path = std::getenv("VARDELO_STAND_IN_CALL_LOG");
    if (path == nullptr || *path == '\0') return;
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", call.c_str());
        std::fclose(log);
    }
}

const char* name_or_empty(std::int32_t channel, std::int32_t declared, const char* name) {
    return channel == declared ? name : "";
}

// The reading_index-th number of the list, or the last one.
double next_reading() {
    const char* list = std::getenv("VARDELO_STAND_IN_READINGS");
    if (list == nullptr || *list == '\0') return 0.0;
    std::string text = list;
    double value = 0.0;
    unsigned index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        value = std::atof(text.substr(start, comma - start).c_str());
        if (index == reading_index || comma == std::string::npos) break;
        start = comma + 1;
        ++index;
    }
    ++reading_index;
    return value;
}

// The environment as the real driver reads it: on Windows the process's
// block, which a host sets with SetEnvironmentVariable.
std::string environment_value(const char* name) {
#if defined(_WIN32)
    char value[1024];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
#endif
}

struct stand_in_journal {
    bool loaded = false;
    std::string path;                              // VARDELO_JOURNAL at the first call
    std::vector<std::vector<std::string>> groups;  // from the script
    std::size_t next_group = 0;
} journal;

void write_journal_group() {
    if (journal.path.empty() || journal.next_group >= journal.groups.size()) {
        ++journal.next_group;
        return;
    }
    if (FILE* file = std::fopen(journal.path.c_str(), "ab")) {
        for (const auto& line : journal.groups[journal.next_group]) {
            std::fprintf(file, "2025-03-14 10:00:00.000 %s\n", line.c_str());
        }
        std::fclose(file);
    }
    ++journal.next_group;
}

// Every export starts here: the first call is the driver's load.
void on_call() {
    if (journal.loaded) return;
    journal.loaded = true;
    journal.path = environment_value("VARDELO_JOURNAL");
    const std::string script = environment_value("VARDELO_STAND_IN_JOURNAL_SCRIPT");
    journal.groups.emplace_back();
    if (FILE* file = script.empty() ? nullptr : std::fopen(script.c_str(), "rb")) {
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line == "---") {
                journal.groups.emplace_back();
            } else {
                journal.groups.back().push_back(line);
            }
        }
        std::fclose(file);
    }
    write_journal_group();
}

// Logged when the library is unloaded (dlclose, FreeLibrary or a normal
// process exit), never when the process is killed.
struct unload_logger {
    ~unload_logger() { log_call("unloaded"); }
} unload_log;

}  // namespace

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdtitre() {
    log_call("stdtitre");
    return "pilote d'essai";
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stddetail() {
    log_call("stddetail");
    return "d\xE9tail d'essai, sans balance";
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdnea(std::int32_t channel) {
    log_call("stdnea");
    return name_or_empty(channel, 0, "masse (dg) essai");
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdnead(std::int32_t channel) {
    log_call("stdnead");
    if (channel == 3)
        return "force (N) capteur \x93"
               "B\x94";
    return name_or_empty(channel, 0, "masse (g) essai");
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdneb(std::int32_t channel) {
    log_call("stdneb");
    return name_or_empty(channel, 1, "porte");
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdnsa(std::int32_t) {
    log_call("stdnsa");
    return "";
}

STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdnsad(std::int32_t channel) {
    log_call("stdnsad");
    return name_or_empty(channel, 0, "d\xE9lai/mesure (s)");
}

#ifndef STAND_IN_WITHOUT_STDNSB
STAND_IN_EXPORT const char* STAND_IN_CALLEE_POPS stdnsb(std::int32_t channel) {
    log_call("stdnsb");
    return name_or_empty(channel, 63, "lampe \x80");
}
#endif

STAND_IN_EXPORT double STAND_IN_CALLEE_POPS stdead(std::int32_t channel) {
    log_call("stdead " + std::to_string(channel));
    last_grams = next_reading();
    write_journal_group();
    return last_grams;
}

STAND_IN_EXPORT std::int32_t STAND_IN_CALLEE_POPS stdea(std::int32_t channel) {
    log_call("stdea " + std::to_string(channel));
    // A 16-bit result, sign-extended.
    return static_cast<std::int16_t>(std::lround(static_cast<float>(last_grams * 10.0)));
}

STAND_IN_EXPORT double STAND_IN_CALLEE_POPS stdsad(std::int32_t channel, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "stdsad %d %.17g", static_cast<int>(channel), value);
    log_call(text);
    if (channel == 0) last_analog_output = value;
    return value;
}

STAND_IN_EXPORT double STAND_IN_CALLEE_POPS stdrsad(std::int32_t channel) {
    log_call("stdrsad " + std::to_string(channel));
    return last_analog_output;
}
