// The board program's file as avrdude and the Arduino IDE write it: Intel
// HEX, lines of ":" and hexadecimal digits, each a record with its length,
// address, type, bytes and checksum. Read into the image of the flash it
// describes, from address 0. Pure: the text is given, nothing is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vardelo_host {

// The flash the program fills, from address 0 to its last byte; 0xFF (an
// erased cell) where the file gives nothing.
struct program_image {
    std::vector<std::uint8_t> bytes;
    std::size_t given_bytes = 0;  // the bytes the data records hold
};

enum class hex_fault {
    none,
    not_text,        // a byte that is no printable ASCII: a binary file (an .elf, a .bin)
    no_colon,        // a line that does not start with ":"
    bad_digit,       // a character that is no hexadecimal digit
    odd_length,      // an odd number of digits, or too few for a record
    wrong_length,    // the record's length byte does not match its digits
    wrong_checksum,  // the sum of its bytes is not 0
    unknown_record,  // a record type other than 00 to 05
    overlap,         // two records give the same address
    beyond_memory,   // an address past the 16-bit flash the bootloaders reach
    no_program,      // no data record at all
    no_end,          // the end-of-file record (":00000001FF") is missing: the file was cut
    after_end,       // a record after the end-of-file record
};

struct hex_reading {
    hex_fault fault = hex_fault::none;
    int line = 0;  // the faulty line, counted from 1; 0 when the fault is the whole file's
    program_image image;
};

// Records 00 (data), 01 (end of file), 02 and 04 (extended address, which
// must stay within the first 64 KB), 03 and 05 (start address, written by
// avr-objcopy for a program that does not start at 0, of no use to a
// bootloader) are taken; blank lines and line ends of any kind are allowed.
hex_reading read_intel_hex(std::string_view text);

}  // namespace vardelo_host
