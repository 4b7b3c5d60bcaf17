/*
 * Holds the rules of a simulated board: what its options and control commands mean, and how its
 * serial lines, resets, power, EEPROM and converters behave. The caller owns the state structures
 * and passes in the current cycle or wall time; the functions change that state and hand back log
 * lines, a next step or a refusal. A restart goes through several calls: an opened port or a
 * pressed button is noted, restart_due reports it, begin_restart starts the hold and
 * release_if_due ends it. Serial input goes through terminal_input into a feed, which
 * take_feed_step empties one byte at a time.
 */
#include "board_behaviour.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "escaped_text.h"

namespace board_sim {

namespace {

// Starting offsets in counts, one per channel, which parse_options sets before it reads any
// argument, so --offset can replace them one by one.
constexpr std::array<int32_t, channel_count> default_offsets = {84000, -120000, 310000};

// Exactly one character is accepted, so "10" and an empty text fail, and channel is left untouched
// on failure. A success is an index from 0 to 2.
bool parse_channel(std::string_view text, int& channel) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '2') return false;
    channel = text[0] - '0';
    return true;
}

bool parse_number(const std::string& text, double& value) {
    // Numbers come from tests and scripts: always with a point.
    std::istringstream in(text);
    // The classic locale keeps the decimal point whatever the global locale is; another one could
    // expect a comma.
    in.imbue(std::locale::classic());
    in >> value;
    // Requiring the end of the text refuses a tail: "12.5g" stops at the g and fails, as does
    // "12.5 " with a blank after it.
    return !in.fail() && in.eof() && std::isfinite(value);
}

// The value is written even when the result is false, so callers use it only after a true.
bool parse_count(const std::string& text, long& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, because strtol then stops at the terminating zero just as
    // it does after a complete number.
    return !text.empty() && *end == '\0' && errno == 0;
}

// Words apart at blanks, the last of `at_most` taking the rest of the line.
std::vector<std::string> split_words(const std::string& line, size_t at_most) {
    std::vector<std::string> words;
    size_t start = 0;
    // The loop stops one word short of the limit, leaving the rest for the last word: with a limit
    // of 3, "send-during-read 1 a b" gives "send-during-read", "1" and "a b".
    while (start < line.size() && words.size() + 1 < at_most) {
        const size_t space = line.find(' ', start);
        if (space == std::string::npos) break;
        // Two blanks in a row give an empty piece, which is skipped here. Once the limit is
        // reached nothing is skipped, so extra blanks stay at the front of the last word.
        if (space > start) words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    // A line that ends in a blank leaves start at its end, so "reset " is still a single word.
    if (start < line.size()) words.push_back(line.substr(start));
    return words;
}

// A refusal carries no command, only the reason.
parsed_control refused(std::string why) { return {std::nullopt, std::move(why)}; }

// The empty reason goes with success, and control_text likewise writes an empty reason as "ok".
parsed_control accepted(control_command command) { return {std::move(command), ""}; }

}  // namespace

// ---- the log --------------------------------------------------------------

std::string log_line_text(const log_entry& entry) {
    return std::to_string(simulated_us(entry.at)) + " us " + entry.text + "\n";
}

// Gives for example "rx 0x41 " followed by the quoted character. The view has an explicit length
// of 1, so a zero byte is quoted too instead of ending the text.
std::string rx_text(std::uint8_t byte, bool framing_error) {
    char text[16];
    std::snprintf(text, sizeof text, "rx 0x%02X ", byte);
    const char c = static_cast<char>(byte);
    return text + escaped_text::quoted(std::string_view(&c, 1)) + (framing_error ? " framing error" : "");
}

std::string control_text(const std::string& line, const std::string& why) {
    return "control " + line + (why.empty() ? ": ok" : ": error: " + why);
}

// ---- the command line -----------------------------------------------------

