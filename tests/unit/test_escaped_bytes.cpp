// The one byte notation of the journal and the simulators: every byte
// shows, and reads back as itself.
#include "base/escaped_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace vardelo::text {
namespace {

TEST(EscapedBytes, EveryByteShows) {
    const struct {
        // A std::string, since the second row holds a NUL: its length 5 counts 1, NUL, 2, tab and
        // backslash, and its literal is split so that \0 does not take the 2 as an octal digit.
        std::string bytes;
        char quote;
        const char* shown;
    } cases[] = {
        {"A:12.35 g\r\n", 0, "A:12.35 g\\r\\n"},
        {std::string("1\0"
                     "2\t\\",
                     5),
         0, "1\\x002\\t\\\\"},
        {"\x80\xE9\xFF", 0, "\\x80\\xE9\\xFF"},
        {"", 0, ""},
        {"say \"hi\"", 0, "say \"hi\""},
        {"say \"hi\"", '"', "say \\\"hi\\\""},
        {"\x7F\x1F ~", 0, "\\x7F\\x1F ~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped_bytes(c.bytes, c.quote), c.shown);
        // A quote leaves \" in the text, which unescaped_bytes refuses, so only the rows without
        // one are read back.
        if (c.quote == 0) {
            EXPECT_EQ(unescaped_bytes(c.shown), c.bytes) << c.shown;
        }
    }
}

TEST(EscapedBytes, EveryByteReadsBack) {
    std::string all;
    // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    EXPECT_EQ(unescaped_bytes(escaped_bytes(all)), all);
    EXPECT_EQ(unescaped_bytes("\\xe9\\xE9"), "\xE9\xE9") << "either case of hexadecimal digit";
}

TEST(EscapedBytes, AMalformedEscapeIsNothing) {
    for (const char* text : {"\\", "a\\q", "\\x4", "\\xG1", "\\\"", "end\\"}) {
        EXPECT_FALSE(unescaped_bytes(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace vardelo::text
