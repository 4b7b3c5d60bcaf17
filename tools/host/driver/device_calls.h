// What the tool asks of a driver, as plain C++: the seam between the
// display logic and the library's exports (tests put a fake behind it).
#pragma once

#include <cstdint>
#include <string>

namespace vardelo_host {

enum class channel_kind {
    analog_input_16bit,    // ea
    analog_input_double,   // ead
    binary_input,          // eb
    analog_output_16bit,   // sa
    analog_output_double,  // sad
    binary_output,         // sb
};

class device_calls {
  public:
    virtual ~device_calls() = default;
    // Texts come back in UTF-8, copied out of the library's buffer.
    virtual std::string title() = 0;
    virtual std::string detail() = 0;
    virtual std::string channel_name(channel_kind kind, std::int32_t channel) = 0;
    virtual double read_grams(std::int32_t channel) = 0;                       // ead
    virtual std::int32_t read_decigrams(std::int32_t channel) = 0;             // ea
    virtual double set_analog_output(std::int32_t channel, double value) = 0;  // sad
    virtual double analog_output_readback(std::int32_t channel) = 0;           // rsad
};

}  // namespace vardelo_host
