/*
 * Bytes gather in a CommandLine owned by the caller, and each call with one byte hands back a
 * Command, of kind none until something is complete. A capital A to C bypasses the buffer; other
 * bytes go through letter_from_byte into the text, and a line end sends that text to
 * parse_command. There the first word picks a parser, which takes the remaining words from the
 * same Words cursor. command_line_clear has to run once before the first byte.
 */
#include "command_line.h"

#include <string.h>

// The text itself is left as it is: only its first `length` characters are read, and
// command_line_take_byte still parses them after this call.
void command_line_clear(CommandLine& line) {
    line.length = 0;
    line.overflowed = false;
    line.after_utf8_lead = false;
}

namespace {

Command no_command() {
    Command command;
    command.kind = command_none;
    command.problem = problem_none;
    command.channel = 0;
    command.every_channel = false;
    command.mass_milligrams = 0;
    command.zero_from_last_tare = false;
    return command;
}

Command command_of(CommandKind kind, CommandProblem problem = problem_none) {
    Command command = no_command();
    command.kind = kind;
    command.problem = problem;
    return command;
}

// Accented e's become plain e, so that "réglages" and "étalonne" typed with
// their accents work: UTF-8 (the serial monitor's) and Windows-1252.
char letter_from_byte(CommandLine& line, uint8_t byte) {
    if (line.after_utf8_lead) {
        // The flag outlives the call because the two bytes of an accented letter come separately:
        // 0xC3 then 0xA9 gives one 'e'. A second byte outside the list below is used up and adds
        // nothing.
        line.after_utf8_lead = false;
        const bool accented_e = byte == 0xA8 || byte == 0xA9 || byte == 0xAA || byte == 0x89;
        return accented_e ? 'e' : '\0';
    }
    if (byte == 0xC3) {
        line.after_utf8_lead = true;
        return '\0';
    }
    if (byte == 0xE8 || byte == 0xE9 || byte == 0xEA || byte == 0xC9) return 'e';
    if (byte == '\t') return ' ';
    if (byte < 0x20 || byte >= 0x7F) return '\0';
    return static_cast<char>(byte);
}

// A cursor into the caller's text, passed by reference so that each parser goes on where the last
// word ended. Nothing is copied.
struct Words {
    const char* next;
    const char* end;
};

// The next word, or false at the end of the line.
bool next_word(Words& words, const char*& word, uint8_t& length) {
    while (words.next < words.end && *words.next == ' ') ++words.next;
    // The cursor stays at the end, so asking again gives false again; parse_calibrate relies on
    // this when no unit follows the mass.
    if (words.next == words.end) return false;
    word = words.next;
    while (words.next < words.end && *words.next != ' ') ++words.next;
    length = static_cast<uint8_t>(words.next - word);
    return true;
}

// The length is compared first because the text has no closing zero; it also keeps "tar" from
// passing for "tare".
bool same_word(const char* word, uint8_t length, const char* expected) {
    return strlen(expected) == length && memcmp(word, expected, length) == 0;
}

bool read_channel(const char* word, uint8_t length, uint8_t& channel) {
    if (length != 1 || word[0] < '0' || word[0] > '2') return false;
    channel = static_cast<uint8_t>(word[0] - '0');
    return true;
}

// Grams with "." or "," before at most three decimals, an optional sign and
// an optional "g" glued to the number: "500", "12,5", "0.25g", "-3".
// More than six digits before the point read as a mass too large to be real.
bool read_milligrams(const char* word, uint8_t length, int32_t& milligrams) {
    const char* p = word;
    const char* end = word + length;
    if (end > p && end[-1] == 'g') --end;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int32_t whole = 0;
    uint8_t whole_digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Digits past the seventh are counted but not added, so `whole` stays below 10000000 and
        // cannot overflow.
        if (whole_digits < 7) whole = whole * 10 + (*p - '0');
        ++whole_digits;
    }
    int32_t thousandths = 0;
    uint8_t decimals = 0;
    if (p < end && (*p == '.' || *p == ',')) {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (++decimals > 3) return false;
            thousandths = thousandths * 10 + (*p - '0');
        }
    }
    if (p != end || whole_digits + decimals == 0) return false;
    while (decimals++ < 3) thousandths *= 10;
    // With "12,5" the 5 has been padded to 500, giving 12 * 1000 + 500 = 12500. Six digits reach
    // at most 999999999, and the fixed 2000000000 also fits 32 bits with either sign.
    milligrams = whole_digits > 6 ? 2000000000l : whole * 1000 + thousandths;
    if (negative) milligrams = -milligrams;
    return true;
}

