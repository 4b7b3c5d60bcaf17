// What a driver declares: its title, detail and named channels, gathered
// through device_calls and printed as the tool's listing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device_calls.h"

namespace vardelo_host {

struct channel_kind_info {
    channel_kind kind;
    std::string_view code;   // the export that acts on the channel
    std::string_view label;  // for the listing, in UTF-8
};

// What each kind of channel is, as a teacher choosing it in an acquisition
// program reads it.
inline constexpr std::array<channel_kind_info, 6> channel_kinds = {{
    {channel_kind::analog_input_16bit, "ea", "mesure en nombre entier"},
    {channel_kind::analog_input_double, "ead", "mesure en nombre décimal"},
    {channel_kind::binary_input, "eb", "mesure tout ou rien (0 ou 1)"},
    {channel_kind::analog_output_16bit, "sa", "commande en nombre entier"},
    {channel_kind::analog_output_double, "sad", "réglage en nombre décimal"},
    {channel_kind::binary_output, "sb", "commande tout ou rien (0 ou 1)"},
}};

const channel_kind_info& kind_info(channel_kind kind);

// The sad channel that sets the wait between command and reply, in ms.
inline constexpr std::int32_t wait_channel = 0;

// Channels 0 to this number are asked for a name, on every kind.
inline constexpr std::int32_t highest_scanned_channel = 63;

struct declared_channel {
    channel_kind kind;
    std::int32_t number;
    std::string name;  // never empty: an empty name means "not declared"
};

struct device_description {
    std::string title;
    std::string detail;
    std::vector<declared_channel> channels;  // in the order of channel_kinds, then by number

    const declared_channel* find(channel_kind kind, std::int32_t number) const;
    std::vector<std::int32_t> numbers_of(channel_kind kind) const;
};

// Asks the title first: the first call of any export is the one that makes
// a driver of this interface look for its port.
device_description describe_device(device_calls& device);

// The listing: library path, title, detail, then one line per declared
// channel: its export and number, its name, what it is; the wait channel
// says it is the wait, in milliseconds, whatever unit its name gives.
std::string format_description(const device_description& description, std::string_view library_path);

// The unit a channel name gives between its first parentheses: "g" for
// "masse (g) contacts 0-1"; "" when there is none.
std::string unit_of(std::string_view channel_name);

}  // namespace vardelo_host
