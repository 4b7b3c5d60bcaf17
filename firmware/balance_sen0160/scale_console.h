// The whole scale without its hardware: three channels, their settings, and
// what the board answers to each command (command_line.h): the reading of a
// channel for the library's letters, plain French lines for the teacher at
// the serial monitor.
#pragma once

#include <stdint.h>

#include "command_line.h"
#include "load_cell_channel.h"
#include "settings_record.h"
#include "text_output.h"

struct Scale {
    ChannelState channels[scale_channel_count];
    ScaleSettings settings;
};

// Calibration is refused unless the known mass lies within these bounds...
const int32_t lowest_known_milligrams = 100;
const int32_t highest_known_milligrams = 50000000;
// ...and it moves the converter by at least this many counts.
const int32_t lowest_calibration_counts = 100;

void scale_start(Scale& scale, const ScaleSettings& settings);
void scale_take_conversion(Scale& scale, uint8_t channel, int32_t value, uint32_t now_ms);
// The reply to a letter: "A:12.35 g" CR LF, or a line with no digit and no
// "-", "." or "/" when there is no mass to give ("A:absent",
// "A:hors limites", "A:mise a zero"), so that the library reports its error
// reading rather than a false mass.
void scale_write_reading(const Scale& scale, uint8_t channel, uint32_t now_ms, const TextOutput& out);
// Runs a command and writes its reply; true when the settings changed and
// must be saved.
bool scale_run_command(Scale& scale, const Command& command, uint32_t now_ms, const TextOutput& out);
