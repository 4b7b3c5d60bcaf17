// The 97 exported names. Each is a thin adapter: it copies text arguments,
// makes sure the library is loaded, converts the arguments, calls the one
// operation behind it and converts the result. The names and conventions of
// the export table are in vardelo_arduino_SEN0160.def.
//
// The names are the interface's short codes: "e" input, "s" output, "a"
// analog, "b" binary; a trailing "d" for the double-valued analog operations
// (ead, sad); a leading "n" for a channel's name, "r" for reading an output
// back. Flavours add "std" or "c" in front (callee-pops, caller-pops) and
// "double" or "str" behind (every argument a double, every argument a text).
// The double names of the analog operations are built on the integer names
// but call the double operations: eadouble is the double flavour of ead
// (grams), named after ea; likewise sadouble, neadouble, nsadouble and
// rsadouble stand for sad, nead, nsad and rsad. ea, sa, nea, nsa and rsa
// have no double or text flavour.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/float_environment.h"
#include "base/library_lock.h"
#include "base/rounding.h"
#include "base/thread_text.h"
#include "device/catalogue.h"
#include "device/device_state.h"
#include "device/lifecycle.h"
#include "device/measurement.h"
#include "exports/conversions.h"
#include "exports/export_conventions.h"

namespace {

using namespace vardelo;

device_state& loaded_state() {
    ensure_loaded();
    return state();
}

// A text for the host, in the calling thread's buffer: valid until this
// thread's next call, whatever other threads call meanwhile.
const char* give_text(std::string_view text) {
    std::string& buffer = calling_thread_text();
    buffer.assign(text);
    return buffer.c_str();
}

// The host's text, copied before anything else runs: it may point into the
// text this library returned last.
struct host_text {
    explicit host_text(const char* text) : present(text != nullptr), copy(text ? text : "") {}
    const char* get() const { return present ? copy.c_str() : nullptr; }
    bool present;
    std::string copy;
};

// A text channel rounds as the family's text hosts always had it read, a single converted by the processor (ties
// to even: "0.5" is channel 0); a double channel as every double of the interface, round_half_away (0.5 is channel 1).
int16_t channel_of_decimal_text(const char* text) { return low16(nearest_channel(decimal_value(text))); }
int16_t channel_of_double(double value) { return low16(round_channel(value)); }

// A double the host passed, read only inside the library's floating-point
// environment (export_conventions.h).
[[maybe_unused]] double host_value(double x) { return x; }
[[maybe_unused]] double host_value(uint64_t bits) { return double_from_bits(bits); }
int16_t channel_of_argument(double_argument value) { return channel_of_double(host_value(value)); }

// The operations, with the library's own argument types.
int32_t do_ea(int16_t channel) { return read_decigrams(loaded_state(), working_link_port(), channel); }
double do_ead(int16_t channel) { return read_grams(loaded_state(), working_link_port(), channel); }
int32_t do_eb(int16_t channel) {
    loaded_state();
    return read_binary_input(channel);
}
int32_t do_sa(int16_t channel, int16_t value) {
    loaded_state();
    return write_integer_output(channel, value);
}
double do_sad(int16_t channel, double value) { return write_analog_output(loaded_state(), channel, value); }
int32_t do_sb(int16_t index, int16_t value) { return write_binary_output(loaded_state(), index, value); }
int32_t do_rsa(int16_t channel) {
    loaded_state();
    return read_back_integer_output(channel);
}
double do_rsad(int16_t channel) { return read_back_analog_output(loaded_state(), channel); }
int32_t do_rsb(int16_t index) { return read_back_binary_output(loaded_state(), index); }

template <const char* (*name_of)(int16_t)>
const char* do_name(int16_t channel) {
    loaded_state();
    return give_text(name_of(channel));
}

template <const char* (*text_of)()>
const char* do_text() {
    loaded_state();
    return give_text(text_of());
}

// Text flavour: every argument a text, every result a text.
const char* do_eadstr(const char* t) {
    const host_text channel(t);
    return give_text(float_text(do_ead(channel_of_decimal_text(channel.get()))));
}
const char* do_ebstr(const char* t) {
    const host_text channel(t);
    return give_text(float_text(do_eb(low16(integer_value(channel.get())))));
}
const char* do_sadstr(const char* t, const char* u) {
    const host_text channel(t);
    const host_text value(u);
    const int16_t c = channel_of_decimal_text(channel.get());
    const double v = static_cast<double>(decimal_value(value.get()));
    return give_text(float_text(do_sad(c, v)));
}
const char* do_sbstr(const char* t, const char* u) {
    const host_text index(t);
    const host_text value(u);
    const int16_t i = low16(integer_value(index.get()));
    const int16_t v = low16(integer_value(value.get()));
    return give_text(integer_text(do_sb(i, v)));
}
template <const char* (*name_of)(int16_t)>
const char* do_name_of_decimal_text(const char* t) {
    const host_text channel(t);
    return do_name<name_of>(channel_of_decimal_text(channel.get()));
}
template <const char* (*name_of)(int16_t)>
const char* do_name_of_integer_text(const char* t) {
    const host_text channel(t);
    return do_name<name_of>(low16(integer_value(channel.get())));
}

}  // namespace

#define CALLEE VARDELO_CALLEE_POPS
#define CALLER VARDELO_CALLER_POPS

// A double goes back to the host as the masked library hands it; other
// results as they are.
template <typename result>
result for_host(result r) {
    return r;
}
template <>
double for_host(double r) {
    return double_for_host(r);
}

