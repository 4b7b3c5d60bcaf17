// The board program's file read as avrdude reads it: the flash image an
// Intel HEX text describes, and each way a file can be wrong, with its line.
#include "loader/intel_hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vardelo_host {
namespace {

// One record, its checksum computed: ":LLAAAATT<bytes>CC".
std::string record(int type, unsigned address, const std::vector<int>& bytes) {
    // The header bytes go through the same list as the data because the checksum covers them too:
    // length, high and low address byte, then type.
    std::vector<int> all = {static_cast<int>(bytes.size()), static_cast<int>(address >> 8 & 0xFF),
                            static_cast<int>(address & 0xFF), type};
    all.insert(all.end(), bytes.begin(), bytes.end());
    int sum = 0;
    for (const int byte : all) sum += byte;
    // The checksum is the two's complement of the sum, so that all bytes of a record add up to 0
    // modulo 256. For record(0, 0, {0x01, 0x02}) the sum is 2 + 1 + 2 = 5, -5 & 0xFF is 0xFB, and
    // the text is ":020000000102FB".
    all.push_back(-sum & 0xFF);
    std::string text = ":";
    // Two digits and the terminating NUL that snprintf writes.
    char digits[3];
    for (const int byte : all) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + "\n";
}

const std::string end_of_file = ":00000001FF\n";

// The image runs from address 0 to the last byte given, with 0xFF in the gaps, while given_bytes
// counts only what the records hold: bytes at 0, 1 and 4 make an image of 5 with 3 given. A
// segment address counts in units of 16, so segment 1 puts its first byte at index 16.
TEST(IntelHex, TheImageStartsAtZeroWithErasedBytesWhereNothingIsGiven) {
    const struct {
        const char* meaning;
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::size_t given;
    } cases[] = {
        {"one record", record(0, 0, {0x0C, 0x94, 0x5C, 0x00}) + end_of_file, {0x0C, 0x94, 0x5C, 0x00}, 4},
        {"records out of order, a gap between",
         record(0, 4, {0xAA}) + record(0, 0, {0x01, 0x02}) + end_of_file,
         {0x01, 0x02, 0xFF, 0xFF, 0xAA},
         3},
        {"a program that starts further on", record(0, 3, {0x11}) + end_of_file, {0xFF, 0xFF, 0xFF, 0x11}, 1},
        {"CR LF, blanks, small letters, blank lines", "\r\n :0200000001aa53 \r\n\r\n:00000001ff\r\n", {0x01, 0xAA}, 2},
        {"the last line without its line end", record(0, 0, {0x42}) + ":00000001FF", {0x42}, 1},
        {"avr-objcopy's address records, at 0",
         record(4, 0, {0x00, 0x00}) + record(2, 0, {0x00, 0x00}) + record(0, 1, {0x77}) +
             record(3, 0, {0x00, 0x00, 0x7C, 0x00}) + record(5, 0, {0x00, 0x00, 0x00, 0x00}) + end_of_file,
         {0xFF, 0x77},
         1},
        {"a segment address record moves the data",
         record(2, 0, {0x00, 0x01}) + record(0, 0, {0x5A}) + end_of_file,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const hex_reading reading = read_intel_hex(c.text);
        // Stops at a fault, since the image is then empty and comparing it would only add noise.
        ASSERT_EQ(reading.fault, hex_fault::none) << "line " << reading.line;
        EXPECT_EQ(reading.image.bytes, c.bytes);
        EXPECT_EQ(reading.image.given_bytes, c.given);
    }
}

TEST(IntelHex, EachFaultIsFoundOnItsLine) {
    const std::string good = record(0, 0, {0x01, 0x02});
    std::string checksum_off = record(0, 2, {0x03});
    // The last character is the line end, so size() - 2 is the last checksum digit. The record's
    // sum is 6 and its checksum FA; the A becomes 0, which is still a valid digit, so only the
    // checksum can be at fault.
    checksum_off[checksum_off.size() - 2] = checksum_off[checksum_off.size() - 2] == '0' ? '1' : '0';
    const struct {
        const char* meaning;
        std::string text;
        hex_fault fault;
        int line;
    } cases[] = {
        {"an ELF file",
         std::string("\x7F"
                     "ELF\x01\x01",
                     6),
         hex_fault::not_text, 1},
        {"a NUL byte in a line", good + std::string(":02\0", 4) + "\n" + end_of_file, hex_fault::not_text, 2},
        {"a byte from 0x80", good + "\xE9\n" + end_of_file, hex_fault::not_text, 2},
        {"a line of text", good + "programme de la balance\n" + end_of_file, hex_fault::no_colon, 2},
        {"a letter that is no digit", ":02000000G1AA53\n" + end_of_file, hex_fault::bad_digit, 1},
        {"an odd number of digits", ":0200000001AA5\n" + end_of_file, hex_fault::odd_length, 1},
        {"too short for a record", ":0000\n" + end_of_file, hex_fault::odd_length, 1},
        {"a length that is not its bytes'", ":0300000001AA52\n" + end_of_file, hex_fault::wrong_length, 1},
        {"a damaged byte", good + checksum_off + end_of_file, hex_fault::wrong_checksum, 2},
        {"an unknown record type", good + record(6, 0, {}) + end_of_file, hex_fault::unknown_record, 2},
        {"an address given twice", good + record(0, 1, {0x09}) + end_of_file, hex_fault::overlap, 2},
        {"past 64 KB", record(4, 0, {0x00, 0x01}) + record(0, 0, {0x01}) + end_of_file, hex_fault::beyond_memory, 2},
        {"a record running past 64 KB", record(0, 0xFFFF, {0x01, 0x02}) + end_of_file, hex_fault::beyond_memory, 1},
        {"no data at all", end_of_file, hex_fault::no_program, 0},
        {"an empty file", "", hex_fault::no_end, 0},
        {"cut before its end", good, hex_fault::no_end, 0},
        {"a record after the end", good + end_of_file + good, hex_fault::after_end, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const hex_reading reading = read_intel_hex(c.text);
        EXPECT_EQ(reading.fault, c.fault);
        EXPECT_EQ(reading.line, c.line);
        // A caller can't take a partly read program for a whole one: the bytes read before the
        // fault are dropped too.
        EXPECT_TRUE(reading.image.bytes.empty()) << "no image from a faulty file";
    }
}

}  // namespace
}  // namespace vardelo_host
