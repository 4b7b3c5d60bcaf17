/*
 * Builds the bytes of each command through command(), which adds the closing byte, and takes
 * answers apart through answer_bytes, keeping no state between calls.
 */
#include "loader/stk500.h"

namespace vardelo_host::stk500 {
namespace {

std::string command(char code, std::string_view arguments = {}) {
    std::string bytes(1, code);
    bytes += arguments;
    bytes += end_of_command;
    return bytes;
}

std::string length_and_flash(std::size_t length) {
    // High byte first, unlike load_address: 128 gives 00 80 'F'.
    return {static_cast<char>(length >> 8 & 0xFF), static_cast<char>(length & 0xFF), 'F'};
}

}  // namespace

std::string get_sync() { return command('0'); }
std::string read_signature() { return command('u'); }
std::string enter_programming() { return command('P'); }
std::string leave_programming() { return command('Q'); }

std::string load_address(std::uint32_t byte_address) {
    // Byte 256 is word 128, sent as 80 00; an odd address would lose its last bit.
    const std::uint32_t word = byte_address / 2;
    return command('U', std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8 & 0xFF)});
}

std::string program_page(std::span<const std::uint8_t> page) {
    std::string arguments = length_and_flash(page.size());
    arguments.append(page.begin(), page.end());
    return command('d', arguments);
}

std::string read_page(std::size_t length) { return command('t', length_and_flash(length)); }

std::optional<std::string_view> answer_bytes(std::string_view answer, std::size_t count) {
    // The size is tested first, so front() and back() are never called on an empty answer. The
    // view returned points into the characters of `answer`, which must outlive it.
    if (answer.size() != count + 2 || answer.front() != in_sync || answer.back() != ok) return std::nullopt;
    return answer.substr(1, count);
}

std::optional<signature> signature_in(std::string_view answer) {
    const auto bytes = answer_bytes(answer, 3);
    if (!bytes) return std::nullopt;
    return signature{static_cast<std::uint8_t>((*bytes)[0]), static_cast<std::uint8_t>((*bytes)[1]),
                     static_cast<std::uint8_t>((*bytes)[2])};
}

}  // namespace vardelo_host::stk500
