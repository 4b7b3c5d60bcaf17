// The board program's console (firmware/balance_sen0160, scale_console.cpp)
// as the tool talks to it: the command lines it sends, and what each line
// of an answer says, keyed on the program's confirmation and refusal texts
// so that a line the tool does not know (a newer program's) is shown and
// passed over. Pure functions: nothing here touches a port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tool_status.h"

namespace vardelo_host {

inline constexpr int board_channel_count = 3;

// "voie 1 (contacts 2-3)", as the board program names a channel.
std::string channel_name(int channel);

// The letter that asks the board for a channel's mass: A, B or C.
char channel_letter(int channel);

enum class setup_kind { tare, calibrate, zero_mode, settings };

struct setup_request {
    setup_kind kind = setup_kind::settings;
    int channel = 0;          // tare, calibrate: 0, 1 or 2
    std::string grams;        // calibrate: the known mass, digits with "." before its decimals
    bool zero_fixed = false;  // zero_mode: zero fixe, else zero auto
};

// The line sent, with the line end the console takes (LF, the serial
// monitor's "Nouvelle ligne"): "tare 1\n", "etalonne 1 500\n",
// "zero fixe\n", "reglages\n".
std::string command_line(const setup_request& request);

// The known mass as the board program reads it: digits with at most three
// decimals after "." or ",", an optional "-"; "." in the text returned.
// nullopt for anything else, which is never sent.
std::optional<std::string> board_grams(std::string_view typed);

// What one line of the answer says.
enum class answer_verdict {
    confirmed,    // the request is done
    in_progress,  // "tare en cours, ne touchez pas à la balance..."
    asks_again,   // unsteady load, a channel taking its zero, a measurement under way
    no_measure,   // no module, converter fault, out of range
    refused_calibration,
    unknown_command,  // the program does not know the command
    other,            // a line the tool does not key on: shown, the answer goes on
};

answer_verdict verdict_of(const setup_request& request, std::string_view line);

// The exit status a final verdict ends the tool with.
exit_status status_of(answer_verdict verdict);

// What a teacher does about a refusal, in the user guide's words; empty for
// a line that is no refusal.
std::string refusal_advice(std::string_view line);

// The program's version from the first line of its help,
// "balance_sen0160 version 2.0, pour le pilote ...": "2.0"; nullopt for
// any other line.
std::optional<std::string> program_version(std::string_view line);

// The answer to a letter, "B:12.35 g", "B:absent": the channel it is for,
// or nullopt for a line that is no such answer.
std::optional<int> letter_answer_channel(std::string_view line);

// A channel's answer to its letter in a teacher's words: "12.35 g", or the
// board's word and what it means.
std::string reading_words(std::string_view answer);

}  // namespace vardelo_host
