// The one process-wide record of the library.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>

#include "device/reply.h"
#include "serial/serial_link.h"

namespace vardelo {

inline constexpr int binary_output_count = 9;
inline constexpr int mass_channel_count = 3;
inline constexpr int16_t default_measurement_wait_ms = 300;
// A clock value before any other: a channel never read, never asked.
inline constexpr double never_ms = std::numeric_limits<double>::lowest();

// Where the library is in its load: the load runs at the first call of an
// export; a host window procedure called during the port question finds it
// loading.
enum class load_stage { not_loaded, loading, loaded };

// A channel's last reading: the text its reply gave, and the value of that
// text, read once when it came, so that a cached call only hands it back.
// Until the channel's first exchange, the error reading.
struct cached_reading {
    std::string text = error_reading;
    double value = error_reading_value;
};

struct device_state {
    // The line to the scale: open from the answer to the port question,
    // closed when the device vanishes, opened again on the typed name.
    serial::port working_link;
    std::array<int16_t, binary_output_count> binary_output_table{};
    std::array<cached_reading, mass_channel_count> reading_cache{};
    // As the user typed it at load: the name the link is opened on again
    // after the scale was unplugged.
    std::string port_name;
    int16_t measurement_wait_ms = default_measurement_wait_ms;
    double last_exchange_ms = 0.0;
    double last_analog_output = 0.0;
    // Per mass channel: when its cached text last came from the scale, and
    // when the host last asked for it; the exchange goes to the oldest
    // reading among the channels the host is reading.
    std::array<double, mass_channel_count> refreshed_ms{never_ms, never_ms, never_ms};
    std::array<double, mass_channel_count> asked_ms{never_ms, never_ms, never_ms};
    // While the load runs (the probe, the port question) a host window
    // procedure may call an export: it is answered from the state as it is,
    // never by the scale.
    load_stage stage = load_stage::not_loaded;
    // Whether a reply on the working link has ended with a line end since
    // the link was opened: from then on a reply that ends with a silence
    // instead was cut short, not ended.
    bool line_end_seen = false;
    // Channels whose refusal is already in the journal: once per load.
    std::bitset<65536> refusal_logged;
    // Mass channels whose "not measured yet" is already in the journal.
    std::bitset<mass_channel_count> unmeasured_logged;
};

// The record every export reads and writes, created on first use.
device_state& state();

// Releases the record and everything in it, the working link closed (at unload).
void release_state();

}  // namespace vardelo
