// The Windows-1252 text of the library and of vardelo-host, and UTF-8.
#include "base/windows1252.h"

#include <gtest/gtest.h>

namespace vardelo::text {
namespace {

struct EncodingCase {
  const char* windows1252;
  const char* utf8;
  const char* meaning;
};

// Bytes the driver's texts hold, and what the terminal must get.
const EncodingCase library_texts[] = {
    {"masse (g) contacts 0-1", "masse (g) contacts 0-1", "ASCII passes unchanged"},
    {"d\xE9lai/mesure (s)", "délai/mesure (s)", "0xE9 is e acute"},
    {"\x80", "€", "0x80 is the euro sign, not a C1 control"},
    {"\x93" "B" "\x94", "“B”", "curly quotes of the 0x80-0x9F range"},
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

TEST(TextEncoding, Utf8BecomesDriverCodePage) {
  for (const auto& c : library_texts) {
    if (std::string_view(c.utf8) == "\uFFFD") continue;  // no byte stands for it
    EXPECT_EQ(utf8_to_windows1252(c.utf8), c.windows1252) << c.meaning;
  }
}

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
    if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) continue;
    const std::string original(1, static_cast<char>(byte));
    EXPECT_EQ(utf8_to_windows1252(windows1252_to_utf8(original)), original) << "byte " << byte;
  }
}

TEST(TextEncoding, LengthCountsCharactersNotBytes) {
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_length("ead"), 3u);
  EXPECT_EQ(utf8_length("entrée"), 6u);
  EXPECT_EQ(utf8_length("▁▂€"), 3u);
  EXPECT_EQ(utf8_length("\xC3"), 1u) << "a broken byte still takes a column";
}

}  // namespace
}  // namespace vardelo::text
