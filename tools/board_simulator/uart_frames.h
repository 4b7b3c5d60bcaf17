// The serial line between the host and the board's UART, bit by bit. A
// pseudo-terminal carries bytes, not bits, and has no speed of its own; the
// host still sets one on it, and the board's UART runs at the speed its
// program gave it. The simulator plays the wire between the two: at the same
// speed (within a UART's tolerance) each byte arrives as sent; at another, as
// when a host tries 115 200 baud on a bootloader listening at 57 600, the
// receiver samples the wrong bits and frames, as a real one does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "board_clock.h"

namespace board_sim {

// A byte as a UART receiver hands it on, with its framing error (the stop
// bit found low).
struct received_byte {
    std::uint8_t value = 0;
    bool framing_error = false;
    bool operator==(const received_byte&) const = default;
};

// simavr's UART takes a received byte with this flag for a framing error.
constexpr std::uint16_t framing_error_flag = 0x8000;

// Frames of 8 data bits, no parity and one stop bit, sent back to back at
// sender_baud from an idle (high) line, as a receiver at receiver_baud
// takes them: it starts a frame at each high-to-low edge, samples the
// middle of each of its own bit times (a start bit found high again is a
// glitch), and after the stop bit waits for the next such edge.
std::vector<received_byte> received_frames(std::string_view sent, double sender_baud, double receiver_baud);

// The ATmega328P UART's speed: the board's clock over 16 (8 with U2X0) times
// UBRR0 + 1.
double uart_baud(std::uint16_t ubrr, bool double_speed);

// The bits of one frame from UCSR0B and UCSR0C: a start bit, 5 to 9 data
// bits, a parity bit when UPM01 is set, one or two stop bits.
int frame_bits(std::uint8_t ucsrb, std::uint8_t ucsrc);

// Cycles one character takes on the chip's UART: 8 (16 without U2X0) times
// UBRR0 + 1 for each bit of the frame.
cycle_count uart_character_cycles(std::uint16_t ubrr, bool double_speed, int bits);

// Cycles one 10-bit character takes at `baud` (rounded to the nearest).
cycle_count line_character_cycles(double baud);

}  // namespace board_sim