parsed_options parse_options(const std::vector<std::string>& arguments) {
    parsed_options parsed;
    options& o = parsed.settings;
    for (int i = 0; i < channel_count; ++i) o.modules[i].offset_counts = default_offsets[i];
    // Marks the shared result as a usage error and returns a copy of it; the settings read so far
    // stay in that copy.
    auto fail = [&parsed](const std::string& why) {
        parsed.result = parsed_options::outcome::usage_error;
        parsed.why = why;
        return parsed;
    };
    // What the real bootloader decides itself: its wait and the reset flags.
    std::string played_bootloader_option;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Help ends the parsing at once, so later arguments are not looked at, while a bad option
        // before it has already failed.
        if (option == "--help") {
            parsed.result = parsed_options::outcome::help;
            return parsed;
        }
        if (option == "--no-restart-on-open") {
            o.restart_on_open = false;
            continue;
        }
        // From here on an option takes the next argument as its value, so one at the very end
        // fails here, even if its name is unknown.
        if (i + 1 >= arguments.size()) return fail("missing value after " + option);
        const std::string& value = arguments[++i];
        const size_t equals = value.find('=');
        int channel = 0;
        // Splits values such as "1=250" into channel 1 and "250". It is tried for each value, but
        // only the options that test has_channel use the result; a path with an equals sign is
        // still taken whole.
        const bool has_channel = equals != std::string::npos && parse_channel(value.substr(0, equals), channel);
        const std::string after = has_channel ? value.substr(equals + 1) : "";
        double number = 0;
        long count = 0;
        // A known option whose value does not fit fails its own condition and falls through to the
        // last branch, which reports option and value together.
        if (option == "--firmware")
            o.firmware = value;
        else if (option == "--link")
            o.link_path = value;
        else if (option == "--log")
            o.log_path = value;
        else if (option == "--eeprom")
            o.eeprom_path = value;
        else if (option == "--bootloader")
            o.bootloader = value;
        else if (option == "--flash-dump")
            o.flash_dump_path = value;
        else if (option == "--load" && has_channel && parse_number(after, number))
            o.modules[channel].load_grams = number;
        else if (option == "--absent" && parse_channel(value, channel)) {
            // --absent, --stuck and --data-line-low set the same field, so for one channel the
            // last of them wins.
            o.modules[channel].behaviour = module_behaviour::absent;
        } else if (option == "--stuck" && has_channel && (after == "high" || after == "low")) {
            o.modules[channel].behaviour = after == "high" ? module_behaviour::stuck_high : module_behaviour::stuck_low;
        } else if (option == "--data-line-low" && parse_channel(value, channel)) {
            o.modules[channel].behaviour = module_behaviour::data_line_low;
        } else if (option == "--rate" && (value == "10" || value == "80")) {
            // The rate applies to all modules, as do --counts-per-gram and --noise; loads and
            // offsets are set per channel.
            for (auto& module : o.modules) module.rate = value == "10" ? slow_rate : fast_rate;
        } else if (option == "--mcusr" && (value == "cleared" || value == "kept")) {
            o.mcusr_cleared = value == "cleared";
            played_bootloader_option = option;
        } else if (option == "--bootloader-ms" && parse_count(value, count) && count >= 0 && count <= 10000) {
            o.bootloader_ms = static_cast<uint32_t>(count);
            played_bootloader_option = option;
        } else if (option == "--counts-per-gram" && parse_number(value, number) && number != 0) {
            for (auto& module : o.modules) module.counts_per_gram = number;
        } else if (option == "--offset" && has_channel && parse_count(after, count)) {
            o.modules[channel].offset_counts = static_cast<int32_t>(count);
        } else if (option == "--noise" && parse_count(value, count) && count >= 0) {
            for (auto& module : o.modules) module.noise_counts = static_cast<int32_t>(count);
        } else if (option == "--seed" && parse_count(value, count)) {
            o.seed = static_cast<unsigned>(count);
        } else {
            return fail("bad option " + option + " " + value);
        }
    }
    // Checked after the loop, so the order in which the options are given does not matter.
    if (o.bootloader.empty()) {
        if (o.firmware.empty()) return fail("--firmware ELF is required (or --bootloader HEX for a blank chip)");
        return parsed;
    }
    // When both such options were given, the message names the later one.
    if (!played_bootloader_option.empty())
        return fail(played_bootloader_option + " plays a bootloader: --bootloader runs a real one");
    // The chip's own flags: the bootloader clears them, or leaves them.
    o.mcusr_cleared = false;
    return parsed;
}