// Every export works in the library's own floating-point environment, the
// host's given back on the way out (base/float_environment.h), and under the
// library's lock: a host may call from several threads at once. Its body is
// noexcept: no exception ever reaches the host, whose runtime is not ours; a
// throw inside ends the process (compact_runtime.cpp says how).
#define EXPORT_AS(convention, result, name, params, body)              \
    extern "C" VARDELO_EXPORT result convention name params noexcept { \
        const float_environment_guard floating_point;                  \
        const library_lock_guard locked;                               \
        return for_host<result>(body);                                 \
    }

// base and std names callee-pops, c names caller-pops.
#define BASE_STD_C(result, name, params, body)         \
    EXPORT_AS(CALLEE, result, name, params, body)      \
    EXPORT_AS(CALLEE, result, std##name, params, body) \
    EXPORT_AS(CALLER, result, c##name, params, body)

// Double flavour: plain and std names callee-pops, c names caller-pops.
#define DOUBLE_FLAVOUR(result, name, params, body)             \
    EXPORT_AS(CALLEE, result, name##double, params, body)      \
    EXPORT_AS(CALLEE, result, std##name##double, params, body) \
    EXPORT_AS(CALLER, result, c##name##double, params, body)

// Text flavour: std names callee-pops, c names caller-pops.
#define TEXT_FLAVOUR(name, params, body)                         \
    EXPORT_AS(CALLEE, const char*, std##name##str, params, body) \
    EXPORT_AS(CALLER, const char*, c##name##str, params, body)

// Integer slots are 32 bits wide; only their low 16 bits are read.
using slot = int32_t;

BASE_STD_C(int32_t, ea, (slot channel), do_ea(low16(channel)))

BASE_STD_C(double, ead, (slot channel), do_ead(low16(channel)))
DOUBLE_FLAVOUR(double, ea, (double_argument channel), do_ead(channel_of_argument(channel)))
TEXT_FLAVOUR(ead, (const char* channel), do_eadstr(channel))

BASE_STD_C(int32_t, eb, (slot channel), do_eb(low16(channel)))
DOUBLE_FLAVOUR(double, eb, (double_argument channel), static_cast<double>(do_eb(channel_of_argument(channel))))
TEXT_FLAVOUR(eb, (const char* channel), do_ebstr(channel))

BASE_STD_C(int32_t, sa, (slot channel, slot value), do_sa(low16(channel), low16(value)))

BASE_STD_C(double, sad, (slot channel, double_argument value), do_sad(low16(channel), host_value(value)))
DOUBLE_FLAVOUR(double, sa, (double_argument channel, double_argument value),
               do_sad(channel_of_argument(channel), host_value(value)))
TEXT_FLAVOUR(sad, (const char* channel, const char* value), do_sadstr(channel, value))

BASE_STD_C(int32_t, sb, (slot index, slot value), do_sb(low16(index), low16(value)))
DOUBLE_FLAVOUR(double, sb, (double_argument index, double_argument value),
               static_cast<double>(do_sb(channel_of_argument(index), channel_of_argument(value))))
TEXT_FLAVOUR(sb, (const char* index, const char* value), do_sbstr(index, value))

BASE_STD_C(const char*, nea, (slot channel), do_name<decigram_channel_name>(low16(channel)))

BASE_STD_C(const char*, nead, (slot channel), do_name<gram_channel_name>(low16(channel)))
DOUBLE_FLAVOUR(const char*, nea, (double_argument channel), do_name<gram_channel_name>(channel_of_argument(channel)))
TEXT_FLAVOUR(nead, (const char* channel), do_name_of_decimal_text<gram_channel_name>(channel))

BASE_STD_C(const char*, neb, (slot channel), do_name<binary_input_name>(low16(channel)))
DOUBLE_FLAVOUR(const char*, neb, (double_argument channel), do_name<binary_input_name>(channel_of_argument(channel)))
TEXT_FLAVOUR(neb, (const char* channel), do_name_of_integer_text<binary_input_name>(channel))

BASE_STD_C(const char*, nsa, (slot channel), do_name<integer_output_name>(low16(channel)))

BASE_STD_C(const char*, nsad, (slot channel), do_name<wait_setting_name>(low16(channel)))
DOUBLE_FLAVOUR(const char*, nsa, (double_argument channel), do_name<wait_setting_name>(channel_of_argument(channel)))
TEXT_FLAVOUR(nsad, (const char* channel), do_name_of_decimal_text<wait_setting_name>(channel))

BASE_STD_C(const char*, nsb, (slot channel), do_name<binary_output_name>(low16(channel)))
DOUBLE_FLAVOUR(const char*, nsb, (double_argument channel), do_name<binary_output_name>(channel_of_argument(channel)))
TEXT_FLAVOUR(nsb, (const char* channel), do_name_of_integer_text<binary_output_name>(channel))

BASE_STD_C(int32_t, rsa, (slot channel), do_rsa(low16(channel)))

BASE_STD_C(double, rsad, (slot channel), do_rsad(low16(channel)))
DOUBLE_FLAVOUR(double, rsa, (double_argument channel), do_rsad(channel_of_argument(channel)))

BASE_STD_C(int32_t, rsb, (slot index), do_rsb(low16(index)))
DOUBLE_FLAVOUR(double, rsb, (double_argument index), static_cast<double>(do_rsb(channel_of_argument(index))))

// The caller-pops title and detail describe themselves differently.
EXPORT_AS(CALLEE, const char*, titre, (), do_text<device_title>())
EXPORT_AS(CALLEE, const char*, stdtitre, (), do_text<device_title>())
EXPORT_AS(CALLER, const char*, ctitre, (), do_text<caller_pops_title>())
EXPORT_AS(CALLEE, const char*, detail, (), do_text<device_detail>())
EXPORT_AS(CALLEE, const char*, stddetail, (), do_text<device_detail>())
EXPORT_AS(CALLER, const char*, cdetail, (), do_text<caller_pops_detail>())
