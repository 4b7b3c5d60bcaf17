// The scale's side of a reading, as pure functions: which letter asks for a
// channel, and what number a reply holds. No port is touched here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo {

// The reading when a channel does not exist or the scale gave no usable reply.
inline constexpr const char* error_reading = "-777.77";

// The command byte of a mass channel ("A", "B", "C" for 0, 1, 2), or 0 for
// any other channel.
char command_for_channel(int16_t channel);

// The characters of a reply that make its number: "-", ".", "/" and digits.
std::string number_text(std::string_view reply);

// The text kept for a reply: its number text, or "-777.77" when fewer than
// two number characters came back.
std::string reading_text(std::string_view reply);

// The value of a cached reading: an optional "-", then digits with at most
// one "." among them; 0.0 when there is none.
double reading_value(std::string_view text);

}  // namespace vardelo
