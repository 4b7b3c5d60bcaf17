/*
 * Asks a driver for its title, its detail and a name for each possible channel, then lays the
 * answers out as a French listing. The scan goes through device_calls and keeps the named channels
 * in a device_description. Lookups and the listing then work on that record without calling the
 * driver again.
 */
#include "driver/device_description.h"

#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// Width is measured with utf8_length rather than size(), since an accented letter takes more than
// one byte. A text already at or over the width comes back whole, not cut.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    for (std::size_t length = utf8_length(text); length < width; ++length) {
        out += ' ';
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// sad 0 is the wait between command and reply, which drivers of this
// interface count in milliseconds whatever unit its name gives.
std::string_view what_it_is(const declared_channel& channel) {
    if (channel.kind == channel_kind::analog_output_double && channel.number == wait_channel)
        return "délai d'attente, en millisecondes";
    return kind_info(channel.kind).label;
}

}  // namespace

const channel_kind_info& kind_info(channel_kind kind) {
    for (const auto& info : channel_kinds) {
        if (info.kind == kind) return info;
    }
    return channel_kinds.front();  // unreachable: every kind is in the table
}

// The pointer goes into channels, so it holds only until that vector changes or the description is
// destroyed.
const declared_channel* device_description::find(channel_kind kind, std::int32_t number) const {
    for (const auto& channel : channels) {
        if (channel.kind == kind && channel.number == number) return &channel;
    }
    return nullptr;
}

std::vector<std::int32_t> device_description::numbers_of(channel_kind kind) const {
    std::vector<std::int32_t> numbers;
    for (const auto& channel : channels) {
        if (channel.kind == kind) numbers.push_back(channel.number);
    }
    return numbers;
}

device_description describe_device(device_calls& device) {
    device_description description;
    description.title = device.title();
    description.detail = device.detail();
    for (const auto& info : channel_kinds) {
        // An empty name skips one number without ending the scan, so gaps are allowed: names on 0
        // and 5 give two entries. Six kinds and numbers 0 to 63 make 384 calls.
        for (std::int32_t number = 0; number <= highest_scanned_channel; ++number) {
            std::string name = device.channel_name(info.kind, number);
            if (!name.empty()) {
                description.channels.push_back({info.kind, number, std::move(name)});
            }
        }
    }
    return description;
}

std::string format_description(const device_description& description, std::string_view library_path) {
    std::string out;
    out += "bibliothèque : ";
    out += library_path;
    out += "\ntitre : " + description.title + "\n";
    out += "détail : " + description.detail + "\n";
    out += "voies offertes au logiciel d'acquisition :\n";
    if (description.channels.empty()) {
        out += "  (aucune)\n";
    }
    for (const auto& channel : description.channels) {
        out += "  " + padded(std::string(kind_info(channel.kind).code) + " " + std::to_string(channel.number), 8) +
               padded(channel.name, 26) + std::string(what_it_is(channel)) + "\n";
    }
    return out;
}

std::string unit_of(std::string_view channel_name) {
    const auto open = channel_name.find('(');
    if (open == std::string_view::npos) return {};
    // In "masse (g) contacts 0-1" open is 6 and close is 8, so one character is taken from
    // position 7. Starting after open passes over a ")" that precedes the "(".
    const auto close = channel_name.find(')', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(trimmed(channel_name.substr(open + 1, close - open - 1)));
}

}  // namespace vardelo_host
