// The load against fake bootloaders (fake_bootloader.h): each board found
// at its own speed, every page written and read back, what each fault of
// the board makes of the load, and a second load after a failed one.
#include "loader/program_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_bootloader.h"

namespace vardelo_host {
namespace {

using namespace vardelo_host::testing;
using vardelo::serial::line_settings;

// A program of `size` bytes, each different from its neighbours.
program_image program(std::size_t size) {
    program_image image;
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, cut to 1. Pages therefore differ from each other too, and one written at
    // another page's address shows up in the comparison.
    for (std::size_t i = 0; i < size; ++i) image.bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    image.given_bytes = size;
    return image;
}

// What one load announced through its events, in order, beside the report it returned, so that a
// test can compare the two.
struct load_run {
    std::vector<std::string> tried;
    std::vector<std::string> found;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    load_report report;
};

// Runs one load to its end on a fake line tied to the board. The event callbacks hold references
// to the local run, which works because load_program calls them before it returns. The board
// belongs to the caller and keeps its flash and counters, so a second load on it carries on from
// the state the first one left.
load_run load(fake_board& board, const program_image& image, bool modem_lines = true) {
    load_run run;
    fake_upload_line line(board, modem_lines);
    load_events events;
    events.trying = [&](const bootloader_kind& kind) { run.tried.emplace_back(kind.board); };
    events.found = [&](const bootloader_kind& kind) { run.found.emplace_back(kind.board); };
    events.progress = [&](std::size_t done, std::size_t pages) { run.progress.emplace_back(done, pages); };
    run.report = load_program(line, image, events);
    return run;
}

// The flash holds the program, its last page filled up with erased bytes.
void expect_loaded(const fake_board& board, const program_image& image) {
    // Keeps the comparisons below from running past the end of the flash. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_GE(board.flash.size(), image.bytes.size());
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), board.flash.begin()));
    // The end of the last page, not of the program: 16118 bytes take 126 pages, 16128 bytes, so
    // the last 10 must read 0xFF.
    const std::size_t end = page_count(image) * stk500::page_bytes;
    EXPECT_TRUE(std::all_of(board.flash.begin() + static_cast<std::ptrdiff_t>(image.bytes.size()),
                            board.flash.begin() + static_cast<std::ptrdiff_t>(end),
                            [](std::uint8_t byte) { return byte == 0xFF; }))
        << "the rest of the last page erased, not the bootloader buffer's leftovers";
}

