// Bytes from the serial line to commands: the library's letters at once,
// the teacher's lines at their line end (or after a pause), noise dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

// Sends bytes to the command line parser and compares what comes out as short texts. Each byte
// goes through command_line_take_byte with a time chosen by the test, and a parsed_command comes
// back, often of kind none; describe turns it into a text such as "tare 1", so the tables can hold
// plain strings. The bytes of an unfinished line stay in a line_buffer between calls, which has to
// be cleared before its first byte. A line without its line end is read by asking
// command_line_idle with a later time.
std::string describe(const parsed_command& command) {
    // Indexed by command.kind, so the words must stand in the order of the kinds' values; a kind
    // added in the middle would shift every word after it.
    static const char* const kinds[] = {"none",      "reading", "help", "settings", "tare",
                                        "calibrate", "factor",  "zero", "unknown"};
    static const char* const problems[] = {"", " bad-channel", " usage", " unreadable-number", " capitals"};
    std::string text = kinds[command.kind];
    // A problem ends the text here, before channel or mass is looked at: "tare 3" is compared as
    // "tare bad-channel", whatever channel the parser left in the command.
    if (command.problem != problem_none) return text + problems[command.problem];
    switch (command.kind) {
        case command_reading: return text + " " + std::to_string(command.channel);
        case command_tare: return text + (command.every_channel ? " all" : " " + std::to_string(command.channel));
        case command_calibrate:
            return text + " " + std::to_string(command.channel) + " " + std::to_string(command.mass_milligrams) + " mg";
        case command_factor:
            // A factor comes in the same field as a mass, in thousandths: 437.5 typed is 437500
            // here, and the "/1000" keeps it apart from milligrams.
            return text + " " + std::to_string(command.channel) + " " + std::to_string(command.mass_milligrams) +
                   "/1000";
        case command_zero_mode: return text + (command.zero_from_last_tare ? " fixe" : " auto");
        default: return text;
    }
}

// Every command the bytes give, in order, leaving out "nothing to do".
std::vector<std::string> commands_of(const std::string& bytes) {
    line_buffer line;
    // A buffer of its own, cleared for each call, keeps one row's unfinished line from running
    // into the next row.
    command_line_clear(line);
    std::vector<std::string> found;
    for (const char c : bytes) {
        // Every byte comes at the same time, 5000 ms, so no pause ever ends a line and an A just
        // before "ide" counts as sent with it. The cast keeps bytes such as 0xC3 from turning
        // negative where char is signed.
        const parsed_command command = command_line_take_byte(line, static_cast<uint8_t>(c), 5000);
        if (command.kind != command_none) found.push_back(describe(command));
    }
    return found;
}

struct line_case {
    const char* what;
    // A std::string with its length, because some rows hold a zero byte, which would end a C
    // string at once.
    std::string bytes;
    std::vector<std::string> commands;
};