// ---- control commands -----------------------------------------------------

parsed_control parse_control(const std::string& line) {
    // Three words are enough for verb, channel and value; the third keeps its blanks, which
    // send-during-read needs.
    const auto words = split_words(line, 3);
    if (words.empty()) return refused("empty command");
    const std::string& verb = words[0];
    control_command command;
    // Tried before the verb is known. Verbs without a channel ignore the result, so "power on" is
    // not hurt by a failure here.
    const bool has_channel = words.size() >= 2 && parse_channel(words[1], command.channel);
    // Sets no verb: quit relies on the one a fresh control_command starts with.
    if (verb == "quit" && words.size() == 1) return accepted(command);
    if (verb == "reset" && words.size() == 1) {
        command.verb = control_verb::reset_button;
        return accepted(command);
    }
    if (verb == "power" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        command.verb = words[1] == "on" ? control_verb::power_on : control_verb::power_off;
        return accepted(command);
    }
    if ((verb == "weak-write" || verb == "cut-power-at-write") && words.size() == 2) {
        command.verb = verb == "weak-write" ? control_verb::weak_write : control_verb::cut_power_at_write;
        // At least one page write must be named, while noise below also takes 0.
        if (!parse_count(words[1], command.count) || command.count < 1) return refused("bad count of page writes");
        return accepted(command);
    }
    if (verb == "noise" && words.size() == 2) {
        command.verb = control_verb::noise;
        if (!parse_count(words[1], command.count) || command.count < 0) return refused("bad count");
        return accepted(command);
    }
    if (verb == "send" && words.size() >= 2) {
        // The text is everything after the verb's blank, blanks included.
        const auto bytes = escaped_text::unescape(line.substr(line.find(' ') + 1));
        if (!bytes) return refused("bad escape");
        command.verb = control_verb::send;
        command.bytes = *bytes;
        return accepted(command);
    }
    // The verbs that need no channel are dealt with above. A misspelt one, or one with the wrong
    // number of words, also ends here or at the last refusal, hence the broad wording.
    if (!has_channel) return refused("unknown command or bad channel");
    if (verb == "load" && words.size() == 3) {
        command.verb = control_verb::load;
        if (!parse_number(words[2], command.grams)) return refused("bad mass");
        return accepted(command);
    }
    if (words.size() == 2) {
        const std::pair<const char*, control_verb> on_a_channel[] = {
            {"absent", control_verb::absent},
            {"present", control_verb::present},
            {"normal", control_verb::normal},
            {"data-line-low", control_verb::data_line_low},
        };
        for (const auto& [name, channel_verb] : on_a_channel) {
            if (verb == name) {
                command.verb = channel_verb;
                return accepted(command);
            }
        }
    }
    if (verb == "wild" && (words.size() == 2 || words.size() == 3)) {
        command.verb = control_verb::wild;
        // The value used when only the channel is given; a third word overwrites it and must lie
        // within the converter's range, both ends included.
        command.count = wild_conversion_value;
        if (words.size() == 3 && (!parse_count(words[2], command.count) || command.count < lowest_conversion ||
                                  command.count > highest_conversion)) {
            return refused("bad value");
        }
        return accepted(command);
    }
    if (verb == "stuck" && words.size() == 3 && (words[2] == "high" || words[2] == "low")) {
        command.verb = control_verb::stuck;
        command.stuck_at = words[2] == "high" ? module_behaviour::stuck_high : module_behaviour::stuck_low;
        return accepted(command);
    }
    if (verb == "send-during-read" && words.size() == 3) {
        // The third word holds the rest of the line, so blanks inside the text are sent as well.
        const auto bytes = escaped_text::unescape(words[2]);
        if (!bytes) return refused("bad escape");
        command.verb = control_verb::send_during_read;
        command.bytes = *bytes;
        return accepted(command);
    }
    return refused("unknown command");
}

