/*
 * Turns Intel HEX text into addressed chunks, checks that they form an image starting at a boot
 * section, decodes SPMCSR values and decides when requested flash faults strike. Image data goes
 * from read_hex through place_bootloader to bootloader_text, and each of the first two reports a
 * refusal as text in why. No state is kept here between calls: the fault counters and the
 * program-start flag belong to the caller and are changed through references.
 */
#include "boot_flash.h"

#include <algorithm>
#include <cstdio>

namespace board_sim {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_address(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}

}  // namespace

// ---- the bootloader's file -----------------------------------------------------

hex_reading read_hex(std::string_view text) {
    hex_reading reading;
    int line_number = 0;
    // Captures by reference, so the message carries the line reached at the moment of the call.
    // Clearing the chunks keeps a refused file from handing over the records read before the
    // fault.
    const auto fail = [&](const char* why) {
        reading.chunks.clear();
        reading.why = "line " + std::to_string(line_number) + ": " + why;
        return reading;
    };
    std::uint32_t base = 0;
    bool ended = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // When the last line has no newline, this goes past text.size() and ends the loop.
        at = end + 1;
        // Blank lines count too, so the number matches what a text editor shows.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (ended) return fail("a record after the end-of-file record");
        if (line[0] != ':') return fail("no colon at the start");
        line.remove_prefix(1);
        // Ten digits are the five bytes of an empty record: count, two address bytes, type and
        // checksum. The even length keeps line[i + 1] in range below.
        if (line.size() % 2 != 0 || line.size() < 10) return fail("a record too short or of odd length");
        std::vector<std::uint8_t> record;
        for (std::size_t i = 0; i < line.size(); i += 2) {
            const int high = hex_digit(line[i]);
            const int low = hex_digit(line[i + 1]);
            if (high < 0 || low < 0) return fail("not a hexadecimal digit");
            record.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // The count covers the data bytes alone: 0x10 needs 21 bytes in all. The fixed indexes and
        // the data range below rely on this check.
        if (record.size() != record[0] + 5u) return fail("a length that is not the record's");
        std::uint8_t sum = 0;
        for (const std::uint8_t byte : record) sum = static_cast<std::uint8_t>(sum + byte);
        // The checksum byte is part of the sum, which must wrap to 0: for :00000001FF, 0x01 + 0xFF
        // = 0x100, kept as 0x00.
        if (sum != 0) return fail("a wrong checksum");
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1]) << 8 | record[2];
        // With fewer than two data bytes, record[4] and record[5] would reach the checksum or run
        // past the end.
        const std::uint32_t value = record[0] >= 2 ? static_cast<std::uint32_t>(record[4]) << 8 | record[5] : 0;
        switch (record[3]) {
            case 0x00: reading.chunks.push_back({base + offset, {record.begin() + 4, record.end() - 1}}); break;
            case 0x01: ended = true; break;
            // Replaces the base rather than adding to it, for the data records that follow: 0x1000
            // here gives 0x10000, as does 0x0001 in a type 0x04 record.
            case 0x02: base = value << 4; break;
            case 0x04: base = value << 16; break;
            case 0x03:
            case 0x05: break;  // where a debugger would start: not the chip's business
            default: return fail("an unknown record type");
        }
    }
    if (!ended) {
        // Nothing is left to point at, so the fault is reported one line after the last.
        ++line_number;
        return fail("no end-of-file record");
    }
    return reading;
}

std::optional<bootloader_image> place_bootloader(std::vector<hex_chunk> chunks, std::string& why) {
    std::uint32_t start = flash_size;
    std::uint32_t end = 0;
    for (const hex_chunk& chunk : chunks) {
        // An empty chunk holds no byte, so its address must not move the start.
        if (chunk.bytes.empty()) continue;
        start = std::min(start, chunk.address);
        end = std::max(end, chunk.address + static_cast<std::uint32_t>(chunk.bytes.size()));
    }
    if (end == 0) {
        why = "no byte to place";
        return std::nullopt;
    }
    // end is one past the last byte: 16 bytes at 0x7FF0 give 0x8000 and fit, 17 do not.
    if (end > flash_size) {
        why = "it runs past the end of the flash, at " + hex_address(end - 1);
        return std::nullopt;
    }
    constexpr std::uint32_t boot_sections[] = {0x7000, 0x7800, 0x7C00, 0x7E00};
    // start is the lowest address of all chunks, whatever their order in the file.
    if (std::find(std::begin(boot_sections), std::end(boot_sections), start) == std::end(boot_sections)) {
        why = "it starts at " + hex_address(start) + ", no boot section start (0x7000, 0x7800, 0x7C00, 0x7E00)";
        return std::nullopt;
    }
    return bootloader_image{start, std::move(chunks)};
}

