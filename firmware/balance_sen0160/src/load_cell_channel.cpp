#include "load_cell_channel.h"

int32_t converter_value_from_bits(uint32_t bits) {
    bits &= 0xFFFFFFul;
    if (bits & 0x800000ul) return static_cast<int32_t>(bits) - 0x1000000l;
    return static_cast<int32_t>(bits);
}

int32_t divide_rounded(int32_t dividend, int32_t divisor) {
    const int32_t half = divisor / 2;
    return dividend >= 0 ? (dividend + half) / divisor : (dividend - half) / divisor;
}

bool scaled_quotient(int32_t numerator, int32_t denominator, uint8_t decimals, int32_t& result) {
    const uint32_t limit = 2000000000ul;
    const bool negative = (numerator < 0) != (denominator < 0);
    // Magnitudes as unsigned: the remainder times ten stays below 2^32.
    const uint32_t divisor = denominator < 0 ? 0u - static_cast<uint32_t>(denominator) : denominator;
    if (divisor == 0 || divisor > 400000000ul) return false;
    uint32_t remainder = numerator < 0 ? 0u - static_cast<uint32_t>(numerator) : numerator;
    uint32_t quotient = 0;
    // Long division, one decimal digit a turn after the whole part.
    for (uint8_t digit = 0;; ++digit) {
        quotient += remainder / divisor;
        remainder %= divisor;
        if (digit == decimals) break;
        if (quotient > limit / 10) return false;
        quotient *= 10;
        remainder *= 10;
    }
    if (remainder >= divisor - remainder) ++quotient;
    if (quotient > limit) return false;
    result = negative ? -static_cast<int32_t>(quotient) : static_cast<int32_t>(quotient);
    return true;
}

trimmed_values trimmed_set(int32_t* values, uint8_t count) {
    // Insertion sort: a handful of values.
    for (uint8_t i = 1; i < count; ++i) {
        const int32_t value = values[i];
        uint8_t j = i;
        for (; j > 0 && values[j - 1] > value; --j) values[j] = values[j - 1];
        values[j] = value;
    }
    const uint8_t first = count >= 3 ? 1 : 0;
    const uint8_t end = count >= 3 ? count - 1 : count;
    trimmed_values set = {0, static_cast<uint8_t>(end - first), 0};
    for (uint8_t i = first; i < end; ++i) set.sum += values[i];
    if (set.count > 0) set.spread = values[end - 1] - values[first];
    return set;
}

void channel_start(channel_state& channel, uint32_t now_ms) {
    channel.window_count = 0;
    channel.conversions_since_start = 0;
    channel.zero = 0;
    channel.origin = zero_to_take;
    channel.at_limit = false;
    channel.heard = false;
    channel.faulty = false;
    channel.quick_conversions = 0;
    channel.last_conversion_ms = now_ms;
    channel.last_read_ms = now_ms;
    channel.silence_start_ms = now_ms;
    channel.last_watch_ms = now_ms;
    for (uint8_t i = 0; i < filter_length; ++i) channel.window[i] = 0;
}

void channel_set_zero(channel_state& channel, int32_t zero, zero_origin origin) {
    channel.zero = origin == zero_to_take ? 0 : zero;
    channel.origin = origin;
}

namespace {

uint16_t silence_limit(const channel_state& channel) {
    return channel.heard ? module_silence_limit_ms : first_conversion_limit_ms;
}

// now_ms minus an earlier time, right across the wrap of millis(); negative
// when `since` is the later one (a conversion read while a reply computed
// at `now_ms` was being written).
int32_t elapsed(uint32_t now_ms, uint32_t since_ms) { return static_cast<int32_t>(now_ms - since_ms); }

bool silent_too_long(const channel_state& channel, uint32_t now_ms) {
    return elapsed(now_ms, channel.silence_start_ms) > static_cast<int32_t>(silence_limit(channel));
}

// A module heard again after a silence or a fault was unplugged, restarted
// or misread: what the filter held is stale, and its first conversion is
// dropped again. A zero still being taken starts again too.
void restart_filter(channel_state& channel) {
    channel.window_count = 0;
    channel.conversions_since_start = 0;
}

void push_to_window(channel_state& channel, int32_t value) {
    if (channel.window_count == filter_length) {
        for (uint8_t i = 1; i < filter_length; ++i) channel.window[i - 1] = channel.window[i];
        --channel.window_count;
    }
    channel.window[channel.window_count++] = value;
}

// The kept part of the window, sorted in `sorted`.
trimmed_values window_set(const channel_state& channel, int32_t sorted[filter_length]) {
    for (uint8_t i = 0; i < channel.window_count; ++i) sorted[i] = channel.window[i];
    return trimmed_set(sorted, channel.window_count);
}

bool window_scattered(const channel_state& channel) {
    if (channel.window_count < filter_length) return false;
    int32_t sorted[filter_length];
    window_set(channel, sorted);
    return sorted[2] - sorted[1] > scattered_gap_counts && sorted[3] - sorted[2] > scattered_gap_counts;
}

// A read happened, good or not: the module is not silent.
void note_read(channel_state& channel, uint32_t now_ms) {
    if (!channel.faulty && channel.heard && silent_too_long(channel, now_ms)) restart_filter(channel);
    channel.heard = true;
    channel.last_read_ms = now_ms;
    channel.silence_start_ms = now_ms;
}

}  // namespace