TEST(ProgramLoader, EachBoardIsFoundAtItsSpeedAndEveryPageWrittenAndReadBack) {
    const struct {
        const char* meaning;
        board_bootloader bootloader;
        // The line settings in the order the port was opened with them. The old bootloader is
        // reached only after the 115200 attempt has failed, hence two entries for it.
        std::vector<line_settings> opens;
        std::vector<std::string> tried;
        const char* found;
    } cases[] = {
        {"an Uno: optiboot at 115200 baud",
         board_bootloader::optiboot,
         {line_settings::upload_115200},
         {"Uno (optiboot)"},
         "Uno (optiboot)"},
        {"a Nano clone: the old bootloader at 57600 baud, after 115200",
         board_bootloader::old_nano,
         {line_settings::upload_115200, line_settings::upload_57600},
         {"Uno (optiboot)", "Nano, ancien chargeur"},
         "Nano, ancien chargeur"},
    };
    const program_image image = program(16118);  // balance_sen0160's size: its last page not full
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        fake_board board;
        board.bootloader = c.bootloader;
        const load_run run = load(board, image);
        EXPECT_EQ(run.report.outcome, load_outcome::loaded);
        // The name is read through this pointer on the next line, so a null one has to end the
        // test here.
        ASSERT_NE(run.report.bootloader, nullptr);
        EXPECT_STREQ(run.report.bootloader->board, c.found);
        EXPECT_EQ(board.opens, c.opens);
        EXPECT_EQ(run.tried, c.tried);
        // Two kinds may be tried, but only the one that answered is announced as found, and once.
        EXPECT_EQ(run.found, std::vector<std::string>{c.found});
        EXPECT_EQ(run.report.pages, 126u);
        EXPECT_EQ(run.report.pages_done, 126u);
        EXPECT_EQ(board.page_writes, 126u);
        EXPECT_TRUE(board.left) << "the bootloader starts the new program";
        expect_loaded(board, image);
        // Sync, signature, programming mode; then each page written and read
        // back, each after its address; then the bootloader left.
        ASSERT_GE(board.commands.size(), 3u + 4 * 126 + 1);
        // Counted back from the last command, because a search for the bootloader may have sent
        // others before the exchange that succeeded. The part checked is 3 + 504 + 1 = 508
        // commands long.
        const std::size_t first = board.commands.size() - (3 + 4 * 126 + 1);
        EXPECT_EQ(board.commands[first], "0 ");
        EXPECT_EQ(board.commands[first + 1], "u ");
        EXPECT_EQ(board.commands[first + 2], "P ");
        for (std::size_t page = 0; page < 126; ++page) {
            // Four commands to a page after the three opening ones: page 0 starts at first + 3,
            // page 2 at first + 11.
            const std::size_t at = first + 3 + 4 * page;
            EXPECT_EQ(board.commands[at], stk500::load_address(static_cast<std::uint32_t>(page * 128)));
            EXPECT_EQ(board.commands[at + 1][0], 'd');
            // Five bytes of command surround the 128 of data. Page 125 has only 118 program bytes
            // left (16118 - 16000), and the other 10 are sent as filling.
            EXPECT_EQ(board.commands[at + 1].size(), 5u + 128) << "a whole page, always";
            EXPECT_EQ(board.commands[at + 2], stk500::load_address(static_cast<std::uint32_t>(page * 128)));
            EXPECT_EQ(board.commands[at + 3], stk500::read_page(128));
        }
        EXPECT_EQ(board.commands.back(), "Q ");
        // One more than the pages: progress is reported once at 0 before anything is done, then
        // after each page up to 126.
        ASSERT_EQ(run.progress.size(), 127u);
        for (std::size_t done = 0; done <= 126; ++done)
            EXPECT_EQ(run.progress[done], std::make_pair(done, std::size_t{126}));
    }
}

// The reset by DTR/RTS where the port has them; on a port without (a
// pseudo-terminal) the opening alone resets the board.
TEST(ProgramLoader, TheBoardIsResetByItsModemLinesWhereThereAreSome) {
    const program_image image = program(300);
    fake_board with_lines;
    EXPECT_EQ(load(with_lines, image).report.outcome, load_outcome::loaded);
    EXPECT_EQ(with_lines.resets_by_lines, 1);
    fake_board without;
    EXPECT_EQ(load(without, image, false).report.outcome, load_outcome::loaded);
    EXPECT_EQ(without.resets_by_lines, 0);
    expect_loaded(without, image);
}