// Gives the module's new behaviour, or nothing when the command changes none. An absent module
// ignores normal and data-line-low; present brings it back as normal, whatever it was doing before
// it went, and has no effect on a module that is there.
std::optional<module_behaviour> behaviour_after(const control_command& command, module_behaviour current) {
    const bool absent = current == module_behaviour::absent;
    switch (command.verb) {
        case control_verb::absent: return module_behaviour::absent;
        case control_verb::present:
            if (absent) return module_behaviour::normal;
            return std::nullopt;
        case control_verb::normal:
            if (!absent) return module_behaviour::normal;
            return std::nullopt;
        case control_verb::data_line_low:
            if (!absent) return module_behaviour::data_line_low;
            return std::nullopt;
        case control_verb::stuck: return command.stuck_at;
        default: return std::nullopt;
    }
}

// ---- the board's serial input ---------------------------------------------

bool queue_input(input_feed& feed, std::string_view bytes, cycle_count character, double sender_baud) {
    if (bytes.empty()) return false;
    feed.character = character;
    feed.sender_baud = sender_baud;
    feed.bytes.insert(feed.bytes.end(), bytes.begin(), bytes.end());
    if (feed.feeding || feed.bytes.empty()) return false;
    feed.feeding = true;
    return true;
}

// One step of the feed at cycle `when`. With the receiver full the byte stays queued, yet the next
// step is still set, so it is tried again one character later.
feed_step take_feed_step(input_feed& feed, cycle_count when) {
    feed_step step;
    // The feed ends one step after its last byte, not with it, so bytes queued in between still
    // keep a character's distance. Clearing the flag lets queue_input ask for a new start.
    if (feed.bytes.empty()) {
        feed.feeding = false;
        return step;
    }
    if (!feed.receiver_full) {
        step.byte = feed.bytes.front();
        feed.bytes.pop_front();
    }
    step.next = when + feed.character;
    return step;
}

void receiver_full_changed(input_feed& feed, std::uint32_t value) { feed.receiver_full = value != 0; }

// Only ever clears the full state: a zero here does not mean that the receiver is full, which
// receiver_full_changed reports.
void receiver_room_changed(input_feed& feed, std::uint32_t value) {
    if (value != 0) feed.receiver_full = false;
}

// ---- restarts and the power ------------------------------------------------

restart_state restart_setting(const options& o) {
    restart_state state;
    state.restart_on_open = o.restart_on_open;
    // A real bootloader waits by itself: the reset holds the chip only for
    // its start-up delay.
    state.bootloader_cycles =
        o.bootloader.empty() ? static_cast<cycle_count>(o.bootloader_ms) * 1000 * cycles_per_us : reset_startup_cycles;
    state.mcusr_cleared = o.mcusr_cleared;
    return state;
}

// Returns a log line only when no restart follows. Otherwise the opening is counted and
// begin_restart writes its line, so two openings before one restart give two lines.
std::optional<std::string> port_opened(restart_state& state) {
    if (!state.powered) return "port opened (board powered off)";
    if (!state.restart_on_open) return "port opened";
    ++state.opens_to_restart;
    return std::nullopt;
}

std::optional<std::string> reset_button(restart_state& state) {
    if (!state.powered) return "reset button (board powered off)";
    state.button_pressed = true;
    return std::nullopt;
}

bool restart_due(const restart_state& state) {
    return state.powered && (state.opens_to_restart > 0 || state.button_pressed);
}

namespace {

// What waited for the board on the line, lost with a reset.
std::size_t drop_feed(input_feed& feed) {
    // The fresh feed also forgets the feeding flag and the full receiver, so the next input starts
    // a new feed.
    const std::size_t lost = feed.bytes.size();
    feed = input_feed{};
    return lost;
}

// "rx lost during reset: 5 bytes", when some were; the count then starts again.
void tell_lost(std::vector<std::string>& lines, const char* when, std::size_t& lost) {
    if (lost == 0) return;
    lines.push_back(std::string("rx lost ") + when + ": " + std::to_string(lost) + " bytes");
    lost = 0;
}

}  // namespace

