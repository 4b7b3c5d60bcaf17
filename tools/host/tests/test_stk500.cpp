// STK500 version 1 as the bootloaders take it: each command's bytes, and
// what their answers hold.
#include "loader/stk500.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardelo_host {
namespace {

using namespace std::string_literals;

// Each expected command closes with a space, the byte 0x20 that ends a command in STK500 version
// 1.
TEST(Stk500, CommandsAreTheProtocolsBytes) {
    std::vector<std::uint8_t> page(128);
    // Fills the page with 0 to 127, all different, so a lost, doubled or moved byte changes the
    // comparison.
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i);
    const std::string page_bytes(page.begin(), page.end());
    const struct {
        const char* meaning;
        std::string command;
        // A std::string, because several commands hold zero bytes; the s suffix on those literals
        // keeps their full length. Some literals are split before the F, which would otherwise be
        // read as one more digit of the \x escape. Lengths go high byte first: 128 is 00 80 and
        // 256 is 01 00.
        std::string bytes;
    } cases[] = {
        {"sync", stk500::get_sync(), "0 "},
        {"signature", stk500::read_signature(), "u "},
        {"programming mode", stk500::enter_programming(), "P "},
        {"leaving", stk500::leave_programming(), "Q "},
        {"the first page: word 0", stk500::load_address(0), "U\x00\x00 "s},
        {"byte 0x80 is word 0x40, low byte first", stk500::load_address(0x80), "U\x40\x00 "s},
        {"byte 0x7E00 is word 0x3F00", stk500::load_address(0x7E00), "U\x00\x3F "s},
        {"a page: its length big-endian, F for flash, its bytes", stk500::program_page(page),
         "d\x00\x80"
         "F"s +
             page_bytes + " "},
        {"a page read", stk500::read_page(128),
         "t\x00\x80"
         "F "s},
        {"a 256-byte read", stk500::read_page(256),
         "t\x01\x00"
         "F "s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(c.command, c.bytes);
    }
}

TEST(Stk500, AnAnswerHoldsItsBytesBetweenInSyncAndOk) {
    const struct {
        const char* meaning;
        std::string answer;
        std::size_t count;
        // nullopt means the answer is refused, while "" means it is accepted and carries no data,
        // as for 14 10 with a count of 0.
        std::optional<std::string> bytes;
    } cases[] = {
        {"nothing in it", "\x14\x10", 0, ""},
        {"three bytes", "\x14\x1E\x95\x0F\x10", 3, "\x1E\x95\x0F"},
        {"not in sync", "\x15\x10", 0, std::nullopt},
        {"no OK at the end", "\x14\x1E\x95\x0F\x11", 3, std::nullopt},
        {"one byte short", "\x14\x1E\x95\x10", 3, std::nullopt},
        {"one byte too many", "\x14\x1E\x95\x0F\x00\x10", 3, std::nullopt},
        {"nothing came", "", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const auto bytes = stk500::answer_bytes(c.answer, c.count);
        // Stops here when only one side has a value, so that *c.bytes below is read only when it
        // exists.
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(*bytes), *c.bytes);
        }
    }
    EXPECT_EQ(stk500::signature_in("\x14\x1E\x95\x0F\x10"), stk500::atmega328p);
    // Another chip's signature is returned as it stands, not refused: comparing it with the
    // expected chip is a separate step.
    EXPECT_EQ(stk500::signature_in("\x14\x1E\x94\x06\x10"), (stk500::signature{0x1E, 0x94, 0x06}));
    EXPECT_FALSE(stk500::signature_in("\x14\x10"));
}

}  // namespace
}  // namespace vardelo_host
