#include "device/reply.h"

#include <charconv>

namespace vardelo {

namespace {

// Bytes between "," and ":", compared unsigned: "-", ".", "/" and the digits.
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
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-') ++end;
    bool seen_point = false;
    bool seen_digit = false;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c >= '0' && c <= '9') {
            seen_digit = true;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return 0.0;
    double value = 0.0;
    std::from_chars(text.data(), text.data() + end, value);
    return value;
}

}  // namespace vardelo
