// What arrives on the serial line, byte by byte, turned into commands.
//
// The library sends a single byte "A", "B" or "C" with nothing after it: an
// upper-case A, B or C is therefore a request for a reading whenever it
// comes, answered at once, and never part of a typed line. The teacher's
// commands are words in lower case ending with a line end (CR or LF, as the
// serial monitor sends them): "tare 0", "etalonne 1 500", "reglages",
// "aide". A line is read only when its line end comes. A line that is not a
// command, and any byte that means nothing here, is dropped without a word.
#pragma once

#include <stdint.h>

const uint8_t command_line_capacity = 40;

struct CommandLine {
    char text[command_line_capacity];
    uint8_t length;
    bool overflowed;     // longer than the capacity: dropped at its line end
    bool after_utf8_lead;
};

enum CommandKind : uint8_t {
    command_none,       // nothing to do, nothing to say
    command_reading,    // A, B or C: the channel's mass
    command_help,       // aide, ?
    command_settings,   // reglages
    command_tare,       // tare [channel]
    command_calibrate,  // etalonne channel mass
    command_zero_mode,  // zero auto | zero fixe
};

enum CommandProblem : uint8_t {
    problem_none,
    problem_channel,          // not 0, 1 or 2
    problem_usage,            // words missing or too many
    problem_mass_unreadable,  // not a number of grams
};

struct Command {
    CommandKind kind;
    CommandProblem problem;
    uint8_t channel;
    bool every_channel;        // tare without a channel
    int32_t mass_milligrams;   // calibrate; may be zero or negative (refused later)
    bool zero_from_last_tare;  // zero mode
};

void command_line_clear(CommandLine& line);
Command command_line_take_byte(CommandLine& line, uint8_t byte);
// One line without its line end.
Command parse_command(const char* text, uint8_t length);
