/*
 * Turns Intel HEX text into a flash image, or into the first fault met and its line. Lines are
 * taken in order; each goes through the character, frame, length and checksum tests before its
 * type is looked at, so a record changes the state only once it is known to be whole. Data bytes
 * land in a 64 KB buffer of 0xFF beside a map of the addresses already given, while address
 * records move the base that later data records add to. After the last line the buffer is cut just
 * past the highest byte given.
 */
#include "loader/intel_hex.h"

#include <array>

namespace vardelo_host {
namespace {

// The bootloaders take 16-bit word addresses: 128 KB at most, and an
// ATmega328P has 32. Past the first 64 KB no board of this tool has flash.
constexpr std::size_t reachable_bytes = 0x10000;

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

hex_reading read_intel_hex(std::string_view text) {
    hex_reading reading;
    // Starts from a fresh reading, so a failure never carries a partly filled image.
    const auto failed = [](hex_fault fault, int line) {
        hex_reading failure;
        failure.fault = fault;
        failure.line = line;
        return failure;
    };
    std::vector<std::uint8_t> memory(reachable_bytes, 0xFF);
    std::vector<bool> given(reachable_bytes, false);
    std::size_t highest = 0;  // one past the last byte given
    std::uint32_t base = 0;
    bool ended = false;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Without a final newline `end` is text.size(), so `at` passes it and the loop stops.
        at = end + 1;
        ++number;
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t' && c != '\r') || byte >= 0x7F) return failed(hex_fault::not_text, number);
        }
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        if (ended) return failed(hex_fault::after_end, number);
        if (line.front() != ':') return failed(hex_fault::no_colon, number);
        line.remove_prefix(1);
        // Length, address (2), type and checksum: five bytes at least.
        if (line.size() % 2 != 0 || line.size() < 10) return failed(hex_fault::odd_length, number);
        std::vector<std::uint8_t> record;
        record.reserve(line.size() / 2);
        for (std::size_t i = 0; i < line.size(); i += 2) {
            const int high = digit_value(line[i]);
            const int low = digit_value(line[i + 1]);
            if (high < 0 || low < 0) return failed(hex_fault::bad_digit, number);
            record.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        // The ten digits required above make at least five bytes, so record[0] to record[3] exist
        // here.
        const std::size_t data_size = record[0];
        if (record.size() != data_size + 5) return failed(hex_fault::wrong_length, number);
        unsigned sum = 0;
        for (const std::uint8_t byte : record) sum += byte;
        // The checksum byte brings the sum to a multiple of 256: for 00 00 00 01 FF it is 0x100,
        // whose low byte is 0.
        if ((sum & 0xFF) != 0) return failed(hex_fault::wrong_checksum, number);
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1]) << 8 | record[2];
        const std::uint32_t value = data_size >= 2 ? static_cast<std::uint32_t>(record[4]) << 8 | record[5] : 0;
        switch (record[3]) {
            case 0x00: {
                const std::uint32_t start = base + offset;
                if (start + data_size > reachable_bytes) return failed(hex_fault::beyond_memory, number);
                for (std::size_t i = 0; i < data_size; ++i) {
                    if (given[start + i]) return failed(hex_fault::overlap, number);
                    given[start + i] = true;
                    memory[start + i] = record[4 + i];
                }
                reading.image.given_bytes += data_size;
                // An empty record gives no byte, so it must not stretch the image up to its
                // address.
                if (data_size > 0 && start + data_size > highest) highest = start + data_size;
                break;
            }
            case 0x01: ended = true; break;
            // The value counts 16-byte steps: 0x0100 gives base 0x1000, and offset 0x20 then
            // starts at 0x1020.
            case 0x02: base = value << 4; break;
            case 0x04: base = value << 16; break;
            case 0x03:
            case 0x05: break;
            default: return failed(hex_fault::unknown_record, number);
        }
    }
    if (!ended) return failed(hex_fault::no_end, 0);
    if (reading.image.given_bytes == 0) return failed(hex_fault::no_program, 0);
    memory.resize(highest);
    reading.image.bytes = std::move(memory);
    return reading;
}

}  // namespace vardelo_host
