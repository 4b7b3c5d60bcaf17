#include "command_line.h"

#include <string.h>

void command_line_clear(line_buffer& line) {
    line.length = 0;
    line.overflowed = false;
    line.after_utf8_lead = false;
    line.letter_inside = false;
    line.letter_before = false;
    line.letter_ms = 0;
    line.last_byte_ms = 0;
}

namespace {

// Not inlined: built in one place, the board's flash holds it once.
__attribute__((noinline)) parsed_command command_of(command_kind kind, command_problem problem = problem_none) {
    parsed_command command;
    command.kind = kind;
    command.problem = problem;
    command.channel = 0;
    command.every_channel = false;
    command.mass_milligrams = 0;
    command.zero_from_last_tare = false;
    return command;
}

parsed_command no_command() { return command_of(command_none); }

// Accented e's become plain e, so that "réglages" and "étalonne" typed with
// their accents work: UTF-8 (the serial monitor's) and Windows-1252.
char letter_from_byte(line_buffer& line, uint8_t byte) {
    if (line.after_utf8_lead) {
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

struct word_cursor {
    const char* next;
    const char* end;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// The next word, or false at the end of the line. A word of letters glued
// to a number ends where the number starts: "tare0" is "tare 0".
bool next_word(word_cursor& words, const char*& word, uint8_t& length) {
    while (words.next < words.end && *words.next == ' ') ++words.next;
    if (words.next == words.end) return false;
    word = words.next;
    while (words.next < words.end && *words.next != ' ') {
        if (words.next > word && is_letter(words.next[-1]) && is_digit(*words.next) && is_letter(*word)) break;
        ++words.next;
    }
    length = static_cast<uint8_t>(words.next - word);
    return true;
}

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
    for (; p < end && is_digit(*p); ++p) {
        if (whole_digits < 7) whole = whole * 10 + (*p - '0');
        ++whole_digits;
    }
    int32_t thousandths = 0;
    uint8_t decimals = 0;
    if (p < end && (*p == '.' || *p == ',')) {
        for (++p; p < end && is_digit(*p); ++p) {
            if (++decimals > 3) return false;
            thousandths = thousandths * 10 + (*p - '0');
        }
    }
    if (p != end || whole_digits + decimals == 0) return false;
    while (decimals++ < 3) thousandths *= 10;
    milligrams = whole_digits > 6 ? 2000000000l : whole * 1000 + thousandths;
    if (negative) milligrams = -milligrams;
    return true;
}

parsed_command parse_tare(word_cursor& words) {
    parsed_command command = command_of(command_tare);
    const char* word;
    uint8_t length;
    if (!next_word(words, word, length)) {
        command.every_channel = true;
        return command;
    }
    if (!read_channel(word, length, command.channel))
        command.problem = problem_channel;
    else if (next_word(words, word, length))
        command.problem = problem_usage;
    return command;
}

// "etalonne 0 500" and "facteur 0 437.5": a channel and a number with up
// to three decimals, for a calibration with the unit "g" allowed after it.
parsed_command parse_channel_and_number(word_cursor& words, command_kind kind) {
    parsed_command command = command_of(kind);
    const char* word;
    uint8_t length;
    if (!next_word(words, word, length)) return command_of(kind, problem_usage);
    if (!read_channel(word, length, command.channel)) return command_of(kind, problem_channel);
    if (!next_word(words, word, length)) return command_of(kind, problem_usage);
    if (!read_milligrams(word, length, command.mass_milligrams)) return command_of(kind, problem_mass_unreadable);
    // "500 g" with the unit apart.
    if (next_word(words, word, length) && !(kind == command_calibrate && same_word(word, length, "g"))) {
        return command_of(kind, problem_usage);
    }
    if (next_word(words, word, length)) return command_of(kind, problem_usage);
    return command;
}

parsed_command parse_zero_mode(word_cursor& words) {
    parsed_command command = command_of(command_zero_mode);
    const char* word;
    uint8_t length;
    if (!next_word(words, word, length)) return command_of(command_zero_mode, problem_usage);
    if (same_word(word, length, "fixe"))
        command.zero_from_last_tare = true;
    else if (!same_word(word, length, "auto"))
        return command_of(command_zero_mode, problem_usage);
    if (next_word(words, word, length)) return command_of(command_zero_mode, problem_usage);
    return command;
}

}  // namespace

parsed_command parse_command(const char* text, uint8_t length) {
    word_cursor words = {text, text + length};
    const char* word;
    uint8_t word_length;
    if (!next_word(words, word, word_length)) return no_command();
    const auto is = [&](const char* name) { return same_word(word, word_length, name); };
    if (is("aide") || is("?") || is("help")) return command_of(command_help);
    if (is("reglages") || is("reglage")) return command_of(command_settings);
    if (is("tare")) return parse_tare(words);
    if (is("etalonne")) return parse_channel_and_number(words, command_calibrate);
    if (is("facteur")) return parse_channel_and_number(words, command_factor);
    if (is("zero")) return parse_zero_mode(words);
    return command_of(command_unknown);
}

namespace {

// A line unknown as typed: one with capitals in it, or whose capitals A, B,
// C were taken as letters (inside it, or sent just before it), gets a hint
// about small letters.
parsed_command parse_typed_line(line_buffer& line) {
    const bool usable = !line.overflowed;
    const uint8_t length = line.length;
    const bool letter_inside = line.letter_inside;
    command_line_clear(line);
    if (!usable) return command_of(command_unknown);
    parsed_command command = parse_command(line.text, length);
    if (command.kind != command_unknown) return command;
    bool capitals = letter_inside;
    for (uint8_t i = 0; i < length; ++i) capitals = capitals || (line.text[i] >= 'A' && line.text[i] <= 'Z');
    if (capitals) command.problem = problem_capitals;
    return command;
}

}  // namespace

parsed_command command_line_take_byte(line_buffer& line, uint8_t byte, uint32_t now_ms) {
    if (byte >= 'A' && byte <= 'C') {
        parsed_command command = command_of(command_reading);
        command.channel = static_cast<uint8_t>(byte - 'A');
        if (line.length > 0 || line.overflowed) {
            line.letter_inside = true;
        } else {
            line.letter_before = true;
            line.letter_ms = now_ms;
        }
        line.last_byte_ms = now_ms;
        return command;
    }
    if (byte == '\r' || byte == '\n') {
        // A letter with the monitor's line end after it leaves an empty line.
        if (line.length == 0 && !line.overflowed) {
            command_line_clear(line);
            return no_command();
        }
        return parse_typed_line(line);
    }
    const char letter = letter_from_byte(line, byte);
    if (letter == '\0') return no_command();
    // However many blanks follow a word, they never fill the line.
    const bool first = line.length == 0 && !line.overflowed;
    if (letter == ' ' && (first || (line.length > 0 && line.text[line.length - 1] == ' '))) return no_command();
    if (first) {
        line.letter_inside = line.letter_before && now_ms - line.letter_ms <= letter_with_line_ms;
        line.letter_before = false;
    }
    line.last_byte_ms = now_ms;
    if (line.length < command_line_capacity)
        line.text[line.length++] = letter;
    else
        line.overflowed = true;
    return no_command();
}

parsed_command command_line_idle(line_buffer& line, uint32_t now_ms) {
    if (now_ms - line.last_byte_ms < line_end_pause_ms) return no_command();
    if (line.length == 0 && !line.overflowed) {
        // The library's letters, long ago: no part of a line to come.
        line.letter_before = false;
        return no_command();
    }
    return parse_typed_line(line);
}
