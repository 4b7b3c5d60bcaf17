#include "device/reply.h"

#include "base/decimal_text.h"

namespace vardelo {

namespace {

// Bytes between "," and ":", compared unsigned: "-", ".", "/" and the digits.
// "/" comes with the one range test every driver of the family makes; the scale sends none, reading_value stops at one.
bool is_number_character(unsigned char c) { return c > ',' && c < ':'; }

// Printable ASCII, the blank, tab, CR and LF: text a board writes. Other
// bytes are line noise and part of nothing.
bool separates_numbers(unsigned char c) { return (c >= ' ' && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

char command_for_channel(int16_t channel) {
    switch (channel) {
        case 0: return 'A';
        case 1: return 'B';
        case 2: return 'C';
        default: return 0;
    }
}

reply_reading read_reply(std::string_view reply) {
    std::string text;
    int groups = 0;
    bool in_group = false;
    bool noise_after_character = false;  // noise since the group's last number character
    bool noise_inside = false;
    for (char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_number_character(byte)) {
            if (!in_group) ++groups;
            noise_inside = noise_inside || noise_after_character;
            in_group = true;
            noise_after_character = false;
            text.push_back(c);
        } else if (separates_numbers(byte)) {
            in_group = false;
            noise_after_character = false;
        } else {
            noise_after_character = in_group;
        }
    }
    if (groups > 1) return {reply_kind::several_numbers, error_reading};
    if (noise_inside) return {reply_kind::noise_in_number, error_reading};
    if (text.size() < 2) return {reply_kind::too_few_characters, error_reading};
    if (text.find_first_of("0123456789") == std::string::npos) return {reply_kind::no_digit, error_reading};
    return {reply_kind::one_number, std::move(text)};
}

int16_t labelled_channel(std::string_view reply) {
    char first[2] = {};
    int found = 0;
    for (const char c : reply) {
        if (c > ' ' && c < 0x7F) first[found++] = c;
        if (found == 2) break;
    }
    if (found < 2 || first[1] != ':' || first[0] < 'A' || first[0] > 'C') return -1;
    return static_cast<int16_t>(first[0] - 'A');
}

bool ends_with_line_end(std::string_view reply) { return !reply.empty() && reply.back() == '\n'; }

bool ends_a_line(std::string_view reply) { return !reply.empty() && (reply.back() == '\n' || reply.back() == '\r'); }

bool stops_inside_a_line(std::string_view bytes) {
    for (auto i = bytes.rbegin(); i != bytes.rend(); ++i) {
        if (*i == '\n') return false;
        if (*i > ' ' && *i < 0x7F) return true;
    }
    return false;
}

double reading_value(std::string_view text) { return decimal::leading_value(text, decimal::number_form::reading); }

}  // namespace vardelo