// Serves all noted openings and the button with one hold, then clears them, so restart_due is
// false afterwards. Calling it again during a hold moves the release further out.
std::vector<std::string> begin_restart(restart_state& state, input_feed& feed, cycle_count now) {
    // Whole milliseconds, cut off: a hold shorter than one shows as "0 ms".
    const std::string wait = std::to_string(state.bootloader_cycles / (board_frequency / 1000)) + " ms";
    std::vector<std::string> lines(static_cast<size_t>(state.opens_to_restart), "port opened: board reset for " + wait);
    if (state.button_pressed) lines.push_back("reset button: board reset for " + wait);
    state.opens_to_restart = 0;
    state.button_pressed = false;
    state.hung = false;
    state.held_in_reset = true;
    state.release_cycle = now + state.bootloader_cycles;
    drop_feed(feed);
    return lines;
}

// Cancels a hold and any restart asked for, so neither takes effect after power returns. Bytes
// still queued start the count of what is lost while off, which terminal_input adds to and
// power_on reports.
std::vector<std::string> power_off(restart_state& state, input_feed& feed) {
    state.powered = false;
    state.held_in_reset = false;
    state.hung = false;
    state.opens_to_restart = 0;
    state.button_pressed = false;
    state.lost_in_reset = 0;
    state.lost_while_off = drop_feed(feed);
    return {"power off"};
}

std::vector<std::string> power_on(restart_state& state) {
    state.powered = true;
    std::vector<std::string> lines;
    tell_lost(lines, "while powered off", state.lost_while_off);
    lines.push_back("power on: RAM holds random bytes");
    return lines;
}

// Unlike begin_restart it sets no hold, so the loss is complete and can be told at once.
std::vector<std::string> watchdog_reset(input_feed& feed) {
    std::vector<std::string> lines{"watchdog reset"};
    std::size_t lost = drop_feed(feed);
    tell_lost(lines, "during reset", lost);
    return lines;
}

// Bytes for a board that is off or held are counted and dropped, not kept for later. Otherwise the
// result is queue_input's, true when the caller must start the feeding.
bool terminal_input(restart_state& state, input_feed& feed, std::string_view bytes, cycle_count character,
                    double sender_baud) {
    if (!state.powered) {
        state.lost_while_off += bytes.size();
        return false;
    }
    if (state.held_in_reset) {
        state.lost_in_reset += bytes.size();
        return false;
    }
    return queue_input(feed, bytes, character, sender_baud);
}

// Applies only when a bootloader runs; without one it returns nothing and leaves the state alone.
// The hang it sets is ended by begin_restart or power_off.
std::optional<std::string> program_stopped(restart_state& state, bool bootloader, const std::string& what) {
    if (!bootloader) return std::nullopt;
    state.hung = true;
    return "board program " + what + ": the chip hangs until its next reset";
}

// Power-on gives its own flag alone, while the other causes add theirs to what was there, so flags
// pile up until they are cleared.
std::uint8_t mcusr_at_start(std::uint8_t before, reset_cause cause, bool mcusr_cleared) {
    if (mcusr_cleared) return 0;
    switch (cause) {
        case reset_cause::power_on: return power_on_flag;
        case reset_cause::reset_line: return before | external_flag;
        case reset_cause::watchdog: return before | watchdog_flag;
    }
    return before;
}

// A write can clear flags but not set them: 0x03 written with 0x01 leaves 0x01, and writing 0xFF
// changes nothing.
std::uint8_t mcusr_after_write(std::uint8_t before, std::uint8_t value) { return before & value; }

std::string mcusr_text(std::uint8_t mcusr) {
    char text[16];
    std::snprintf(text, sizeof text, "MCUSR 0x%02X", mcusr);
    return text;
}

// Cycles to advance during the hold, up to the next timer or the release, whichever is nearer: at
// 900, with release at 1000 and a timer in 300, it gives 100. The minimum of 1 keeps time moving
// when either is already due.
cycle_count hold_step(const restart_state& state, cycle_count now, cycle_count to_next_timer) {
    const cycle_count to_release = state.release_cycle > now ? state.release_cycle - now : 0;
    return std::max<cycle_count>(1, std::min(to_next_timer, to_release));
}