void channel_watch(channel_state& channel, uint32_t now_ms) {
    // Not watched meanwhile: that time is no silence of the module; the
    // silence watched before it still counts.
    if (now_ms - channel.last_watch_ms > watch_gap_ms) {
        const int32_t watched = static_cast<int32_t>(channel.last_watch_ms - channel.silence_start_ms);
        channel.silence_start_ms = now_ms - (watched > 0 ? static_cast<uint32_t>(watched) : 0);
    }
    channel.last_watch_ms = now_ms;
}

bool channel_wants_read(const channel_state& channel, uint32_t now_ms) {
    return !channel.faulty || elapsed(now_ms, channel.last_read_ms) >= static_cast<int32_t>(faulty_read_interval_ms);
}

void channel_take_faulty_read(channel_state& channel, uint32_t now_ms) {
    note_read(channel, now_ms);
    channel.faulty = true;
    restart_filter(channel);
}

bool channel_take_conversion(channel_state& channel, int32_t value, uint32_t now_ms) {
    const bool quick = channel.heard && elapsed(now_ms, channel.last_read_ms) < shortest_conversion_interval_ms;
    note_read(channel, now_ms);
    channel.last_conversion_ms = now_ms;
    if (quick) {
        // One may follow a read made late; several in a row are a fault.
        if (++channel.quick_conversions >= quick_conversions_for_fault) {
            channel.quick_conversions = quick_conversions_for_fault;
            channel.faulty = true;
            restart_filter(channel);
        }
        return false;
    }
    channel.quick_conversions = 0;
    if (channel.faulty) {
        channel.faulty = false;
        restart_filter(channel);
    }
    if (channel.conversions_since_start < 255) ++channel.conversions_since_start;
    if (channel.conversions_since_start <= conversions_dropped_at_start) return false;

    channel.at_limit = value <= converter_lowest || value >= converter_highest;
    if (channel.at_limit) {
        // Whatever the window held is no longer the load on the scale.
        channel.window_count = 0;
        return false;
    }
    push_to_window(channel, value);
    if (channel.origin == zero_to_take && channel.window_count == filter_length) {
        channel_set_zero(channel, channel_average(channel), zero_from_conversions);
    }
    return true;
}

channel_condition channel_status(const channel_state& channel, uint32_t now_ms) {
    if (silent_too_long(channel, now_ms)) return status_absent;
    if (channel.faulty) return status_faulty;
    if (!channel.heard) return status_starting;
    if (channel.at_limit) return status_out_of_range;
    if (channel.origin == zero_to_take || channel.window_count < filter_ready_length) return status_starting;
    if (window_scattered(channel)) return status_scattered;
    return status_ready;
}

int32_t channel_average(const channel_state& channel) {
    int32_t sorted[filter_length];
    const trimmed_values set = window_set(channel, sorted);
    return set.count == 0 ? 0 : divide_rounded(set.sum, set.count);
}

bool channel_mass_hundredths(const channel_state& channel, int32_t counts_per_hundred_grams, int32_t& hundredths) {
    int32_t sorted[filter_length];
    const trimmed_values set = window_set(channel, sorted);
    hundredths = 0;
    if (set.count == 0) return true;
    // Exact in integers: three 24-bit values less three zeros stay within 27
    // bits. Grams x 100 = counts above zero x 100 / (counts per hundred grams / 100).
    const int32_t difference = set.sum - channel.zero * set.count;
    return scaled_quotient(difference, counts_per_hundred_grams * set.count, 4, hundredths);
}
