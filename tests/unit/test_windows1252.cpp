// The library's Windows-1252 texts in UTF-8, as the journal and the X11
// window show them. (The host tool's conversions back, and to UTF-16, are
// tested in tools/host/tests/test_text_encoding.cpp.)
#include "base/windows1252.h"

#include <gtest/gtest.h>

namespace vardelo::text {
namespace {

struct encoding_case {
    const char* windows1252;
    const char* utf8;
    const char* meaning;
};

// Bytes the driver's texts hold, and what the terminal must get.
const encoding_case library_texts[] = {
    {"masse (g) contacts 0-1", "masse (g) contacts 0-1", "ASCII passes unchanged"},
    {"d\xE9lai/mesure (s)", "délai/mesure (s)", "0xE9 is e acute"},
    {"\x80", "€", "0x80 is the euro sign, not a C1 control"},
    {"\x93"
     "B"
     "\x94",
     "“B”", "curly quotes of the 0x80-0x9F range"},
    {"\x9F", "Ÿ", "last byte of that range"},
    {"\xA0\xFF", "\u00A0ÿ", "the Latin-1 half maps to the same code points"},
    {"\x81", "\uFFFD", "an undefined byte becomes the replacement character"},
    {"", "", "empty text"},
};

TEST(TextEncoding, DriverTextsBecomeUtf8) {
    for (const auto& c : library_texts) {
        EXPECT_EQ(windows1252_to_utf8(c.windows1252), c.utf8) << c.meaning;
    }
}

TEST(TextEncoding, UndefinedBytesAreTheReplacementCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool undefined = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        EXPECT_EQ(windows1252_code_point(static_cast<unsigned char>(byte)) == replacement_character, undefined)
            << "byte " << byte;
    }
}

}  // namespace
}  // namespace vardelo::text
