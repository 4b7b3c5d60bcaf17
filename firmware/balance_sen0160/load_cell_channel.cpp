#include "load_cell_channel.h"

int32_t converter_value_from_bits(uint32_t bits) {
    bits &= 0xFFFFFFul;
    if (bits & 0x800000ul) return static_cast<int32_t>(bits) - 0x1000000l;
    return static_cast<int32_t>(bits);
}

void channel_start(ChannelState& channel, bool zero_known) {
    channel.recent_count = 0;
    channel.next_recent = 0;
    channel.conversions_since_start = 0;
    channel.zero_sum = 0;
    channel.zero_count = 0;
    channel.zero_known = zero_known;
    channel.at_limit = false;
    channel.heard = false;
    channel.last_conversion_ms = 0;
    for (uint8_t i = 0; i < smoothing_length; ++i) channel.recent[i] = 0;
}

namespace {

bool silent_too_long(const ChannelState& channel, uint32_t now_ms) {
    // Unsigned difference: right across the wrap of millis() too.
    return now_ms - channel.last_conversion_ms > module_silence_limit_ms;
}

// A module heard again after a silence was unplugged or restarted: what was
// kept of it is stale, and its first conversion is dropped again.
void restart_smoothing(ChannelState& channel) {
    channel.recent_count = 0;
    channel.next_recent = 0;
    channel.conversions_since_start = 0;
    if (!channel.zero_known) {
        channel.zero_sum = 0;
        channel.zero_count = 0;
    }
}

int32_t recent_sum(const ChannelState& channel) {
    // At most four 24-bit values: no overflow.
    int32_t sum = 0;
    for (uint8_t i = 0; i < channel.recent_count; ++i) sum += channel.recent[i];
    return sum;
}

int32_t divide_rounded(int32_t dividend, int32_t divisor) {
    const int32_t half = divisor / 2;
    return dividend >= 0 ? (dividend + half) / divisor : (dividend - half) / divisor;
}

}  // namespace

void channel_take_conversion(ChannelState& channel, ChannelSettings& settings, int32_t value, uint32_t now_ms) {
    if (channel.heard && silent_too_long(channel, now_ms)) restart_smoothing(channel);
    channel.heard = true;
    channel.last_conversion_ms = now_ms;
    if (channel.conversions_since_start < 255) ++channel.conversions_since_start;
    if (channel.conversions_since_start <= conversions_dropped_at_start) return;

    channel.at_limit = value <= converter_lowest || value >= converter_highest;
    if (channel.at_limit) {
        // Whatever the window held is no longer the load on the scale.
        channel.recent_count = 0;
        channel.next_recent = 0;
        return;
    }
    channel.recent[channel.next_recent] = value;
    channel.next_recent = static_cast<uint8_t>((channel.next_recent + 1) % smoothing_length);
    if (channel.recent_count < smoothing_length) ++channel.recent_count;

    if (!channel.zero_known) {
        channel.zero_sum += value;
        if (++channel.zero_count == zero_sample_length) {
            settings.zero = divide_rounded(channel.zero_sum, zero_sample_length);
            channel.zero_known = true;
        }
    }
}

ChannelStatus channel_status(const ChannelState& channel, uint32_t now_ms) {
    if (!channel.heard) return now_ms > first_conversion_limit_ms ? status_absent : status_starting;
    if (silent_too_long(channel, now_ms)) return status_absent;
    if (channel.at_limit) return status_out_of_range;
    if (!channel.zero_known || channel.recent_count == 0) return status_starting;
    return status_ready;
}

int32_t channel_average(const ChannelState& channel) {
    return channel.recent_count == 0 ? 0 : divide_rounded(recent_sum(channel), channel.recent_count);
}

float channel_counts_above_zero(const ChannelState& channel, const ChannelSettings& settings) {
    if (channel.recent_count == 0) return 0.0f;
    // Exact in integers: four 24-bit values less four zeros stay within 27 bits.
    const int32_t difference = recent_sum(channel) - settings.zero * channel.recent_count;
    return static_cast<float>(difference) / static_cast<float>(channel.recent_count);
}

bool channel_mass_hundredths(const ChannelState& channel, const ChannelSettings& settings, int32_t& hundredths) {
    const float mass = channel_counts_above_zero(channel, settings) * 100.0f / settings.counts_per_gram;
    // Well inside the 32-bit range, where a float still holds whole numbers.
    const float limit = 2.0e9f;
    if (!(mass < limit && mass > -limit)) return false;
    hundredths = static_cast<int32_t>(mass >= 0.0f ? mass + 0.5f : mass - 0.5f);
    return true;
}