// Each row lists its commands in the order they come. A mass is expected in milligrams and held to
// 2000000000: 12345678 g would be 12345678000, more than 32 bits hold. In the noise row the J of
// the escape sequence is the capital that brings the hint.
const line_case cases[] = {
    {"the library's letters", "ABC", {"reading 0", "reading 1", "reading 2"}},
    {"a letter from the serial monitor with its line end", "A\r\n", {"reading 0"}},
    {"lower-case letters are no request", "a\nb\nc\n", {"unknown", "unknown", "unknown"}},
    {"help", "aide\n", {"help"}},
    {"help, short", "?\r\n", {"help"}},
    {"settings", "reglages\n", {"settings"}},
    {"settings typed with its accent (UTF-8)", "r\xC3\xA9glages\n", {"settings"}},
    {"settings typed with its accent (Windows-1252)", "r\xE9glages\n", {"settings"}},
    {"tare of every channel", "tare\n", {"tare all"}},
    {"tare of one channel, CR LF", "tare 1\r\n", {"tare 1"}},
    {"blanks and tabs around words", "  tare\t 2  \n", {"tare 2"}},
    {"blanks after a command, more than a line holds", "reglages" + std::string(100, ' ') + "\n", {"settings"}},
    {"blanks and tabs after a command", "zero fixe \t \t \r\n", {"zero fixe"}},
    {"blanks between words, more than a line holds",
     "etalonne" + std::string(50, ' ') + "0 500\n",
     {"calibrate 0 500000 mg"}},
    {"tare of a channel that does not exist", "tare 3\n", {"tare bad-channel"}},
    {"tare with too many words", "tare 0 1\n", {"tare usage"}},
    {"calibration", "etalonne 0 500\n", {"calibrate 0 500000 mg"}},
    {"calibration with a decimal comma", "etalonne 2 12,5\n", {"calibrate 2 12500 mg"}},
    {"calibration with its unit glued", "etalonne 1 0.25g\n", {"calibrate 1 250 mg"}},
    {"calibration with its unit apart", "etalonne 1 500 g\n", {"calibrate 1 500000 mg"}},
    {"calibration typed with its accent", "\xC3\xA9talonne 0 500\n", {"calibrate 0 500000 mg"}},
    {"calibration with a negative mass (refused later)", "etalonne 0 -5\n", {"calibrate 0 -5000 mg"}},
    {"calibration with a zero mass (refused later)", "etalonne 0 0\n", {"calibrate 0 0 mg"}},
    {"calibration with a huge mass (refused later)", "etalonne 0 12345678\n", {"calibrate 0 2000000000 mg"}},
    {"calibration without a mass", "etalonne 0\n", {"calibrate usage"}},
    {"calibration without anything", "etalonne\n", {"calibrate usage"}},
    {"calibration of a channel that does not exist", "etalonne 5 500\n", {"calibrate bad-channel"}},
    {"calibration with a word for a mass", "etalonne 0 cent\n", {"calibrate unreadable-number"}},
    {"calibration with four decimals", "etalonne 0 1.2345\n", {"calibrate unreadable-number"}},
    {"calibration with another unit", "etalonne 0 500 kg\n", {"calibrate usage"}},
    {"zero at power-on from the first conversions", "zero auto\n", {"zero auto"}},
    {"zero at power-on from the last tare", "zero fixe\n", {"zero fixe"}},
    {"zero mode missing", "zero\n", {"zero usage"}},
    {"zero mode unknown", "zero demain\n", {"zero usage"}},
    {"a factor typed in", "facteur 1 437.5\n", {"factor 1 437500/1000"}},
    {"a negative factor", "facteur 0 -1992\n", {"factor 0 -1992000/1000"}},
    {"a factor without its number", "facteur 2\n", {"factor usage"}},
    {"a factor with a unit", "facteur 0 437 g\n", {"factor usage"}},
    {"a factor that is no number", "facteur 0 beaucoup\n", {"factor unreadable-number"}},
    {"a channel glued to its command", "tare0\netalonne1 500\n", {"tare 0", "calibrate 1 500000 mg"}},
    {"help in English, settings in the singular", "help\nreglage\n", {"help", "settings"}},
    {"an unknown line", "bonjour\n", {"unknown"}},
    {"commands are lower case", "Tare 0\nReglages\ntare 0\n", {"unknown capitals", "unknown capitals", "tare 0"}},
    {"noise before a line end", std::string("\x00\xFF\x80\x1B[2J\n", 8), {"unknown capitals"}},
    {"bytes that mean nothing", std::string("\x00\xFF\x80\x1B\x7F", 5), {}},
    {"empty lines", "\r\n\n\r", {}},
    {"a line without its line end waits", "tare 0", {}},
    // An upper-case A, B or C is always the library's letter, even inside a
    // line: it is answered and kept out of the line.
    {"a letter inside a line", "tare 0B\n", {"reading 1", "tare 0"}},
    {"Aide capitalised is a letter, then a hint", "Aide\n", {"reading 0", "unknown capitals"}},
    {"a line too long is no command, the next one read", std::string(60, 'x') + "\naide\n", {"unknown", "help"}},
};

