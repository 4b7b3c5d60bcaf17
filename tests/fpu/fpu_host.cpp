// A host with floating-point exceptions unmasked, as Delphi and Free Pascal
// programs run (x87 control word $1372, MXCSR $1900: invalid operation,
// division by zero and overflow unmasked), set before the library is loaded.
// It shares no header with the library. It calls every export that reads a
// number with the values that trap (NaN, infinities, 1e39 as a text, 1e300)
// and checks after each call that
//  - the call returned, with what the library returns with everything masked
//    (the same program with --masked, the state every test program starts in,
//    gives the same results);
//  - the control words and the exception flags are as the host left them
//    (clean, or with a masked flag of its own that must stay set);
//  - a second thread's call into the library returns (its lock was let go).
//   fpu_host LIBRARY [--masked] [--answer PORT] edges|nines
// edges: no port (the question ends by itself), every reading -777.77.
// nines: the scale answers "B" with forty nines (1e40 g, whose decigrams no
// 32-bit integer holds), read through ea, ead and the text flavour.
// Exit status 0 when every check held.
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fenv.h>
#endif

#include "calling_conventions.h"
#include "library_host/library_host.h"

namespace {

// ---- the processor's floating-point state -----------------------------------

struct fpu_state {
    uint16_t x87_control;
    uint16_t x87_status;
    uint32_t mxcsr;
};

fpu_state fpu_now() {
    fpu_state s;
    __asm__ volatile("fnstcw %0" : "=m"(s.x87_control));
    __asm__ volatile("fnstsw %0" : "=m"(s.x87_status));
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    return s;
}

constexpr uint16_t delphi_x87_control = 0x1372;
constexpr uint32_t delphi_mxcsr = 0x1900;
constexpr uint16_t masked_x87_control = 0x037F;  // what a program starts with
constexpr uint32_t masked_mxcsr = 0x1F80;
// The exception flags, the stack fault and the exception summary.
constexpr uint16_t x87_flag_bits = 0x00FF;
// A precision and a denormal flag, both masked by either state: the host's
// own arithmetic leaves them set, and they must stay.
constexpr uint16_t host_flags = 0x0022;

bool masked_run = false;
uint16_t host_x87_control() { return masked_run ? masked_x87_control : delphi_x87_control; }
uint32_t host_mxcsr() { return masked_run ? masked_mxcsr : delphi_mxcsr; }

// The host's state, with the given flags set in both units.
void set_fpu(uint16_t flags) {
    uint16_t environment[14];
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment[0] = host_x87_control();
    environment[2] = static_cast<uint16_t>((environment[2] & ~x87_flag_bits) | flags);
    __asm__ volatile("fldenv %0" : : "m"(environment));
    const uint32_t mxcsr = host_mxcsr() | flags;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// What differs from the host's state with `flags` set, "" when nothing.
std::string fpu_differences(uint16_t flags) {
    const fpu_state s = fpu_now();
    char text[160] = "";
    if (s.x87_control != host_x87_control() || (s.x87_status & x87_flag_bits) != flags ||
        s.mxcsr != (host_mxcsr() | flags)) {
        std::snprintf(text, sizeof text,
                      "x87 control %04X (want %04X), x87 flags %02X (want %02X), MXCSR %04X (want %04X)", s.x87_control,
                      host_x87_control(), s.x87_status & x87_flag_bits, flags, static_cast<unsigned>(s.mxcsr),
                      static_cast<unsigned>(host_mxcsr() | flags));
    }
    return text;
}

// The host's defaults, as a Delphi program sets them at its start.
void set_host_defaults() {
#if defined(__linux__)
    if (!masked_run) feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
    set_fpu(0);
}

// ---- values -----------------------------------------------------------------
// Doubles are shown and compared by their bits: with invalid unmasked, even
// comparing a NaN could trap in the host itself.

uint64_t bits_of(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double double_of(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

std::string shown(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "double %016llX", static_cast<unsigned long long>(bits_of(x)));
    return text;
}
std::string shown(int32_t n) { return "integer " + std::to_string(n); }
std::string shown(const char* t) { return t ? "text \"" + std::string(t) + "\"" : "no text"; }

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
const uint64_t signalling_nan_bits = 0x7FF4000000000000u;
// A signalling NaN given back in ST(0) is quieted there; in XMM0 it stays.
const uint64_t signalling_nan_back = sizeof(void*) == 4 ? 0x7FFC000000000000u : signalling_nan_bits;

const char* const gram_name_0 = "masse (g) contacts 0-1";
const char* const wait_name_0 = "d\xE9lai/mesure (s)";
const char* const error_text = "-777.7700195313";
const double error_reading = -777.77;

// ---- the library ------------------------------------------------------------

void* library = nullptr;

template <typename F>
F resolve(const char* name) {
    void* address = library_host::find_export(library, name);
    if (!address) {
        std::fprintf(stderr, "fpu_host: the library has no export %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(address);
}

using text_of_text_callee = const char*(CALLEE*)(const char*);
using text_of_text_caller = const char*(CALLER*)(const char*);
using text_of_texts_callee = const char*(CALLEE*)(const char*, const char*);
using text_of_texts_caller = const char*(CALLER*)(const char*, const char*);
using text_of_double_callee = const char*(CALLEE*)(double);
using text_of_double_caller = const char*(CALLER*)(double);
using double_of_double_callee = double(CALLEE*)(double);
using double_of_double_caller = double(CALLER*)(double);
using double_of_doubles_callee = double(CALLEE*)(double, double);
using double_of_doubles_caller = double(CALLER*)(double, double);
using double_of_slot_callee = double(CALLEE*)(int32_t);
using double_of_slot_caller = double(CALLER*)(int32_t);
using double_of_slot_double_callee = double(CALLEE*)(int32_t, double);
using double_of_slot_double_caller = double(CALLER*)(int32_t, double);
using int_of_slot_callee = int32_t(CALLEE*)(int32_t);
using int_of_slot_caller = int32_t(CALLER*)(int32_t);
using text_of_slot_caller = const char*(CALLER*)(int32_t);
using text_of_nothing_callee = const char*(CALLEE*)();

// Doubles a host's own x87 loads would quiet or flag (a signalling NaN, a
// denormal), passed by their bits: on 32-bit x86 each as two 32-bit words,
// the same 8 bytes on the stack, so that the library is the first to load
// them; on x86-64 in an XMM register, as always.
double double_of_two_bits(const char* name, uint64_t a, uint64_t b) {
    if constexpr (sizeof(void*) == 4) {
        using four_words = double(CALLEE*)(uint32_t, uint32_t, uint32_t, uint32_t);
        return resolve<four_words>(name)(static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32),
                                         static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32));
    } else {
        return resolve<double_of_doubles_callee>(name)(double_of(a), double_of(b));
    }
}

const char* text_of_bits(const char* name, uint64_t a) {
    if constexpr (sizeof(void*) == 4) {
        using two_words = const char*(CALLEE*)(uint32_t, uint32_t);
        return resolve<two_words>(name)(static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32));
    } else {
        return resolve<text_of_double_callee>(name)(double_of(a));
    }
}

const uint64_t denormal_bits = 0x0000'1000'0000'0000u;  // about 8.7e-311

struct edge_call {
    std::string what;
    std::function<std::string()> call;
    std::string expected;
};

// In order: a call that stores (sb, sad) is followed by one that reads the
// value back.
std::vector<edge_call> edge_calls() {
    return {
        {"stdneadstr(\"NaN\")", [] { return shown(resolve<text_of_text_callee>("stdneadstr")("NaN")); },
         shown(gram_name_0)},
        {"cneadstr(\"+Infinity\")", [] { return shown(resolve<text_of_text_caller>("cneadstr")("+Infinity")); },
         shown(gram_name_0)},
        {"stdneadstr(\"-infinity\")", [] { return shown(resolve<text_of_text_callee>("stdneadstr")("-infinity")); },
         shown(gram_name_0)},
        {"cneadstr(\"1e39\")", [] { return shown(resolve<text_of_text_caller>("cneadstr")("1e39")); },
         shown(gram_name_0)},
        {"neadouble(NaN)", [] { return shown(resolve<text_of_double_callee>("neadouble")(nan_value)); },
         shown(gram_name_0)},
        {"cneadouble(1e300)", [] { return shown(resolve<text_of_double_caller>("cneadouble")(1e300)); },
         shown(gram_name_0)},
        {"neadouble(-1e300)", [] { return shown(resolve<text_of_double_callee>("neadouble")(-1e300)); },
         shown(gram_name_0)},
        {"stdnsadstr(\"1e39\")", [] { return shown(resolve<text_of_text_callee>("stdnsadstr")("1e39")); },
         shown(wait_name_0)},
        {"nsadouble(NaN)", [] { return shown(resolve<text_of_double_callee>("nsadouble")(nan_value)); },
         shown(wait_name_0)},
        {"cnebdouble(-Infinity)", [] { return shown(resolve<text_of_double_caller>("cnebdouble")(-infinity)); },
         shown("")},
        {"stdnsbdouble(NaN)", [] { return shown(resolve<text_of_double_callee>("stdnsbdouble")(nan_value)); },
         shown("")},
        {"sbdouble(NaN, 2)", [] { return shown(resolve<double_of_doubles_callee>("sbdouble")(nan_value, 2.0)); },
         shown(-777.0)},
        {"crsbdouble(0)", [] { return shown(resolve<double_of_double_caller>("crsbdouble")(0.0)); }, shown(2.0)},
        {"csbdouble(0, 1e300)", [] { return shown(resolve<double_of_doubles_caller>("csbdouble")(0.0, 1e300)); },
         shown(-777.0)},
        {"rsbdouble(NaN)", [] { return shown(resolve<double_of_double_callee>("rsbdouble")(nan_value)); }, shown(0.0)},
        {"ebdouble(NaN)", [] { return shown(resolve<double_of_double_callee>("ebdouble")(nan_value)); }, shown(-777.0)},
        {"cebdouble(1e300)", [] { return shown(resolve<double_of_double_caller>("cebdouble")(1e300)); }, shown(-777.0)},
        {"stdsadouble(0, NaN)", [] { return shown(resolve<double_of_doubles_callee>("stdsadouble")(0.0, nan_value)); },
         shown(nan_value)},
        {"stdrsadouble(0)", [] { return shown(resolve<double_of_double_callee>("stdrsadouble")(0.0)); },
         shown(nan_value)},
        {"stdsadstr(\"0\", \"1e39\")", [] { return shown(resolve<text_of_texts_callee>("stdsadstr")("0", "1e39")); },
         shown("+Infinity")},
        {"csadstr(\"0\", \"NaN\")", [] { return shown(resolve<text_of_texts_caller>("csadstr")("0", "NaN")); },
         shown("NaN")},
        {"stdsadstr(\"NaN\", \"-Infinity\")",
         [] { return shown(resolve<text_of_texts_callee>("stdsadstr")("NaN", "-Infinity")); }, shown("-Infinity")},
        {"sad(0, -1e300)", [] { return shown(resolve<double_of_slot_double_callee>("sad")(0, -1e300)); },
         shown(-1e300)},
        {"rsad(0)", [] { return shown(resolve<double_of_slot_callee>("rsad")(0)); }, shown(-1e300)},
        {"csad(0, +Infinity)", [] { return shown(resolve<double_of_slot_double_caller>("csad")(0, infinity)); },
         shown(infinity)},
        {"sadouble(+Infinity, 5)", [] { return shown(resolve<double_of_doubles_callee>("sadouble")(infinity, 5.0)); },
         shown(5.0)},
        {"sadouble(0, signalling NaN)",
         [] { return shown(double_of_two_bits("sadouble", bits_of(0.0), signalling_nan_bits)); },
         shown(double_of(signalling_nan_back))},
        {"crsadouble(0)", [] { return shown(resolve<double_of_double_caller>("crsadouble")(0.0)); },
         shown(double_of(signalling_nan_back))},
        {"stdsbdouble(denormal, denormal)",
         [] { return shown(double_of_two_bits("stdsbdouble", denormal_bits, denormal_bits)); }, shown(-777.0)},
        {"neadouble(denormal)", [] { return shown(text_of_bits("neadouble", denormal_bits)); }, shown(gram_name_0)},
        {"stdsad(0, 0)", [] { return shown(resolve<double_of_slot_double_callee>("stdsad")(0, 0.0)); }, shown(0.0)},
        {"stdeadstr(\"NaN\")", [] { return shown(resolve<text_of_text_callee>("stdeadstr")("NaN")); },
         shown(error_text)},
        {"ceadstr(\"1e39\")", [] { return shown(resolve<text_of_text_caller>("ceadstr")("1e39")); }, shown(error_text)},
        {"eadouble(NaN)", [] { return shown(resolve<double_of_double_callee>("eadouble")(nan_value)); },
         shown(error_reading)},
        {"ceadouble(-1e300)", [] { return shown(resolve<double_of_double_caller>("ceadouble")(-1e300)); },
         shown(error_reading)},
        {"stdeadouble(+Infinity)", [] { return shown(resolve<double_of_double_callee>("stdeadouble")(infinity)); },
         shown(error_reading)},
        {"cead(7)", [] { return shown(resolve<double_of_slot_caller>("cead")(7)); }, shown(error_reading)},
        {"ea(0)", [] { return shown(resolve<int_of_slot_callee>("ea")(0)); }, shown(int32_t{-7778})},
        {"stdebstr(\"NaN\")", [] { return shown(resolve<text_of_text_callee>("stdebstr")("NaN")); }, shown("-777")},
    };
}

// Forty nines from the scale on channel 1: 1e40 g.
std::vector<edge_call> nine_calls() {
    return {
        {"ea(1)", [] { return shown(resolve<int_of_slot_callee>("ea")(1)); }, shown(int32_t{0})},
        {"cea(1)", [] { return shown(resolve<int_of_slot_caller>("cea")(1)); }, shown(int32_t{0})},
        {"ead(1)", [] { return shown(resolve<double_of_slot_callee>("ead")(1)); }, shown(1e40)},
        {"ceadouble(1)", [] { return shown(resolve<double_of_double_caller>("ceadouble")(1.0)); }, shown(1e40)},
        {"stdeadstr(\"1\")", [] { return shown(resolve<text_of_text_callee>("stdeadstr")("1")); }, shown("+Infinity")},
    };
}

// ---- the second thread --------------------------------------------------------

// Calls the library when asked, and says when its call returned: a lock left
// held by the call before would keep it waiting for ever.
class second_thread {
  public:
    second_thread() : thread_([this] { run(); }) {}
    ~second_thread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // "" when its call returned as it should, else what went wrong.
    std::string call_once() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_ == asked_; })) {
            std::fprintf(stderr, "FAIL: a second thread's call did not return within 60 s: the lock stayed held\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        return failure_;
    }

  private:
    void run() {
        set_host_defaults();  // a host's thread runs with its defaults too
        const auto cnea = resolve<text_of_slot_caller>("cnea");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || asked_ > done_; });
            if (stop_) return;
            lock.unlock();
            const std::string name = cnea(0);
            std::string failure;
            if (name != "masse (dg) contacts 0-1") failure = "the second thread's cnea(0) gave \"" + name + "\"";
            if (const std::string state = fpu_differences(0); !state.empty()) failure = "second thread: " + state;
            lock.lock();
            failure_ = failure;
            ++done_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    long asked_ = 0;
    long done_ = 0;
    bool stop_ = false;
    std::string failure_;
    std::thread thread_;
};

