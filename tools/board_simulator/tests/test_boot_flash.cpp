// The bootloader's file and place, the self-programming operations and
// their busy time, the faults of the flash, and the program's start.
#include "boot_flash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace board_sim;

TEST(BootFlash, AnIntelHexFileReadsIntoItsRecords) {
    // As optiboot's Makefile writes it: data, a start address, the end.
    const hex_reading reading = read_hex(
        ":107C0000112484B714BE81FFFDD085E080938100EC\r\n"
        ":027FFE00040479\r\n"
        ":0400000300007C007D\r\n"
        ":00000001FF\r\n");
    ASSERT_EQ(reading.why, "");
    // Four records give two chunks: the start address (type 03) and the end record (type 01) hold
    // no flash bytes.
    ASSERT_EQ(reading.chunks.size(), 2u);
    EXPECT_EQ(reading.chunks[0].address, 0x7C00u);
    EXPECT_EQ(reading.chunks[0].bytes.size(), 16u);
    EXPECT_EQ(reading.chunks[0].bytes[0], 0x11);
    EXPECT_EQ(reading.chunks[1].address, 0x7FFEu);
    EXPECT_EQ(reading.chunks[1].bytes, (std::vector<std::uint8_t>{0x04, 0x04}));
    // The type 02 record gives a segment that counts in units of 16 bytes, so 0x1000 * 16 +
    // address 0 = 0x10000. Lines here end in a bare newline, which must read as well as CR LF.
    const hex_reading extended = read_hex(":020000040000FA\n:020000021000EC\n:01000000AA55\n:00000001FF\n");
    ASSERT_EQ(extended.why, "");
    EXPECT_EQ(extended.chunks.at(0).address, 0x10000u) << "segment 0x1000 is 0x10000";
}

TEST(BootFlash, AFaultyFileSaysWhereAndWhy) {
    // Each text holds one fault, with the rest kept valid so that no other check can answer first:
    // in :02000000AA54 the checksum fits (02 + AA + 54 = 0x100) and only the length is wrong. A
    // missing end record is reported on the line after the last.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"107C0000\n", "line 1: no colon at the start"},
        {":01000000AA55\n:0100\n", "line 2: a record too short or of odd length"},
        {":01000000AX55\n", "line 1: not a hexadecimal digit"},
        {":02000000AA54\n", "line 1: a length that is not the record's"},
        {":01000000AA56\n", "line 1: a wrong checksum"},
        {":00000006FA\n", "line 1: an unknown record type"},
        {":01000000AA55\n", "line 2: no end-of-file record"},
        {":00000001FF\n:01000000AA55\n", "line 2: a record after the end-of-file record"},
    };
    for (const auto& c : cases) {
        const hex_reading reading = read_hex(c.text);
        EXPECT_EQ(reading.why, c.why) << c.text;
        // One bad line voids the whole file: the second and last cases have a good record before
        // the fault, and still no chunk may come back.
        EXPECT_TRUE(reading.chunks.empty()) << c.text;
    }
}

