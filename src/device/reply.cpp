#include "device/reply.h"

#include "base/decimal_text.h"

namespace vardelo {

namespace {

// Bytes between "," and ":", compared unsigned: "-", ".", "/" and the digits.
// "/" comes with the one range test every driver of the family makes; the scale sends none, reading_value stops at one.
bool is_number_character(unsigned char c) { return c > ',' && c < ':'; }

}  // namespace

char command_for_channel(int16_t channel) {
    switch (channel) {
        case 0: return 'A';
        case 1: return 'B';
        case 2: return 'C';
        default: return 0;
    }
}

std::string number_text(std::string_view reply) {
    std::string text;
    for (char c : reply) {
        if (is_number_character(static_cast<unsigned char>(c))) text.push_back(c);
    }
    return text;
}

std::string reading_text(std::string_view reply) {
    std::string text = number_text(reply);
    if (text.size() < 2) return error_reading;
    return text;
}

double reading_value(std::string_view text) {
    return decimal::leading_value(text, decimal::number_form::reading);
}

}  // namespace vardelo