TEST(ProgramLoader, WhatEachFaultMakesOfTheLoad) {
    const program_image image = program(4000);  // 32 pages
    const struct {
        const char* meaning;
        std::function<void(fake_board&)> fault;
        load_outcome outcome;
        // Pages read back and found right, whereas page_writes counts what the board wrote. The
        // two part when a fault falls between write and read-back: with page 5 weak, pages 0 to 4
        // are done but six were written, and a board silent after its tenth write leaves 9 done.
        std::size_t pages_done;
        std::size_t page_writes;
        // Whether the bootloader was told to leave. That is expected where the board still
        // answers, and cannot be had from one that is silent, gone or never reached.
        bool left;
    } cases[] = {
        {"a busy port", [](fake_board& b) { b.busy = true; }, load_outcome::port_refused, 0, 0, false},
        {"no bootloader answers (a board without one, another device)",
         [](fake_board& b) { b.bootloader = board_bootloader::none; }, load_outcome::no_bootloader, 0, 0, false},
        {"another chip: nothing written, the bootloader left",
         [](fake_board& b) {
             b.chip = {0x1E, 0x95, 0x14};
         },
         load_outcome::wrong_chip, 0, 0, true},
        {"a page that reads back wrong: the bootloader left", [](fake_board& b) { b.weak_page = 5; },
         load_outcome::read_back_differs, 5, 6, true},
        {"the power cut after 10 page writes", [](fake_board& b) { b.silent_after_pages = 10; },
         load_outcome::board_stopped, 9, 10, false},
        {"the cable pulled after 10 page writes", [](fake_board& b) { b.gone_after_pages = 10; },
         load_outcome::board_gone, 9, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        fake_board board;
        c.fault(board);
        const load_run run = load(board, image);
        EXPECT_EQ(run.report.outcome, c.outcome);
        // The page count comes from the image, 31 full pages and one of 32 bytes, so it is 32 even
        // when the port was refused.
        EXPECT_EQ(run.report.pages, 32u);
        EXPECT_EQ(run.report.pages_done, c.pages_done);
        EXPECT_EQ(board.page_writes, c.page_writes);
        EXPECT_EQ(board.left, c.left);
    }
}

TEST(ProgramLoader, TheRefusalsTellWhatTheyFound) {
    const program_image image = program(4000);
    fake_board busy;
    busy.busy = true;
    EXPECT_EQ(load(busy, image).report.failure, vardelo::serial::open_failure::busy);

    fake_board silent;
    silent.bootloader = board_bootloader::none;
    const load_run nothing = load(silent, image);
    // Both speeds are tried before the tool gives up, and the report then names no bootloader.
    EXPECT_EQ(silent.opens, (std::vector<line_settings>{line_settings::upload_115200, line_settings::upload_57600}));
    EXPECT_EQ(nothing.report.bootloader, nullptr);

    fake_board other_chip;
    other_chip.chip = {0x1E, 0x94, 0x06};
    const load_run refused = load(other_chip, image);
    EXPECT_EQ(refused.report.chip, (stk500::signature{0x1E, 0x94, 0x06}));
    // Answering is not enough to be announced: the signature must be accepted first. The report
    // still carries the signature that was read.
    EXPECT_TRUE(refused.found.empty()) << "not said found";
    EXPECT_TRUE(
        std::all_of(other_chip.flash.begin(), other_chip.flash.end(), [](std::uint8_t b) { return b == 0xFF; }));

    fake_board weak;
    weak.weak_page = 5;
    const load_report differs = load(weak, image).report;
    // The first byte of page 5 that holds a 0 bit, its lowest 0 bit left at 1.
    const std::uint32_t address = 5 * 128;
    // Byte 640 of the image is 4480 + 2 cut to one byte, 130 or 0x82. Its lowest 0 bit is bit 0,
    // so the weak page holds 0x83 there, and the report must give the address with both values.
    EXPECT_EQ(differs.address, address);
    EXPECT_EQ(differs.written, image.bytes[address]);
    EXPECT_EQ(differs.read, weak.flash[address]);
    EXPECT_NE(differs.read, differs.written);
}

// The bootloader stays in the board: after a load cut halfway, the next one
// writes the whole program.
TEST(ProgramLoader, ALoadAfterACutOneWritesTheWholeProgram) {
    const program_image image = program(16118);
    fake_board board;
    board.bootloader = board_bootloader::old_nano;
    // 63 of the 126 pages reach the flash, so the first 8064 bytes are the program's and the
    // comparison after the load must fail.
    board.silent_after_pages = 63;
    EXPECT_EQ(load(board, image).report.outcome, load_outcome::board_stopped);
    EXPECT_FALSE(std::equal(image.bytes.begin(), image.bytes.end(), board.flash.begin()));
    board.silent_after_pages.reset();  // the power back
    // The same board object is loaded again, so this load starts over a half-written flash and
    // must not rely on it being erased.
    EXPECT_EQ(load(board, image).report.outcome, load_outcome::loaded);
    expect_loaded(board, image);
}

}  // namespace
}  // namespace vardelo_host
