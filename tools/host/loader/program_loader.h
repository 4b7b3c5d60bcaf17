// Loading a program into an Arduino Uno or Nano through its bootloader, as
// the Arduino IDE does with avrdude: the port opened at each bootloader's
// speed in turn, the board reset by DTR/RTS, the bootloader found by its
// answer to STK500's sync, the chip checked by its signature, then every
// page written and read back to compare, and the bootloader left so that it
// starts the new program. Over an upload_line: the tests play the
// bootloaders themselves. Nothing here writes to the console.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "loader/intel_hex.h"
#include "loader/stk500.h"
#include "loader/upload_line.h"

namespace vardelo_host {

struct bootloader_kind {
    const char* board;  // "Uno (optiboot)"
    vardelo::serial::line_settings speed;
    long baud;
    // How long the bootloader keeps the line quiet for each page written:
    // optiboot erases a page while its bytes come and then writes it (one
    // 4.5 ms wait), the old Nano bootloader erases and writes after them.
    std::chrono::microseconds page_busy;
};

// The bootloaders tried, in order: an Uno's, then the old Nano one.
std::span<const bootloader_kind> bootloader_kinds();

// A program must end below the smaller boot section of the two boards,
// 30720 bytes: a Nano keeps its last 2 KB for its bootloader (an Uno's
// keeps 512 bytes, but a Nano with optiboot still starts at 0x7800).
inline constexpr std::size_t largest_program = 30720;

struct loader_timing {
    // DTR and RTS cleared this long, then asserted: the edge resets the board.
    std::chrono::milliseconds reset_low{50};
    // After the edge, the chip's start-up (65 ms) before a byte can be taken.
    std::chrono::milliseconds after_reset{100};
    // The first sync waits out the bootloader's start (optiboot flashes its
    // LED for 0.4 s first; the bytes wait in its UART meanwhile); the next
    // ones, a reply's time. Never more than one sync on its way: a second
    // one sent before the first is read would be taken for its end.
    std::chrono::milliseconds first_sync{1000};
    std::chrono::milliseconds next_sync{300};
    int sync_attempts = 3;
    // Beyond an answer's bytes and the page's busy time, for a loaded PC.
    std::chrono::milliseconds answer_margin{500};
};

enum class load_outcome {
    loaded,
    port_refused,   // the port did not open: failure says why
    no_bootloader,  // no answer to the sync at either speed
    wrong_chip,     // the signature is not an ATmega328P's
    read_back_differs,
    board_stopped,  // no answer, or a wrong one, in the middle of the load
    board_gone,     // the device vanished (unplugged)
};

struct load_report {
    load_outcome outcome = load_outcome::loaded;
    vardelo::serial::open_failure failure = vardelo::serial::open_failure::none;
    const bootloader_kind* bootloader = nullptr;  // the one that answered
    stk500::signature chip{};
    std::size_t pages = 0;       // the program's
    std::size_t pages_done = 0;  // written and read back
    std::uint32_t address = 0;   // read_back_differs: the first byte that differs
    std::uint8_t written = 0, read = 0;
};

struct load_events {
    // The bootloader kind about to be tried (its port just opened).
    std::function<void(const bootloader_kind&)> trying;
    // Found, and its chip's signature read.
    std::function<void(const bootloader_kind&)> found;
    std::function<void(std::size_t pages_done, std::size_t pages)> progress;
};

// The whole load. On loaded, the port stays open (the board starts its new
// program: upload_line::console reaches it); on a refusal from the board
// the bootloader has been left; the port is closed on no_bootloader.
load_report load_program(upload_line& line, const program_image& image, const load_events& events,
                         const loader_timing& timing = {});

// The pages of the program: its bytes, the last page filled with 0xFF.
std::size_t page_count(const program_image& image);

}  // namespace vardelo_host