TEST(CommandLine, BytesToCommands) {
    for (const line_case& c : cases) EXPECT_EQ(commands_of(c.bytes), c.commands) << c.what;
}

// The serial monitor set to send no line end: the line is read once nothing
// more came for a while.
TEST(CommandLine, LineWithoutLineEndAfterAPause) {
    line_buffer line;
    command_line_clear(line);
    uint32_t now = 10000;
    for (const char c : std::string("tare 1")) {
        // No byte may give a command, the last one included: without a line end, more of the line
        // could still follow.
        EXPECT_EQ(describe(command_line_take_byte(line, static_cast<uint8_t>(c), now)), "none");
        now += 2;
    }
    // The loop has moved the time on once more: the six bytes come at 10000 to 10010 and leave now
    // at 10012.
    const uint32_t last = now - 2;
    EXPECT_EQ(describe(command_line_idle(line, last + line_end_pause_ms - 1)), "none") << "still typing, maybe";
    // The pause counts from the last byte and its limit is included: one millisecond less gives
    // nothing, the exact pause gives the line.
    EXPECT_EQ(describe(command_line_idle(line, last + line_end_pause_ms)), "tare 1");
    EXPECT_EQ(describe(command_line_idle(line, last + 5 * line_end_pause_ms)), "none") << "read once";
    // A letter alone is answered at once and leaves nothing to read later.
    EXPECT_EQ(describe(command_line_take_byte(line, 'B', now)), "reading 1");
    EXPECT_EQ(describe(command_line_idle(line, now + 2 * line_end_pause_ms)), "none");
    // Long after the library's letters, an unknown line gets no capitals hint.
    for (const char c : std::string("bonjour\n")) {
        const parsed_command command =
            command_line_take_byte(line, static_cast<uint8_t>(c), now + 3 * line_end_pause_ms);
        if (c == '\n') {
            EXPECT_EQ(describe(command), "unknown");
        }
    }
}

// The capitals hint is for a line that holds a capital. The library's
// letter, sent alone, is no part of a line typed after it, even within the
// pause; "Aide" sent whole is.
TEST(CommandLine, CapitalsHintOnlyForALineWithACapital) {
    struct hint_case {
        const char* what;
        uint32_t letter_to_line_ms;
        const char* line;
        const char* command;
    };
    // The gap and not the text decides the hint for an unknown line: one millisecond past
    // letter_with_line_ms gives none, a gap of 1 ms gives it. The last row shows that a known
    // command is read as usual after the letter.
    const hint_case cases[] = {
        {"a line typed after a bare A", 300, "bonjour\n", "unknown"},
        {"the same, typed at once", letter_with_line_ms + 1, "bonjour\n", "unknown"},
        {"the A sent with the line", 1, "ide\n", "unknown capitals"},
        {"the A sent with the line, the line's blanks first", 1, "  ide\n", "unknown capitals"},
        {"a known command after a bare A", 300, "reglages\n", "settings"},
    };
    for (const hint_case& c : cases) {
        line_buffer line;
        command_line_clear(line);
        uint32_t now = 20000;
        EXPECT_EQ(describe(command_line_take_byte(line, 'A', now)), "reading 0") << c.what;
        now += c.letter_to_line_ms;
        std::string found;
        // The bytes follow 1 ms apart, so leading blanks take time as well: in the fourth row the
        // A comes at 20000 and the i only at 20003.
        for (const char* b = c.line; *b; ++b, ++now) {
            const parsed_command command = command_line_take_byte(line, static_cast<uint8_t>(*b), now);
            // Holds the last command; it stays empty when none came, which matches no row.
            if (command.kind != command_none) found = describe(command);
        }
        EXPECT_EQ(found, c.command) << c.what;
    }
}

TEST(CommandLine, ParseWithoutLineEnd) {
    EXPECT_EQ(describe(parse_command("etalonne 2 7", 12)), "calibrate 2 7000 mg");
    // An empty text is nothing to do and not an unknown command.
    EXPECT_EQ(describe(parse_command("", 0)), "none");
}

}  // namespace
