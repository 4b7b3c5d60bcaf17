// The simulated ATmega328P's bootloader and self-programming, apart from
// simavr: the bootloader's image from its Intel HEX file and where it sits
// (the boot-reset fuse sends every reset there), the operations a program
// starts by writing SPMCSR before an SPM, how long the chip stays busy with
// each, the faults a test asks the flash for, and when the board program
// starts. Nothing here touches the chip: each step is given what the chip
// holds and says what to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_clock.h"

namespace board_sim {

constexpr std::uint32_t flash_size = 32768;
constexpr std::uint32_t flash_page_size = 128;
// Below it, the flash can be read while a page is erased or written (the
// read-while-write section); the bootloader runs from above it.
constexpr std::uint32_t no_read_while_write_start = 0x7000;

// SPMCSR, the store program memory control and status register, and its bits.
constexpr std::uint16_t spmcsr_address = 0x57;
constexpr std::uint8_t spm_enable = 0x01;       // SPMEN, also "busy"
constexpr std::uint8_t page_erase = 0x02;       // PGERS
constexpr std::uint8_t page_write = 0x04;       // PGWRT
constexpr std::uint8_t lock_bits_set = 0x08;    // BLBSET
constexpr std::uint8_t rww_read_enable = 0x10;  // RWWSRE
constexpr std::uint8_t rww_busy = 0x40;         // RWWSB, read-only

// A page erase or a page write: the datasheet's tWD_FLASH, 4.5 ms, during
// which SPMEN reads 1 (simavr finishes them at once).
constexpr cycle_count flash_busy_cycles = 4500 * cycles_per_us;

// ---- the bootloader's file -----------------------------------------------------

struct hex_chunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct hex_reading {
    std::vector<hex_chunk> chunks;  // in the file's order, one per data record
    std::string why;                // empty when the file reads well
};

// An Intel HEX text: data records, the end-of-file record, the extended
// segment and linear address records; the start address records (which
// avr-objcopy writes) are taken and ignored. why names the first fault and
// its line: no colon, a bad digit, a wrong length or checksum, an unknown
// record type, no end-of-file record.
hex_reading read_hex(std::string_view text);

struct bootloader_image {
    std::uint32_t start = 0;  // where each reset starts
    std::vector<hex_chunk> chunks;
};

// The bootloader must begin at a boot section the fuses BOOTSZ allow
// (0x7000, 0x7800, 0x7C00 or 0x7E00) and end within the flash.
std::optional<bootloader_image> place_bootloader(std::vector<hex_chunk> chunks, std::string& why);

// "bootloader at 0x7C00-0x7FFF (532 bytes)"
std::string bootloader_text(const bootloader_image& image);

// ---- self-programming ---------------------------------------------------------------

enum class spm_operation { fill, erase, write, rww_enable, lock_bits, none };

// What an SPM does after the program wrote `spmcsr`.
spm_operation spm_operation_of(std::uint8_t spmcsr);

// The page a Z pointer falls in.
constexpr std::uint32_t page_of(std::uint32_t z) { return z & ~(flash_page_size - 1) & (flash_size - 1); }

// SPMCSR as the program reads it: the bits it set (those of the operation
// under way while the chip is busy, then only SPMIE, as the chip clears the
// others at the end), SPMEN while busy, and RWWSB, read-only, from an erase
// or a write in the read-while-write section until the program enables that
// section again.
std::uint8_t spmcsr_value(std::uint8_t program_bits, bool busy, bool rww_section_busy);

// SPMIE, the one bit the chip leaves when an operation ends.
constexpr std::uint8_t spm_interrupt_enable = 0x80;

// Whether an erase or a write at `page` leaves the read-while-write section
// busy.
constexpr bool in_read_while_write_section(std::uint32_t page) { return page < no_read_while_write_start; }

// "flash page erased 0x0080", "flash page written 0x0080"
std::string flash_operation_text(spm_operation operation, std::uint32_t page);

// ---- faults a test asks for -----------------------------------------------------------

// Counted in page writes from when each was asked; 0 when none is asked.
struct flash_faults {
    int weak_bit_in = 0;   // that page write leaves one bit unprogrammed
    int power_cut_in = 0;  // the power is cut during that page write
};

enum class write_fault { none, weak_bit, power_cut };

// A page is written now: the fault it meets, if any (each happens once).
write_fault take_page_write(flash_faults& faults);

// A weak cell: the first bit of the page that was to be programmed (0)
// stays erased (1). Where it is, as an offset in the page; nothing when the
// page has no 0 bit (the fault then waits for the next page write).
std::optional<std::size_t> leave_a_bit_unprogrammed(std::uint8_t* page, std::size_t size);

// The log's lines for the faults.
std::string weak_bit_text(std::uint32_t page, std::size_t offset);
std::string power_cut_text(std::uint32_t page);

// ---- the board program's start --------------------------------------------------------

// Once the bootloader hands over: logged once after each reset, even when a
// blank chip runs through its erased flash into the bootloader and out again.
struct program_entry {
    bool told = false;
};

// The chip's next instruction is at `pc` (bytes): true when the program has
// just started, the first time since the last reset (cleared at each
// reset, program_entry{}).
bool program_started(program_entry& entry, std::uint32_t pc, std::uint32_t bootloader_start);

}  // namespace board_sim
