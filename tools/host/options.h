// The command line of vardelo-host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_console/console_answers.h"

namespace vardelo_host {

// set_up: a tare, a calibration, the zero mode or the settings, through the
// board program's console; load: the board program loaded through the
// board's bootloader; menu: the tool asks what to do.
enum class tool_action { describe, read, help, version, set_up, load, menu };

struct tool_options {
    tool_action action = tool_action::describe;
    std::string library_path;                 // empty: the driver in the tool's own folder
    std::vector<std::int32_t> read_channels;  // empty: every declared ead channel
    std::optional<long> count;                // readings before stopping; none: until Ctrl-C
    std::optional<double> wait_ms;            // given to sad(0, ...) before anything is read
    std::optional<std::string> journal_path;  // the driver's journal kept in this file
    bool started_bare = false;                // nothing on the command line: a double-click
    std::optional<std::string> port;          // the board's port, for set_up, load and the menu
    setup_request setup;                      // for set_up
    std::optional<std::string> program_file;  // for load; none: balance_sen0160.hex beside the tool
};

// Readings taken when nobody can see them or stop them (no terminal) and
// no --count was given: never a reading for ever, unseen, holding the port.
inline constexpr long unseen_reading_count = 6;

struct parsed_options {
    std::optional<tool_options> options;  // absent when the command line is wrong
    std::string error;                    // then: one line, UTF-8, no program name
};

// args: the arguments after the program name.
parsed_options parse_options(std::span<const std::string> args);

std::string usage_text();
std::string version_text();

}  // namespace vardelo_host
