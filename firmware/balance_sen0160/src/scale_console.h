// The whole scale without its hardware: three channels, their settings, and
// what the board answers to each command (command_line.h): the reading of a
// channel for the library's letters, plain French lines for the teacher at
// the serial monitor.
#pragma once

#include <stdint.h>

#include "command_line.h"
#include "load_cell_channel.h"
#include "restart_record.h"
#include "settings_record.h"
#include "text_output.h"

// Shown by the help: the teacher can tell which program the board runs.
#define BOARD_PROGRAM_VERSION "2.1"

// A tare or a calibration is made on conversions taken after the command:
// the first one is skipped (it may have begun before), the next eight kept.
const uint8_t fresh_conversions_skipped = 1;
const uint8_t fresh_sample_length = 8;
// Of those eight, the highest and the lowest are left out; the other six
// must lie within this many counts of each other (the converter's noise is
// some tens of counts), or the load was still moving: refused.
const int32_t steady_spread_counts = 600;
// A measurement not complete by then (a module gone quiet) is given up.
const uint16_t measurement_limit_ms = 3000;

enum measurement_kind : uint8_t { measurement_none, measurement_tare, measurement_calibration };

// A tare or a calibration collecting its conversions.
struct channel_measurement {
    measurement_kind kind;
    uint8_t skipped;
    uint8_t count;
    int32_t milligrams;  // the known mass of a calibration
    uint32_t started_ms;
    int32_t values[fresh_sample_length];
};

struct scale_state {
    channel_state channels[scale_channel_count];
    channel_measurement measurements[scale_channel_count];
    scale_settings settings;
    settings_memory memory;
};

// Calibration is refused unless the known mass lies within these bounds...
const int32_t lowest_known_milligrams = 100;
const int32_t highest_known_milligrams = 50000000;
// ...and it moves the converter by at least this many counts.
const int32_t lowest_calibration_counts = 100;

// Where changed settings go: the EEPROM on the board, a record of the
// saves in the tests. A command's confirmation comes once its settings are
// saved: a host that reads it may open the port again at once, which
// restarts the board.
struct settings_store {
    void (*save)(void* context, const scale_settings& settings, settings_memory& memory);
    void* context;
};

// The program starts. `kept`: the zeros in force before a restart that kept
// the RAM, or null after a power-on. A channel tared in zero fixe starts
// with its last tare's zero; otherwise a kept zero stays in force, and a
// channel with none takes its zero from its first conversions.
void scale_start(scale_state& scale, const scale_settings& settings, const settings_memory& memory,
                 const kept_zero* kept, uint32_t now_ms);
// The board looked at every module (see channel_watch).
void scale_watch(scale_state& scale, uint32_t now_ms);
bool scale_wants_read(const scale_state& scale, uint8_t channel, uint32_t now_ms);
void scale_take_conversion(scale_state& scale, uint8_t channel, int32_t value, uint32_t now_ms);
void scale_take_faulty_read(scale_state& scale, uint8_t channel, uint32_t now_ms);
// Ends the tares and calibrations whose conversions are in (or that cannot
// end), with their reply, saving what they changed.
void scale_poll(scale_state& scale, uint32_t now_ms, const byte_sink& out, const settings_store& store);
// The reply to a letter: "A:12.35 g" CR LF, or a line with no digit and no
// "-", "." or "/" when there is no mass to give ("A:absent",
// "A:defaut convertisseur", "A:hors limites", "A:mesure instable",
// "A:mise a zero"), so that the library reports its error reading rather
// than a false mass.
void scale_write_reading(const scale_state& scale, uint8_t channel, uint32_t now_ms, const byte_sink& out);
// Runs a command and writes its reply, saving what it changed. A tare or a
// calibration only starts here (scale_poll ends it).
void scale_run_command(scale_state& scale, const parsed_command& command, uint32_t now_ms, const byte_sink& out,
                       const settings_store& store);
