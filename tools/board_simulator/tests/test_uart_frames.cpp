// The serial line bit by bit: what a UART at one speed makes of frames sent
// at another, and the chip's speed and frame from its registers.
#include "uart_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace board_sim;

std::string every_byte() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes;
}

std::string values_of(const std::vector<received_byte>& received) {
    std::string values;
    for (const received_byte& byte : received) values += static_cast<char>(byte.value);
    return values;
}

// Within a UART's tolerance every byte comes through as sent: the same
// speed, the chip's 9615 baud for a host's 9600, optiboot's 117647 for 115200.
TEST(UartFrames, AtTheSameSpeedEveryByteComesAsSent) {
    const struct {
        double sender;
        double receiver;
    } cases[] = {
        {9600, 9600}, {9600, uart_baud(207, true)}, {115200, uart_baud(16, true)}, {57600, uart_baud(16, false)}};
    const std::string sent = every_byte() + "A:12.35 g\r\n0 \x14\x10";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sender) + " to " + std::to_string(c.receiver));
        const auto received = received_frames(sent, c.sender, c.receiver);
        EXPECT_EQ(values_of(received), sent);
        EXPECT_TRUE(
            std::none_of(received.begin(), received.end(), [](const received_byte& b) { return b.framing_error; }));
        // One byte alone, as the simulator hands them over.
        EXPECT_EQ(received_frames("\xF0", c.sender, c.receiver), (std::vector<received_byte>{{0xF0, false}}));
    }
}

TEST(UartFrames, AtAnotherSpeedTheReceiverMakesSomethingElseOfIt) {
    // A slow sender: its start and data bits of 0 last two of the receiver's
    // bits each; the stop bit is sampled while the line is still low.
    EXPECT_EQ(received_frames(std::string(1, '\0'), 57600, 115200), (std::vector<received_byte>{{0x00, true}}));
    // A host at 115200 on the old Nano bootloader (57600): fewer bytes, none
    // of them the sync command.
    const auto at_double = received_frames("0 ", 115200, 57600);
    EXPECT_LT(at_double.size(), 2u);
    EXPECT_NE(values_of(at_double), "0 ");
    // And the other way: optiboot's answer read at 57600.
    EXPECT_NE(values_of(received_frames("\x14\x10", 115200, 57600)), "\x14\x10");
    // The board program at 9600 and a host at 115200: noise.
    const auto fast = received_frames("A:12.35 g\r\n", 9600, 115200);
    EXPECT_NE(values_of(fast), "A:12.35 g\r\n");
    EXPECT_TRUE(std::any_of(fast.begin(), fast.end(), [](const received_byte& b) { return b.framing_error; }));
}

TEST(UartFrames, NothingSentNothingReceived) {
    EXPECT_TRUE(received_frames("", 9600, 9600).empty());
    EXPECT_TRUE(received_frames("A", 0, 9600).empty());
    EXPECT_TRUE(received_frames("A", 9600, 0).empty());
}

TEST(UartFrames, TheChipsSpeedAndFrameFromItsRegisters) {
    EXPECT_NEAR(uart_baud(16, true), 117647, 1) << "optiboot's 115200: UBRR 16 with U2X";
    EXPECT_NEAR(uart_baud(16, false), 58824, 1) << "the old Nano bootloader's 57600";
    EXPECT_NEAR(uart_baud(207, true), 9615, 1) << "the Arduino core's 9600";
    EXPECT_EQ(frame_bits(0x18, 0x06), 10) << "8N1";
    EXPECT_EQ(frame_bits(0x18, 0x26), 11) << "8E1";
    EXPECT_EQ(frame_bits(0x18, 0x0E), 11) << "8N2";
    EXPECT_EQ(frame_bits(0x1C, 0x06), 11) << "9N1";
    EXPECT_EQ(frame_bits(0x18, 0x00), 7) << "5N1";
    EXPECT_EQ(uart_character_cycles(207, true, 10), 16640u);
    EXPECT_EQ(uart_character_cycles(16, true, 10), 1360u);
    EXPECT_EQ(line_character_cycles(9600), 16667u);
    EXPECT_EQ(line_character_cycles(115200), 1389u);
}

}  // namespace
