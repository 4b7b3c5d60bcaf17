// The zeros in force, kept in RAM across a restart that keeps the power:
// the reset at each opening of the port (DTR), the reset button, a
// watchdog. The sketch keeps the record in a part of RAM that the C
// start-up leaves as it is (.noinit); a power-on leaves random bytes there,
// which fail the record's check. Here, only the record's bytes and the
// choice between a power-on and a restart.
#pragma once

#include <stdint.h>

#include "load_cell_channel.h"

// Layout: 'z' 'r', a layout version, then for each channel its zero (int32,
// little-endian) and its origin, then a CRC-16 of all that.
const uint8_t restart_record_size = 20;

struct kept_zero {
    int32_t zero;
    zero_origin origin;
};

// MCUSR's bits for a power-on and a brown-out (the supply fell too low):
// after either, RAM holds nothing to trust. The Uno's bootloader clears
// MCUSR before the program starts, the old Nano bootloader leaves it; a
// program loaded without a bootloader finds it as the chip set it.
const uint8_t reset_flag_power_on = 0x01;
const uint8_t reset_flag_brown_out = 0x04;

// Writes the zeros in force of the three channels into the record, when
// they changed since it was last written (a few comparisons otherwise).
void restart_record_keep(uint8_t record[restart_record_size], const channel_state channels[scale_channel_count]);

// At start: true when the RAM was kept (no power loss in the reset flags,
// and a record that passes its check), with the zeros it held.
bool restart_kept_ram(uint8_t reset_flags, const uint8_t record[restart_record_size],
                      kept_zero zeros[scale_channel_count]);
