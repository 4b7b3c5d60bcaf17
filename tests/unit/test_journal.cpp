// The diagnostics journal: off unless asked for, one line per event, and
// texts from outside shown exactly.
#include "base/journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "journal_fixture.h"

namespace vardelo {
namespace {

using vardelo_test::journal_file;
using vardelo_test::set_journal_variable;

TEST(Journal, IsOffWhenTheVariableIsUnsetOrEmpty) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        set_journal_variable(value);
        journal::open();
        EXPECT_FALSE(journal::enabled());
        journal::write("échange", "rien");  // must not crash or write anywhere
        journal::close();
    }
}

TEST(Journal, AFileThatCannotBeOpenedIsIgnored) {
    set_journal_variable("no-such-folder-for-the-journal/journal.txt");
    journal::open();
    EXPECT_FALSE(journal::enabled());
    journal::write("échange", "rien");
    journal::close();
    set_journal_variable(nullptr);
}

bool is_timestamp(const std::string& text) {
    // AAAA-MM-JJ HH:MM:SS.mmm
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

TEST(Journal, OneLinePerEventAppendedAfterWhatWasThere) {
    const journal_file file("journal_test_append.txt");
    ASSERT_TRUE(journal::enabled());
    journal::write("sonde", "/dev/ttyUSB0 listé");
    journal::close();
    journal::open();  // a second load appends
    journal::write("question", "annulée");
    const std::vector<std::string> lines = file.raw_lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_TRUE(is_timestamp(line)) << line;
    EXPECT_EQ(lines[0].substr(23), " sonde : /dev/ttyUSB0 listé");
    EXPECT_EQ(lines[1].substr(23), " question : annulée");
}

TEST(Journal, BytesFromOutsideAreShownExactly) {
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"A:12.35 g\r\n", "\xC2\xAB A:12.35 g\\r\\n \xC2\xBB"},
        {std::string("1\0" "2\t\\", 5), "\xC2\xAB 1\\x002\\t\\\\ \xC2\xBB"},
        {"\x80\xE9\xFF", "\xC2\xAB \\x80\\xE9\\xFF \xC2\xBB"},
        {"", "\xC2\xAB  \xC2\xBB"},
    };
    for (const auto& c : cases) EXPECT_EQ(journal::quoted_bytes(c.bytes), c.shown);
}

TEST(Journal, TypedNamesComeInUtf8) {
    EXPECT_EQ(journal::quoted_name("Port\xE9"), "\xC2\xAB Port\xC3\xA9 \xC2\xBB");
    EXPECT_EQ(journal::milliseconds(302.14), "302.1");
    EXPECT_EQ(journal::milliseconds(0.0), "0.0");
}

}  // namespace
}  // namespace vardelo
