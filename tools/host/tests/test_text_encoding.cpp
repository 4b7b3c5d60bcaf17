// The tool's text conversions: UTF-8 to the console's Windows-1252 and to
// Windows' wide text, and the character counts of the live screen.
#include <gtest/gtest.h>

#include <string>

#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// Expected bytes outside ASCII are written as escapes, since they are single Windows-1252 bytes
// and not UTF-8. Literals are split where the next letter, such as the C of Com3, would extend the
// escape.
TEST(TextEncoding, Utf8BecomesDriverCodePage) {
    const struct {
        const char* utf8;
        const char* windows1252;
        const char* meaning;
    } cases[] = {
        {"voie 0 : 12,35 g", "voie 0 : 12,35 g", "ASCII passes unchanged"},
        {"délai/mesure (s)", "d\xE9lai/mesure (s)", "e acute is 0xE9"},
        {"“Com3” — 5 €",
         "\x93"
         "Com3\x94 \x97 5 \x80",
         "quotes, dash and euro of the 0x80-0x9F range"},
        {"Ÿ ÿ\u00A0", "\x9F \xFF\xA0", "the ends of the two upper ranges"},
        {"", "", "empty text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_windows1252(c.utf8), c.windows1252) << c.meaning;
    }
}

// A valid character without a Windows-1252 byte gives one question mark whatever its length, so
// the four bytes of the emoji give one. Malformed input is replaced without swallowing what
// follows: in E9 't' E9 the letter survives between two marks.
TEST(TextEncoding, WhatWindows1252CannotHoldBecomesQuestionMarks) {
    const struct {
        const char* utf8;
        const char* windows1252;
        const char* meaning;
    } cases[] = {
        {"a→b", "a?b", "an arrow has no byte"},
        {"\xE2\x96\x81", "?", "a block element has no byte"},
        {"😀", "?", "a four-byte character is one question mark"},
        {"x\xC3", "x?", "truncated sequence at the end"},
        {"\xC0\xAF", "??", "overlong encoding of '/' is refused byte by byte"},
        {"\xE9t\xE9", "?t?", "Latin-1 bytes are not UTF-8"},
        {"\uFFFD", "?", "the replacement character"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_windows1252(c.utf8), c.windows1252) << c.meaning;
    }
}

TEST(TextEncoding, EveryDefinedByteRoundTrips) {
    for (int byte = 1; byte < 256; ++byte) {
        // Windows-1252 assigns no character to these five bytes, so they are left out of the round
        // trip.
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) continue;
        const std::string original(1, static_cast<char>(byte));
        EXPECT_EQ(utf8_to_windows1252(windows1252_to_utf8(original)), original) << "byte " << byte;
    }
}

// The table is checked in both directions. For the emoji, U+1F600 less 0x10000 is 0xF600: its
// upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
TEST(TextEncoding, Utf16BothWays) {
    const struct {
        const char* utf8;
        std::u16string utf16;
        const char* meaning;
    } cases[] = {
        {"COM3", u"COM3", "ASCII"},
        {"délai €", u"d\u00E9lai \u20AC", "two- and three-byte characters"},
        {"😀", u"\xD83D\xDE00", "a four-byte character is a surrogate pair"},
        {"", u"", "empty text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.meaning;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.meaning;
    }
    // Broken input is tested one way only: it becomes U+FFFD, so the original cannot come back.
    EXPECT_EQ(utf8_to_utf16("a\xC3"), u"a\uFFFD") << "a truncated sequence";
    EXPECT_EQ(utf16_to_utf8(u"a\xD83D"), "a\uFFFD") << "a lone half of a pair";
    EXPECT_EQ(utf16_to_utf8(u"\xDE00z"), "\uFFFDz") << "a second half alone";
}

TEST(TextEncoding, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("ead"), 3u);
    // Seven bytes, because the accented letter takes two, but six characters.
    EXPECT_EQ(utf8_length("entrée"), 6u);
    EXPECT_EQ(utf8_length("▁▂€"), 3u);
    EXPECT_EQ(utf8_length("\xC3"), 1u) << "a broken byte still takes a column";
}

// The limit is in characters: five of "entrée" keep six bytes, with both bytes of the accented
// letter, and four stop just before it.
TEST(TextEncoding, PrefixCutsWholeCharacters) {
    EXPECT_EQ(utf8_prefix("entrée", 5), "entré");
    EXPECT_EQ(utf8_prefix("entrée", 4), "entr");
    EXPECT_EQ(utf8_prefix("▁▂€", 2), "▁▂");
    EXPECT_EQ(utf8_prefix("ead", 10), "ead") << "shorter than asked";
}

}  // namespace
}  // namespace vardelo_host
