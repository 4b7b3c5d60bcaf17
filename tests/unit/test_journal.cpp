// The diagnostics journal: off unless asked for, one line per event, and
// texts from outside shown exactly.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
        journal::write(journal::line_text{"échange", "rien"});  // must not crash or write anywhere
        journal::close();
    }
}

// A folder that does not exist, or a name that is not a regular file: the
// journal is off, and nothing waits.
TEST(Journal, OnlyARegularFileIsTaken) {
    std::filesystem::create_directory("journal_test_folder");
    for (const char* path : {"no-such-folder-for-the-journal/journal.txt", "journal_test_folder"}) {
        set_journal_variable(path);
        journal::open();
        EXPECT_FALSE(journal::enabled()) << path;
        journal::write(journal::line_text{"échange", "rien"});
        journal::close();
    }
    set_journal_variable(nullptr);
    std::filesystem::remove("journal_test_folder");
}

#ifndef _WIN32
// A FIFO with no reader would hold open() for ever, and a full one every
// write: it is refused at once, and the FIFO still has no writer.
TEST(Journal, AFifoIsRefusedWithoutWaiting) {
    const char* path = "journal_test_fifo";
    ::unlink(path);
    ASSERT_EQ(mkfifo(path, 0600), 0);
    set_journal_variable(path);
    journal::open();
    EXPECT_FALSE(journal::enabled());
    // With a reader, the open would succeed: it must still be refused.
    const int reader = ::open(path, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    journal::open();
    EXPECT_FALSE(journal::enabled());
    journal::write(journal::line_text{"échange", "rien"});
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written to the FIFO";
    ::close(reader);
    journal::close();
    set_journal_variable(nullptr);
    ::unlink(path);
}

// Two processes on one journal, each writing lines longer than any stdio
// buffer: every line lands whole, none inside another.
TEST(Journal, LongLinesOfTwoProcessesNeverMix) {
    const journal_file file("journal_test_two_processes.txt");
    journal::close();  // each process opens its own, as two hosts do
    constexpr int lines_each = 150;
    const std::string long_text(5000, 'x');
    pid_t children[2] = {};
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            journal::open();
            const std::string mark(1, static_cast<char>('a' + child));
            for (int i = 0; i < lines_each; ++i) journal::write(journal::line_text{"échange", mark + long_text + mark});
            journal::close();
            _exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    journal::open();
    const std::vector<std::string> lines = file.lines();
    ASSERT_EQ(lines.size(), 2u * lines_each);
    for (const std::string& line : lines) {
        const bool whole = line == "échange : a" + long_text + "a" || line == "échange : b" + long_text + "b";
        ASSERT_TRUE(whole) << "a mixed line of " << line.size() << " bytes";
    }
}
#endif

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
    journal::write(journal::port_listed{"/dev/ttyUSB0"});
    journal::close();
    journal::open();  // a second load appends
    journal::write(journal::question_cancelled{});
    const std::vector<std::string> lines = file.raw_lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_TRUE(is_timestamp(line)) << line;
    EXPECT_EQ(lines[0].substr(23), " sonde : /dev/ttyUSB0 listé");
    EXPECT_EQ(lines[1].substr(23), " question : annulée");
}

// The journal is read with Notepad on Windows: CR LF there, LF elsewhere.
TEST(Journal, LinesEndAsThePlatformReadsThem) {
    const journal_file file("journal_test_line_end.txt");
    journal::write(journal::line_text{"sonde", "un"});
    journal::write(journal::line_text{"sonde", "deux"});
    const std::string bytes = file.bytes();
#ifdef _WIN32
    const std::string line_end = "\r\n";
#else
    const std::string line_end = "\n";
#endif
    // Each line: its 23-character timestamp, the text, the line end.
    const std::string first = " sonde : un" + line_end;
    ASSERT_GT(bytes.size(), 23 + first.size() + 23);
    EXPECT_TRUE(is_timestamp(bytes.substr(0, 23)));
    EXPECT_EQ(bytes.substr(23, first.size()), first);
    EXPECT_TRUE(is_timestamp(bytes.substr(23 + first.size(), 23)));
    EXPECT_EQ(bytes.substr(23 + first.size() + 23), " sonde : deux" + line_end);
}

}  // namespace
}  // namespace vardelo
