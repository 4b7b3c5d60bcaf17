#include "uart_frames.h"

#include <algorithm>
#include <cmath>

namespace board_sim {

std::vector<received_byte> received_frames(std::string_view sent, double sender_baud, double receiver_baud) {
    std::vector<received_byte> received;
    if (sent.empty() || !(sender_baud > 0) || !(receiver_baud > 0)) return received;
    const double sender_bit = 1.0 / sender_baud;
    const double receiver_bit = 1.0 / receiver_baud;
    const long long sent_bits = static_cast<long long>(sent.size()) * 10;
    // The line during the sender's bit number `bit`, counted from the first
    // start bit: a start bit low, the data least significant bit first, a
    // stop bit high; idle (high) before and after.
    const auto level = [&](long long bit) {
        if (bit < 0 || bit >= sent_bits) return true;
        const long long in_frame = bit % 10;
        if (in_frame == 0) return false;
        if (in_frame == 9) return true;
        return ((static_cast<unsigned char>(sent[static_cast<size_t>(bit / 10)]) >> (in_frame - 1)) & 1) != 0;
    };
    const auto level_at = [&](double time) { return level(static_cast<long long>(std::floor(time / sender_bit))); };

    // The receiver has been idle before the first edge.
    double look_from = -sender_bit;
    while (true) {
        // The first high-to-low edge after look_from: the start of a low bit
        // that follows a high one seen at or after look_from.
        long long edge = std::max(0LL, static_cast<long long>(std::floor(look_from / sender_bit)) + 1);
        while (edge <= sent_bits && !(level(edge - 1) && !level(edge))) ++edge;
        if (edge > sent_bits) return received;
        const double start = static_cast<double>(edge) * sender_bit;
        if (level_at(start + 0.5 * receiver_bit)) {
            look_from = start + 0.5 * receiver_bit;  // a glitch, no start bit
            continue;
        }
        received_byte byte;
        for (int i = 0; i < 8; ++i) {
            if (level_at(start + (1.5 + i) * receiver_bit)) byte.value |= static_cast<std::uint8_t>(1u << i);
        }
        const double stop = start + 9.5 * receiver_bit;
        byte.framing_error = !level_at(stop);
        received.push_back(byte);
        look_from = stop;
    }
}

double uart_baud(std::uint16_t ubrr, bool double_speed) {
    return static_cast<double>(board_frequency) / ((double_speed ? 8.0 : 16.0) * (ubrr + 1.0));
}

int frame_bits(std::uint8_t ucsrb, std::uint8_t ucsrc) {
    // UCSZ02 in UCSR0B, UCSZ01:0 in UCSR0C; the reserved sizes count as 8.
    constexpr int data_bits[] = {5, 6, 7, 8, 8, 8, 8, 9};
    const int size = ((ucsrc >> 1) & 3) | (ucsrb & 4);
    const bool parity = (ucsrc & 0x20) != 0;         // UPM01
    const bool two_stop_bits = (ucsrc & 0x08) != 0;  // USBS0
    return 1 + data_bits[size] + (parity ? 1 : 0) + (two_stop_bits ? 2 : 1);
}

cycle_count uart_character_cycles(std::uint16_t ubrr, bool double_speed, int bits) {
    return static_cast<cycle_count>(ubrr + 1) * (double_speed ? 8 : 16) * static_cast<cycle_count>(bits);
}

cycle_count line_character_cycles(double baud) {
    return static_cast<cycle_count>(std::llround(static_cast<double>(board_frequency) * 10.0 / baud));
}

}  // namespace board_sim
