// What arrives on the serial line, byte by byte, turned into commands.
//
// The library sends a single byte "A", "B" or "C" with nothing after it: an
// upper-case A, B or C is therefore a request for a reading whenever it
// comes, answered at once, and never part of a typed line. The teacher's
// commands are words in lower case ending with a line end (CR or LF, as the
// serial monitor sends them): "tare 0", "etalonne 1 500", "reglages",
// "aide". A line is read at its line end, or after a pause with nothing
// more (the serial monitor set to send no line end). A line that is not a
// command is answered with a pointer to the help; bytes that mean nothing
// here (control characters, noise) are dropped.
#pragma once

#include <stdint.h>

const uint8_t command_line_capacity = 40;
// A line without its line end is read once nothing more came for this
// long: the serial monitor sends a typed line whole, in a few milliseconds.
const uint16_t line_end_pause_ms = 1000;
// An upper-case A, B or C this close before a line's first byte was sent
// with it ("Aide"), the line's bytes coming a millisecond apart: the line
// holds a capital. The library's letter comes alone; a line typed after it
// comes once its reply is in, 11 ms later at the least.
const uint8_t letter_with_line_ms = 5;

struct line_buffer {
    char text[command_line_capacity];  // blanks kept one between words, none at the start
    uint8_t length;
    bool overflowed;  // longer than the capacity: dropped at its line end
    bool after_utf8_lead;
    bool letter_inside;  // an upper-case A, B or C was taken out of this line
    bool letter_before;  // one came while the line was empty, at letter_ms
    uint32_t letter_ms;
    uint32_t last_byte_ms;
};

enum command_kind : uint8_t {
    command_none,       // nothing to do, nothing to say
    command_reading,    // A, B or C: the channel's mass
    command_help,       // aide, ?
    command_settings,   // reglages
    command_tare,       // tare [channel]
    command_calibrate,  // etalonne channel mass
    command_factor,     // facteur channel counts-per-gram
    command_zero_mode,  // zero auto | zero fixe
    command_unknown,    // a line that is no command
};

enum command_problem : uint8_t {
    problem_none,
    problem_channel,          // not 0, 1 or 2
    problem_usage,            // words missing or too many
    problem_mass_unreadable,  // not a number of grams (or of counts per gram)
    problem_capitals,         // unknown as typed; a command in small letters, or capitals taken as letters
};

struct parsed_command {
    command_kind kind;
    command_problem problem;
    uint8_t channel;
    bool every_channel;        // tare without a channel
    int32_t mass_milligrams;   // calibrate: grams x 1000; factor: counts per gram x 1000;
                               // may be zero or negative (refused later)
    bool zero_from_last_tare;  // zero mode
};

void command_line_clear(line_buffer& line);
parsed_command command_line_take_byte(line_buffer& line, uint8_t byte, uint32_t now_ms);
// The line waiting without its line end, once the pause has passed.
parsed_command command_line_idle(line_buffer& line, uint32_t now_ms);
// One line without its line end.
parsed_command parse_command(const char* text, uint8_t length);
