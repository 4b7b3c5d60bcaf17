// The scale's side of a reading, as pure functions: which letter asks for a
// channel, and what number a reply holds. No port is touched here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo {

// The reading when a channel does not exist or the scale gave no usable reply.
inline constexpr const char* error_reading = "-777.77";

// The command byte of a mass channel ("A", "B", "C" for 0, 1, 2), or 0 for
// any other channel.
char command_for_channel(int16_t channel);

// What a reply says, before any number is read from it.
enum class reply_kind {
    one_number,          // its number characters form one group: a reading
    too_few_characters,  // fewer than two number characters
    several_numbers,     // number characters in more than one group
};

struct reply_reading {
    reply_kind kind;
    std::string text;  // the number text of one_number, else "-777.77"
};

// A reply's number: "-", ".", "/" and the digits, kept as one group. Text
// between number characters (a blank, a letter, a line end, a tab, any
// printable ASCII) separates groups; line noise (bytes from 0x80 up, control
// bytes other than tab, CR and LF) is dropped and separates nothing, so
// "A:1\xb12.5 g" is 12.5 while "A:12,35 g" is two numbers.
reply_reading read_reply(std::string_view reply);

// True when a reply has come to its end: its last byte is a line feed.
bool ends_with_line_end(std::string_view reply);

// The value of a cached reading: an optional "-", then digits with at most
// one "." among them; 0.0 when there is none.
double reading_value(std::string_view text);

}  // namespace vardelo