TEST(BootFlash, ABootloaderSitsAtABootSectionStart) {
    const auto chunk = [](std::uint32_t address, std::size_t size) {
        return hex_chunk{address, std::vector<std::uint8_t>(size, 0x42)};
    };
    // The limits are exact: 0x7000 + 4096 = 0x8000 just fits, while 0x7E00 + 532 = 0x8014 puts the
    // last byte at 0x8013, past 0x7FFF.
    const struct {
        std::vector<hex_chunk> chunks;
        std::optional<std::uint32_t> start;
        const char* why;
    } cases[] = {
        {{chunk(0x7C00, 532), chunk(0x7FFE, 2)}, 0x7C00, ""},
        {{chunk(0x7800, 1480)}, 0x7800, ""},
        {{chunk(0x7E00, 512)}, 0x7E00, ""},
        {{chunk(0x7000, 4096)}, 0x7000, ""},
        {{chunk(0x7E00, 532)}, std::nullopt, "it runs past the end of the flash, at 0x8013"},
        {{chunk(0x7D00, 100)},
         std::nullopt,
         "it starts at 0x7D00, no boot section start (0x7000, 0x7800, 0x7C00, 0x7E00)"},
        {{chunk(0, 100)}, std::nullopt, "it starts at 0x0000, no boot section start (0x7000, 0x7800, 0x7C00, 0x7E00)"},
        {{}, std::nullopt, "no byte to place"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto image = place_bootloader(c.chunks, why);
        // Stops the test on a mismatch, so c.start holds a value wherever it is dereferenced
        // below.
        ASSERT_EQ(image.has_value(), c.start.has_value()) << why;
        if (image) {
            EXPECT_EQ(image->start, *c.start);
        } else {
            EXPECT_EQ(why, c.why);
        }
    }
    std::string why;
    // The size counts the bytes placed, 532 + 2 = 534, not the 1024 the address range spans.
    EXPECT_EQ(bootloader_text(*place_bootloader({chunk(0x7C00, 532), chunk(0x7FFE, 2)}, why)),
              "bootloader at 0x7C00-0x7FFF (534 bytes)");
}

TEST(BootFlash, WhatAnSpmDoesFromWhatWasWrittenToSpmcsr) {
    // Bit 0 must be set for any operation, so 0x04 does nothing; 0x83 is an erase with the
    // interrupt enable bit (0x80) on top, which must not change the choice.
    const struct {
        std::uint8_t spmcsr;
        spm_operation operation;
    } cases[] = {
        {0x01, spm_operation::fill},      {0x03, spm_operation::erase},      {0x05, spm_operation::write},
        {0x09, spm_operation::lock_bits}, {0x11, spm_operation::rww_enable}, {0x21, spm_operation::none},
        {0x00, spm_operation::none},      {0x04, spm_operation::none},       {0x83, spm_operation::erase},
    };
    // The cast prints the register as a number; a uint8_t would be streamed as a character.
    for (const auto& c : cases) EXPECT_EQ(spm_operation_of(c.spmcsr), c.operation) << int(c.spmcsr);
    // Pages are 128 bytes, so the low seven bits drop out: 0x1234 becomes 0x1200.
    EXPECT_EQ(page_of(0x1234), 0x1200u);
    EXPECT_EQ(page_of(0x7FFF), 0x7F80u);
    EXPECT_TRUE(in_read_while_write_section(0x6F80));
    EXPECT_FALSE(in_read_while_write_section(0x7000));
    EXPECT_EQ(flash_busy_cycles, 72000u) << "4.5 ms at 16 MHz";
}

// SPMEN reads 1 while the chip is busy; RWWSB is the chip's, whatever the
// program writes.
TEST(BootFlash, SpmcsrAsTheProgramReadsIt) {
    EXPECT_EQ(spmcsr_value(0x05, true, true), 0x45);
    EXPECT_EQ(spmcsr_value(0x04, true, false), 0x05);
    // The mask leaves 0 of the 0x05 written, so only the busy section's 0x40 shows.
    EXPECT_EQ(spmcsr_value(0x05 & spm_interrupt_enable, false, true), 0x40) << "the operation over";
    EXPECT_EQ(spmcsr_value(0x40, false, false), 0x00) << "RWWSB is read-only";
    EXPECT_EQ(spmcsr_value(0x81, false, false), 0x81);
}

TEST(BootFlash, FaultsComeAtTheirPageWriteOnce) {
    flash_faults faults;
    EXPECT_EQ(take_page_write(faults), write_fault::none);
    // Both counts start from the next page write: the second write gets the weak bit, the fourth
    // the cut, and the fifth is whole again because each fault is used up.
    faults.weak_bit_in = 2;
    faults.power_cut_in = 4;
    const write_fault expected[] = {write_fault::none, write_fault::weak_bit, write_fault::none, write_fault::power_cut,
                                    write_fault::none};
    for (const write_fault fault : expected) EXPECT_EQ(take_page_write(faults), fault);
    // Both on the same write: the cut, and the weak bit on the write after it.
    faults.weak_bit_in = 1;
    faults.power_cut_in = 1;
    EXPECT_EQ(take_page_write(faults), write_fault::power_cut);
    EXPECT_EQ(take_page_write(faults), write_fault::weak_bit);
}

TEST(BootFlash, AWeakCellKeepsTheFirstBitThatWasToBeProgrammed) {
    // The 0xFF byte has nothing to program and is passed over, so the result is index 1: 0xF4
    // (1111 0100) has bit 0 clear, and leaving it at 1 gives 0xF5. The later bytes stay untouched.
    std::uint8_t page[4] = {0xFF, 0xF4, 0x00, 0x12};
    EXPECT_EQ(leave_a_bit_unprogrammed(page, sizeof page), 1u);
    EXPECT_EQ(page[1], 0xF5) << "its lowest 0 bit";
    EXPECT_EQ(page[2], 0x00);
    std::uint8_t erased[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(leave_a_bit_unprogrammed(erased, sizeof erased));
    EXPECT_EQ(weak_bit_text(0x0100, 3), "flash page written 0x0100 with a weak bit: 0x0103 keeps a bit at 1");
    EXPECT_EQ(power_cut_text(0x1F80), "power cut during the write of flash page 0x1F80: the page stays erased");
    EXPECT_EQ(flash_operation_text(spm_operation::erase, 0x80), "flash page erased 0x0080");
    EXPECT_EQ(flash_operation_text(spm_operation::write, 0x80), "flash page written 0x0080");
}

// Told once after each reset, even when a blank chip runs through its
// erased flash into the bootloader and out again.
TEST(BootFlash, TheProgramStartsWhenTheBootloaderHandsOver) {
    program_entry entry;
    // An address at or above the bootloader's start, the third argument, is still the bootloader.
    EXPECT_FALSE(program_started(entry, 0x7C00, 0x7C00));
    EXPECT_FALSE(program_started(entry, 0x7D3A, 0x7C00));
    EXPECT_TRUE(program_started(entry, 0x0000, 0x7C00));
    EXPECT_FALSE(program_started(entry, 0x0004, 0x7C00));
    EXPECT_FALSE(program_started(entry, 0x7C02, 0x7C00));
    // The entry remembers that it has reported, so coming back below 0x7C00 stays silent until it
    // is cleared.
    EXPECT_FALSE(program_started(entry, 0x0000, 0x7C00));
    entry = {};  // a reset
    // No bootloader address has to be seen first: 0x0100 is below 0x7800 and counts at once.
    EXPECT_TRUE(program_started(entry, 0x0100, 0x7800));
}

}  // namespace
