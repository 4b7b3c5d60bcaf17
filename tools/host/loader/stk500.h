// The STK500 protocol, version 1, as the Arduino bootloaders speak it (an
// Uno's optiboot, the old bootloader of most Nano clones, both reached by
// avrdude's "arduino" programmer): every command ends with a blank
// (CRC_EOP), every answer starts with STK_INSYNC and ends with STK_OK.
// Addresses are in 16-bit words, page lengths in bytes, big-endian. Pure:
// the bytes of each command, and what an answer holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vardelo_host::stk500 {

inline constexpr char in_sync = 0x14;         // STK_INSYNC
inline constexpr char ok = 0x10;              // STK_OK
inline constexpr char end_of_command = 0x20;  // CRC_EOP

// An ATmega328P's flash page, what its bootloaders write at a time.
inline constexpr std::size_t page_bytes = 128;

using signature = std::array<std::uint8_t, 3>;
inline constexpr signature atmega328p = {0x1E, 0x95, 0x0F};

std::string get_sync();           // "0 ": answered "\x14\x10"
std::string read_signature();     // "u ": answered "\x14" + 3 bytes + "\x10"
std::string enter_programming();  // "P "
// "Q ": an Uno's bootloader then starts the program 16 ms later through
// its watchdog; the old Nano bootloader once it has waited for more.
std::string leave_programming();

// 'U' and the word address of `byte_address`, little-endian.
std::string load_address(std::uint32_t byte_address);
// 'd', the length, 'F' (flash), the bytes: written at the loaded address.
// Give whole pages: an Uno's bootloader writes a whole page whatever the
// length says, the rest from its buffer's leftovers.
std::string program_page(std::span<const std::uint8_t> page);
// 't', the length, 'F': answered "\x14", the bytes, "\x10".
std::string read_page(std::size_t length);

// The answer of a command that returns nothing: "\x14\x10".
inline constexpr std::string_view plain_answer = "\x14\x10";
inline constexpr std::size_t plain_answer_size = 2;
inline constexpr std::size_t signature_answer_size = 5;
constexpr std::size_t read_answer_size(std::size_t length) { return length + 2; }

// The bytes an answer holds between STK_INSYNC and STK_OK; nothing when it
// is not framed so, or not of that many bytes.
std::optional<std::string_view> answer_bytes(std::string_view answer, std::size_t count);
std::optional<signature> signature_in(std::string_view answer);

}  // namespace vardelo_host::stk500
