#include "device/reply.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace vardelo {

namespace {

// Bytes between "," and ":", compared unsigned: "-", ".", "/" and the digits.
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