// Returns nothing until the release cycle is reached, then frees the board once. The bytes lost
// meanwhile are told before "board running".
std::vector<std::string> release_if_due(restart_state& state, cycle_count now) {
    if (!state.held_in_reset || now < state.release_cycle) return {};
    state.held_in_reset = false;
    std::vector<std::string> lines;
    tell_lost(lines, "during reset", state.lost_in_reset);
    lines.push_back("board running");
    return lines;
}

// ---- the board's serial output --------------------------------------------

std::optional<log_entry> add_tx_byte(tx_line& line, std::uint8_t byte, cycle_count now) {
    // A line carries the time of its first byte, and its text ends with the time of its last.
    if (line.bytes.empty()) line.first = now;
    line.last = now;
    line.bytes += static_cast<char>(byte);
    // A newline belongs to the line it ends. The length limit also closes a line, so output
    // without newlines still reaches the log.
    if (byte == '\n' || line.bytes.size() >= longest_tx_line) return flush_tx(line);
    return std::nullopt;
}

// Also serves for an unfinished line; with no bytes waiting it returns nothing, so calling it
// again adds no empty entry.
std::optional<log_entry> flush_tx(tx_line& line) {
    if (line.bytes.empty()) return std::nullopt;
    log_entry entry{line.first, "tx " + escaped_text::quoted(line.bytes) + " last " +
                                    std::to_string(simulated_us(line.last)) + " us"};
    line.bytes.clear();
    return entry;
}

// ---- the EEPROM file --------------------------------------------------------

std::optional<std::vector<std::uint8_t>> eeprom_at_start(const std::optional<std::string>& file_start) {
    // Erased EEPROM cells read 0xFF, which is what a missing file gives and what follows the
    // contents of a short one. A file larger than the EEPROM is refused, not cut.
    std::vector<std::uint8_t> eeprom(eeprom_size, 0xFF);
    if (!file_start) return eeprom;
    if (file_start->size() > eeprom_size) return std::nullopt;
    std::copy(file_start->begin(), file_start->end(), eeprom.begin());
    return eeprom;
}

// Compares eeprom_size bytes, so both sides must hold at least that many.
bool eeprom_changed(const std::vector<std::uint8_t>& saved, const std::uint8_t* now) {
    return std::memcmp(now, saved.data(), eeprom_size) != 0;
}

// ---- the converters ----------------------------------------------------------

std::optional<int32_t> stuck_value(module_behaviour behaviour) {
    switch (behaviour) {
        case module_behaviour::stuck_high: return highest_conversion;
        case module_behaviour::stuck_low: return lowest_conversion;
        default: return std::nullopt;
    }
}

// Offset plus load times scale, rounded to whole counts, plus noise: 84000 with 100 g at 400
// counts per gram and noise of -5 gives 123995.
int32_t loaded_value(const module_settings& settings, int32_t noise) {
    double value = settings.offset_counts + std::llround(settings.load_grams * settings.counts_per_gram);
    value += noise;
    // Limited while still a double, because converting one outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp<double>(value, lowest_conversion, highest_conversion));
}

// ---- keeping to the wall clock ----------------------------------------------

std::optional<long long> wall_wait(wall_anchor& anchor, cycle_count when, long long now_ns) {
    // As simavr counts nanoseconds from cycles.
    const auto simulated_ns = static_cast<long long>(1'000'000ULL * (when - anchor.cycle) / (board_frequency / 1000));
    const long long target_ns = anchor.wall_ns + simulated_ns;
    if (target_ns > now_ns) return target_ns;
    // A small lag keeps the anchor, so the simulation catches up. Beyond the limit the lost time
    // is given up by starting again from now; otherwise the board would run without waits until it
    // had made up the whole gap.
    if (now_ns - target_ns > largest_lag_ns) anchor = wall_anchor{now_ns, when};
    return std::nullopt;
}

}  // namespace board_sim