Command parse_tare(Words& words) {
    Command command = command_of(command_tare);
    const char* word;
    uint8_t length;
    if (!next_word(words, word, length)) {
        command.every_channel = true;
        return command;
    }
    // After a bad channel the kind stays command_tare and the channel stays 0, so `problem` has to
    // be looked at before `channel`.
    if (!read_channel(word, length, command.channel)) command.problem = problem_channel;
    else if (next_word(words, word, length)) command.problem = problem_usage;
    return command;
}

Command parse_calibrate(Words& words) {
    Command command = command_of(command_calibrate);
    const char* word;
    uint8_t length;
    // Each refusal builds a new command, so no half-read channel or mass goes out with a problem.
    if (!next_word(words, word, length)) return command_of(command_calibrate, problem_usage);
    if (!read_channel(word, length, command.channel)) return command_of(command_calibrate, problem_channel);
    if (!next_word(words, word, length)) return command_of(command_calibrate, problem_usage);
    if (!read_milligrams(word, length, command.mass_milligrams)) {
        return command_of(command_calibrate, problem_mass_unreadable);
    }
    // "500 g" with the unit apart.
    if (next_word(words, word, length) && !same_word(word, length, "g")) {
        return command_of(command_calibrate, problem_usage);
    }
    if (next_word(words, word, length)) return command_of(command_calibrate, problem_usage);
    return command;
}

Command parse_zero_mode(Words& words) {
    Command command = command_of(command_zero_mode);
    const char* word;
    uint8_t length;
    if (!next_word(words, word, length)) return command_of(command_zero_mode, problem_usage);
    if (same_word(word, length, "fixe")) command.zero_from_last_tare = true;
    else if (!same_word(word, length, "auto")) return command_of(command_zero_mode, problem_usage);
    if (next_word(words, word, length)) return command_of(command_zero_mode, problem_usage);
    return command;
}

}  // namespace

Command parse_command(const char* text, uint8_t length) {
    Words words = {text, text + length};
    const char* word;
    uint8_t word_length;
    if (!next_word(words, word, word_length)) return no_command();
    if (same_word(word, word_length, "aide") || same_word(word, word_length, "?")) return command_of(command_help);
    if (same_word(word, word_length, "reglages")) return command_of(command_settings);
    if (same_word(word, word_length, "tare")) return parse_tare(words);
    if (same_word(word, word_length, "etalonne")) return parse_calibrate(words);
    if (same_word(word, word_length, "zero")) return parse_zero_mode(words);
    return no_command();
}

Command command_line_take_byte(CommandLine& line, uint8_t byte) {
    if (byte >= 'A' && byte <= 'C') {
        Command command = command_of(command_reading);
        command.channel = static_cast<uint8_t>(byte - 'A');
        return command;
    }
    if (byte == '\r' || byte == '\n') {
        const bool usable = !line.overflowed;
        const uint8_t length = line.length;
        // Cleared before parsing so that the next byte starts a new line; the flag and length are
        // copied first for that reason. After CR LF, the LF finds an empty line and gives no
        // command.
        command_line_clear(line);
        return usable ? parse_command(line.text, length) : no_command();
    }
    const char letter = letter_from_byte(line, byte);
    if (letter == '\0') return no_command();
    // Spaces count too: the 41st kept character marks the whole line as overflowed rather than
    // cutting it short.
    if (line.length < command_line_capacity) line.text[line.length++] = letter;
    else line.overflowed = true;
    return no_command();
}