int failures = 0;

void fail(const std::string& what) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

// Each call twice: with the host's flags clean, then with its own masked
// flags set.
void run_calls(const std::vector<edge_call>& calls, second_thread& other) {
    for (const edge_call& c : calls) {
        for (const uint16_t flags : {uint16_t{0}, host_flags}) {
            set_fpu(flags);
            const std::string got = c.call();
            const std::string state = fpu_differences(flags);
            set_fpu(0);
            std::printf("%s = %s\n", c.what.c_str(), got.c_str());
            if (got != c.expected) fail(c.what + " gave " + got + ", expected " + c.expected);
            if (!state.empty()) fail(c.what + " left the host's state changed: " + state);
            if (const std::string failure = other.call_once(); !failure.empty())
                fail("after " + c.what + ": " + failure);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int next = 1;
    const char* library_path = next < argc ? argv[next++] : nullptr;
    std::string answer;
    std::string mode;
    for (; next < argc; ++next) {
        const std::string argument = argv[next];
        if (argument == "--masked") {
            masked_run = true;
        } else if (argument == "--answer" && next + 1 < argc) {
            answer = argv[++next];
        } else {
            mode = argument;
        }
    }
    if (!library_path || (mode != "edges" && mode != "nines")) {
        std::fprintf(stderr, "usage: fpu_host LIBRARY [--masked] [--answer PORT] edges|nines\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    set_host_defaults();
    if (!answer.empty()) library_host::start_port_question_user(answer);

    library = library_host::load_library(library_path);
    if (!library) {
        std::fprintf(stderr, "fpu_host: cannot load %s\n", library_path);
        return 3;
    }
    if (const std::string state = fpu_differences(0); !state.empty()) fail("loading the library changed " + state);
    // The first call runs the load: the probe and the port question.
    const std::string title = resolve<text_of_nothing_callee>("stdtitre")();
    if (title != "Arduino+SEN0160") fail("stdtitre gave \"" + title + "\"");
    if (const std::string state = fpu_differences(0); !state.empty()) fail("the library's load changed " + state);
    std::printf("loaded, %s host state\n", masked_run ? "masked" : "Delphi");

    {
        second_thread other;
        if (mode == "edges") {
            run_calls(edge_calls(), other);
        } else {
            library_host::sleep_ms(1100);  // past the first second: the readings are exchanges
            run_calls(nine_calls(), other);
        }
    }
    if (!answer.empty()) library_host::stop_port_question_user();
    library_host::unload_library(library);
    if (const std::string state = fpu_differences(0); !state.empty()) fail("unloading the library changed " + state);
    std::printf("%s: %d failures\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
