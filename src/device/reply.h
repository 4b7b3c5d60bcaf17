// The scale's side of a reading, as pure functions: which letter asks for a
// channel, and what number a reply holds. No port is touched here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo {

// The reading when a channel does not exist, has not been measured since the
// load, or the scale gave no usable reply; and its value.
inline constexpr const char* error_reading = "-777.77";
inline constexpr double error_reading_value = -777.77;

// The command byte of a mass channel ("A", "B", "C" for 0, 1, 2), or 0 for
// any other channel.
char command_for_channel(int16_t channel);

// What a reply says, before any number is read from it.
enum class reply_kind {
    one_number,          // its number characters form one group: a reading
    too_few_characters,  // fewer than two number characters
    several_numbers,     // number characters in more than one group
    noise_in_number,     // line noise between two number characters
    no_digit,            // a group without a digit: "--.--", "-.", "//"
};

struct reply_reading {
    reply_kind kind;
    std::string text;  // the number text of one_number, else "-777.77"
};

// A reply's number: "-", ".", "/" and the digits, kept as one group, with at
// least one digit among them. Text between number characters (a blank, a
// letter, a line end, a tab, any printable ASCII) separates groups, so
// "A:12,35 g" is two numbers. Line noise (bytes from 0x80 up, control bytes
// other than tab, CR and LF) around the number is dropped: "\xe9A:12.5\xc0 g"
// is 12.5; between two of its characters it is no reading, since a flipped
// bit may have been a digit: "A:12\xae35 g".
reply_reading read_reply(std::string_view reply);

// The channel a reply names: 0, 1 or 2 when its first two printable
// characters (blanks, line ends and noise skipped) are "A:", "B:" or "C:";
// -1 when it names none.
int16_t labelled_channel(std::string_view reply);

// True when a reply has come to its end: its last byte is a line feed.
bool ends_with_line_end(std::string_view reply);

// True when a board ended its reply with a line end, CR or LF.
bool ends_a_line(std::string_view reply);

// True when bytes stop inside a line: printable text after their last line
// feed. Thrown away before a command, they leave the rest of that line on
// its way ("B:2" thrown away, "50.00 g" CR LF still to come).
bool stops_inside_a_line(std::string_view bytes);

// The value of a cached reading: an optional "-", then digits with at most
// one "." among them; 0.0 when there is none.
double reading_value(std::string_view text);

}  // namespace vardelo
