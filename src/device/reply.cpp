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
    for (char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_number_character(byte)) {
            if (!in_group) ++groups;
            in_group = true;
            text.push_back(c);
        } else if (separates_numbers(byte)) {
            in_group = false;
        }
    }
    if (groups > 1) return {reply_kind::several_numbers, error_reading};
    if (text.size() < 2) return {reply_kind::too_few_characters, error_reading};
    return {reply_kind::one_number, std::move(text)};
}

bool ends_with_line_end(std::string_view reply) { return !reply.empty() && reply.back() == '\n'; }

double reading_value(std::string_view text) { return decimal::leading_value(text, decimal::number_form::reading); }

}  // namespace vardelo
