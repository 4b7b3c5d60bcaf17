#include "restart_record.h"

#include <string.h>

#include "settings_record.h"

namespace {

const uint8_t magic_first = 'z';
const uint8_t magic_second = 'r';
const uint8_t layout_version = 1;
const uint8_t zeros_at = 3;
const uint8_t bytes_per_channel = 5;
const uint8_t checksum_at = zeros_at + scale_channel_count * bytes_per_channel;
static_assert(checksum_at + 2 == restart_record_size, "the record's layout and size agree");

}  // namespace

void restart_record_keep(uint8_t record[restart_record_size], const channel_state channels[scale_channel_count]) {
    // The same chip writes and reads the record: its numbers are in the
    // chip's own byte order.
    uint8_t fields[checksum_at] = {magic_first, magic_second, layout_version};
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        uint8_t* at = fields + zeros_at + i * bytes_per_channel;
        memcpy(at, &channels[i].zero, 4);
        at[4] = channels[i].origin;
    }
    if (memcmp(fields, record, checksum_at) == 0) return;
    // The check last: a reset in the middle leaves a record that fails it,
    // taken as a power-on, never a zero half written.
    memcpy(record, fields, checksum_at);
    const uint16_t check = record_checksum(record, checksum_at);
    memcpy(record + checksum_at, &check, 2);
}

bool restart_kept_ram(uint8_t reset_flags, const uint8_t record[restart_record_size],
                      kept_zero zeros[scale_channel_count]) {
    if (reset_flags & (reset_flag_power_on | reset_flag_brown_out)) return false;
    uint16_t check;
    memcpy(&check, record + checksum_at, 2);
    if (record[0] != magic_first || record[1] != magic_second || record[2] != layout_version ||
        record_checksum(record, checksum_at) != check) {
        return false;
    }
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        const uint8_t* at = record + zeros_at + i * bytes_per_channel;
        if (at[4] > zero_from_tare) return false;
        memcpy(&zeros[i].zero, at, 4);
        zeros[i].origin = static_cast<zero_origin>(at[4]);
    }
    return true;
}