std::string bootloader_text(const bootloader_image& image) {
    std::size_t bytes = 0;
    // Counts the bytes held, while the range printed below runs to the end of the flash however
    // short the image is.
    for (const hex_chunk& chunk : image.chunks) bytes += chunk.bytes.size();
    return "bootloader at " + hex_address(image.start) + "-" + hex_address(flash_size - 1) + " (" +
           std::to_string(bytes) + " bytes)";
}

// ---- self-programming ---------------------------------------------------------------

spm_operation spm_operation_of(std::uint8_t spmcsr) {
    if ((spmcsr & spm_enable) == 0) return spm_operation::none;
    // In the order the chip gives them precedence.
    if (spmcsr & page_erase) return spm_operation::erase;
    if (spmcsr & page_write) return spm_operation::write;
    if (spmcsr & lock_bits_set) return spm_operation::lock_bits;
    if (spmcsr & rww_read_enable) return spm_operation::rww_enable;
    if (spmcsr & 0x20) return spm_operation::none;  // SIGRD: a signature read, done by LPM
    // SPMEN with none of the bits tested above, such as 0x01, or 0x81 with SPMIE set.
    return spm_operation::fill;
}

std::uint8_t spmcsr_value(std::uint8_t program_bits, bool busy, bool rww_section_busy) {
    // RWWSB is read-only, so a 1 the program wrote there is dropped; only rww_section_busy sets
    // it. Program bits 0x03 with both flags true read as 0x43.
    std::uint8_t value = static_cast<std::uint8_t>(program_bits & ~rww_busy);
    if (busy) value |= spm_enable;
    if (rww_section_busy) value |= rww_busy;
    return value;
}

std::string flash_operation_text(spm_operation operation, std::uint32_t page) {
    return std::string(operation == spm_operation::erase ? "flash page erased " : "flash page written ") +
           hex_address(page);
}

// ---- faults a test asks for -----------------------------------------------------------

write_fault take_page_write(flash_faults& faults) {
    // A counter at 0 stays there, so the fault is off. Set to 2, it drops to 1 at the first write
    // and strikes at the second. Both counters are stepped before either result is used, so a
    // power cut does not hide a write from the weak-bit count.
    const bool cut = faults.power_cut_in > 0 && --faults.power_cut_in == 0;
    const bool weak = faults.weak_bit_in > 0 && --faults.weak_bit_in == 0;
    if (cut) {
        if (weak) faults.weak_bit_in = 1;  // for the next write, once the power is back
        return write_fault::power_cut;
    }
    return weak ? write_fault::weak_bit : write_fault::none;
}

std::optional<std::size_t> leave_a_bit_unprogrammed(std::uint8_t* page, std::size_t size) {
    for (std::size_t offset = 0; offset < size; ++offset) {
        // 0xFF has no bit to program, so a weak cell would not show in it.
        if (page[offset] == 0xFF) continue;
        // The lowest bit that was to be programmed.
        const std::uint8_t programmed = static_cast<std::uint8_t>(~page[offset]);
        // x & -x keeps only the lowest set bit. For 0xA7, programmed is 0x58 and its lowest bit
        // 0x08, so the byte becomes 0xAF.
        page[offset] |= static_cast<std::uint8_t>(programmed & -programmed);
        return offset;
    }
    // The page is unchanged, but take_page_write has already counted the fault down to 0: for it
    // to wait for the next write, the caller has to set weak_bit_in again.
    return std::nullopt;
}

std::string weak_bit_text(std::uint32_t page, std::size_t offset) {
    return "flash page written " + hex_address(page) +
           " with a weak bit: " + hex_address(page + static_cast<std::uint32_t>(offset)) + " keeps a bit at 1";
}

std::string power_cut_text(std::uint32_t page) {
    return "power cut during the write of flash page " + hex_address(page) + ": the page stays erased";
}

// ---- the board program's start --------------------------------------------------------

bool program_started(program_entry& entry, std::uint32_t pc, std::uint32_t bootloader_start) {
    // An address at or above the bootloader's start leaves told untouched, so the first one below
    // it still counts as the program's start.
    if (entry.told || pc >= bootloader_start) return false;
    entry.told = true;
    return true;
}

}  // namespace board_sim
