#include "device/reply.h"

#include <charconv>
#include <limits>
#include <system_error>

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
    const auto [last, error] = std::from_chars(text.data(), text.data() + end, value);
    static_cast<void>(last);
    if (error == std::errc::result_out_of_range) {
        // As strtod: an infinity beyond the largest double (the number has
        // a digit other than 0 before its point), else zero.
        const std::string_view whole = text.substr(0, text.find('.') < end ? text.find('.') : end);
        const bool huge = whole.find_first_of("123456789") != std::string_view::npos;
        const bool negative = text[0] == '-';
        if (!huge) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

}  // namespace vardelo
