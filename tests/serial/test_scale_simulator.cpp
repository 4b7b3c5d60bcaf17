// The scale simulator's behaviours that the other tests, the benchmarks and
// the demo rely on, seen from the library's side of its pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "serial/serial_link.h"
#include "serial_test_support.h"
#include "simulator_process.h"

namespace serial = vardelo::serial;
using serial_test::read_log;
using serial_test::read_until;
using serial_test::simulator_process;
using serial_test::wait_for_log;

namespace {

// A directory of this test's own for links, so that runs side by side never
// share a path.
class scratch_directory {
  public:
    scratch_directory() {
        path_ = ::testing::TempDir() + "scale-sim-test.XXXXXX";
        // An empty path marks the failure and makes the destructor do nothing.
        if (mkdtemp(path_.data()) == nullptr) path_.clear();
    }
    ~scratch_directory() {
        if (path_.empty()) return;
        // rmdir removes only an empty directory, so a link left by a simulator that is still
        // running has to go first. If the link is already gone, unlink just fails.
        unlink((path_ + "/scale").c_str());
        rmdir(path_.c_str());
    }
    std::string link() const { return path_ + "/scale"; }

  private:
    std::string path_;
};

// Each test gets a fresh fixture. Members are destroyed in reverse order, so the port goes before
// the simulator behind it. Tests that loop over cases close the port themselves before start
// replaces the simulator.
class ScaleSimulator : public ::testing::Test {
  protected:
    // Starts a simulator and opens its terminal as the working link.
    void start(const std::vector<std::string>& arguments, bool control = true) {
        simulator = std::make_unique<simulator_process>(arguments, control);
        ASSERT_FALSE(simulator->path().empty()) << "the simulator printed no terminal";
        ASSERT_EQ(port.open(simulator->path().c_str(), serial::line_settings::working), serial::open_failure::none);
    }

    // Sends one command byte and reads up to the first newline. A reply of several lines would
    // leave its rest unread for the next call, so the tests of such replies read to the last
    // line's ending instead.
    std::string ask(const char* command) {
        EXPECT_EQ(port.write(command, 1), 1);
        return read_until(port, "\n");
    }

    std::unique_ptr<simulator_process> simulator;
    serial::port port;
};

TEST_F(ScaleSimulator, AnswersEachChannelWithItsMass) {
    start({});
    EXPECT_TRUE(simulator->path().starts_with("/dev/pts/")) << simulator->path();
    // These three replies come from the default masses, which many tests below also expect.
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    EXPECT_EQ(ask("B"), "B:250.00 g\r\n");
    EXPECT_EQ(ask("C"), "C:0.50 g\r\n");
}

TEST_F(ScaleSimulator, MassesComeFromTheCommandLine) {
    start({"--mass", "A=-1.5", "--mass", "C=1000", "--mass", "B=0.005"});
    EXPECT_EQ(ask("A"), "A:-1.50 g\r\n");
    EXPECT_EQ(ask("C"), "C:1000.00 g\r\n");
    // Replies carry two decimals, and 0.005 is expected to round up to 0.01.
    EXPECT_EQ(ask("B"), "B:0.01 g\r\n");
}

// The exact bytes of one reply; a second command fences it, so a reply that
// went on past its end would show up before the fence's reply.
TEST_F(ScaleSimulator, RepliesAreExactlyTheBytesOfTheMode) {
    // A --reply changes one channel only, so C still answers normally in those cases, while a
    // --mode shows in both replies. The literals are split after \xE9 because a hex escape takes
    // every hex digit that follows, and the A or C of the reply would be swallowed by it.
    const struct {
        std::vector<std::string> arguments;
        const char* command;
        std::string reply;
        std::string fence_reply;  // the answer to C that follows
    } cases[] = {
        {{"--mode", "single-digit"}, "A", "7\r\n", "7\r\n"},
        {{"--mode", "noise"},
         "A",
         "\x80\xE9"
         "A: 12.35 g\xFF\r\n",
         "\x80\xE9"
         "C: 0.50 g\xFF\r\n"},
        {{"--reply", "A=-12.3"}, "A", "-12.3", "C:0.50 g\r\n"},
        {{"--reply", "A=12.3-"}, "A", "12.3-", "C:0.50 g\r\n"},
        {{"--reply", "A=1.2.3"}, "A", "1.2.3", "C:0.50 g\r\n"},
        {{"--reply", "A=12/5"}, "A", "12/5", "C:0.50 g\r\n"},
        {{"--reply", "A=--5"}, "A", "--5", "C:0.50 g\r\n"},
        {{"--reply", "B=\\x80x \\\\\\t\\r\\n"}, "B", "\x80x \\\t\r\n", "C:0.50 g\r\n"},
        {{"--mode", "all-channels"},
         "B",
         "A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n",
         "A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n"},
        {{"--mode", "two-numbers", "--mass", "A=12.34"},
         "A",
         "one reading: 12.3 | average: 12.34\r\n",
         "one reading: 0.5 | average: 0.50\r\n"},
        {{"--pace", "flood", "--mode", "noise"},
         "A",
         "\x80\xE9"
         "A: 12.35 g\xFF\r\n",
         "\x80\xE9"
         "C: 0.50 g\xFF\r\n"},
        {{"--pace", "burst:5"}, "A", "A:12.35 g\r\n", "C:0.50 g\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        start(c.arguments);
        ASSERT_EQ(port.write(c.command, 1), 1);
        // Read by length and not up to a newline, because replies such as "-12.3" have no line
        // end; here that means exactly 5 bytes.
        EXPECT_EQ(serial_test::read_count(port, c.reply.size()), c.reply);
        ASSERT_EQ(port.write("C", 1), 1);
        // read_until keeps everything before the ending it looks for, so surplus bytes of the
        // first reply would make this text longer than the fence's reply and fail the comparison.
        EXPECT_EQ(read_until(port, c.fence_reply), c.fence_reply);
        port.close();
    }
}

TEST_F(ScaleSimulator, LogsEveryByteWithItsTimeAndWhatItDid) {
    start({});
    ASSERT_EQ(port.write("AxB", 3), 3);
    // B is the last byte written, so once its line is in the log the lines for A and x are there
    // as well.
    ASSERT_GE(wait_for_log(simulator->log_path(), "rx 0x42"), 0);

    const auto lines = read_log(simulator->log_path());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "start " + simulator->path());
    EXPECT_EQ(lines[1].text, "rx 0x41 \"A\" #1 reply \"A:12.35 g\\r\\n\"");
    EXPECT_EQ(lines[2].text, "rx 0x78 \"x\" ignored");
    // The ignored x takes no number: B is command #2, and the count asked for below is 2 although
    // three bytes came.
    EXPECT_EQ(lines[3].text, "rx 0x42 \"B\" #2 reply \"B:250.00 g\\r\\n\"");
    // Times are whole milliseconds, so neighbouring lines may share one; they must only never go
    // back.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].time_ms, lines[i - 1].time_ms);

    ASSERT_TRUE(simulator->control("count"));
    EXPECT_GE(wait_for_log(simulator->log_path(), "commands 2"), 0);
}

TEST_F(ScaleSimulator, SilentModeNeverAnswers) {
    start({"--mode", "silent"});
    ASSERT_EQ(port.write("A", 1), 1);
    // With no reply to wait for, the log is the only sign that the command has arrived. Switching
    // the mode before that could let A be answered normally.
    const int at = wait_for_log(simulator->log_path(), "rx 0x41");
    ASSERT_GE(at, 0);
    EXPECT_EQ(read_log(simulator->log_path())[static_cast<size_t>(at)].text, "rx 0x41 \"A\" #1 silent");
    // The first bytes to come are the answer to the command after the switch.
    ASSERT_TRUE(simulator->control("mode normal"));
    // A late answer to A would come first and end this read with the wrong text.
    EXPECT_EQ(ask("C"), "C:0.50 g\r\n");
}

TEST_F(ScaleSimulator, LateModeAnswersAfterItsDelay) {
    start({"--mode", "late:250"});
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    // ask has already read the whole reply, so this one snapshot is expected to hold both the rx
    // and the tx line. The delivered line is waited for separately below.
    const auto lines = read_log(simulator->log_path());
    const auto rx = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("rx 0x41"); });
    const auto tx = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("tx "); });
    ASSERT_NE(rx, lines.end());
    ASSERT_NE(tx, lines.end());
    EXPECT_EQ(rx->text, "rx 0x41 \"A\" #1 late 250 ms \"A:12.35 g\\r\\n\"");
    EXPECT_EQ(tx->text, "tx \"A:12.35 g\\r\\n\"");
    // Only a lower bound: a loaded machine may add to the delay but must not shorten it.
    EXPECT_GE(tx->time_ms - rx->time_ms, 250);
    // A late reply goes out at the line's pace too: 11 bytes, 11.46 ms.
    const int delivered = wait_for_log(simulator->log_path(), "delivered 11 bytes");
    ASSERT_GE(delivered, 0);
    // Each byte takes 10 bits on the line, so 11 bytes take 110 / 9600 s. Two times cut to whole
    // milliseconds and 11.46 ms apart differ by at least 11.
    EXPECT_GE(read_log(simulator->log_path())[static_cast<size_t>(delivered)].time_ms - tx->time_ms, 11);
}

TEST_F(ScaleSimulator, TailModeSendsTheRestLater) {
    // The first number is the delay in milliseconds, the second the length of the head. Without a
    // second number the head is five bytes, "A:12."; with 0 everything comes late.
    const struct {
        const char* mode;
        std::string head;
        std::string tail;
    } cases[] = {
        {"tail:200", "A:12.", "35 g\r\n"},
        {"tail:100:2", "A:", "12.35 g\r\n"},
        {"tail:100:0", "", "A:12.35 g\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        start({"--mode", c.mode});
        ASSERT_EQ(port.write("A", 1), 1);
        // The bytes read as one text whether or not there was a pause between them; the log times
        // checked below prove the delay.
        EXPECT_EQ(serial_test::read_count(port, c.head.size() + c.tail.size()), c.head + c.tail);
        const auto lines = read_log(simulator->log_path());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(lines[1].text.starts_with("rx 0x41 \"A\" #1 tail")) << lines[1].text;
        const auto tx = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("tx \""); });
        ASSERT_NE(tx, lines.end());
        // Dropping the 5 characters of "tail:" leaves "100:2", and atol stops at the colon, giving
        // 100.
        const long delay = std::atol(std::string(c.mode).substr(5).c_str());
        EXPECT_GE(tx->time_ms - lines[1].time_ms, delay);
        port.close();
    }
}

// Everything before the answer to C, once the stream was stopped, is the
// rest of the stream: with the `already_read` bytes, as many as the log says
// were sent.
std::string stream_until_stopped(vardelo::serial::port& port, simulator_process& simulator, const char* stopped_line,
                                 size_t already_read = 0) {
    // Leaving the streaming mode is what ends the stream and makes the simulator log how many
    // bytes it sent.
    EXPECT_TRUE(simulator.control("mode normal"));
    const int stopped = wait_for_log(simulator.log_path(), stopped_line);
    EXPECT_GE(stopped, 0);
    if (stopped < 0) return "";
    const std::string line = read_log(simulator.log_path())[static_cast<size_t>(stopped)].text;
    // The number follows the given prefix directly, so stopped_line must end with its space; atoll
    // ignores whatever comes after the digits.
    const long long sent = std::atoll(line.substr(std::string(stopped_line).size()).c_str());

    EXPECT_EQ(port.write("C", 1), 1);
    const std::string received = read_until(port, "C:0.50 g\r\n");
    EXPECT_TRUE(received.ends_with("C:0.50 g\r\n"));
    if (!received.ends_with("C:0.50 g\r\n")) return "";
    // 10 is the length of the fence "C:0.50 g\r\n", counting CR and LF.
    const std::string stream = received.substr(0, received.size() - 10);
    // Equal counts show that no byte was lost or added between the simulator and the reader.
    EXPECT_EQ(static_cast<long long>(already_read + stream.size()), sent);
    return stream;
}

TEST_F(ScaleSimulator, EndlessModeSendsDigitsUntilTheModeChanges) {
    const struct {
        const char* pace;
        // At the line's pace, 300 bytes take about 313 ms. The 4000 of the flood would need more
        // than 4 s at that pace.
        int enough;  // bytes waiting that show the stream goes on
    } cases[] = {{"line", 300}, {"burst", 300}, {"flood", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pace);
        start({"--mode", "endless", "--pace", c.pace});
        ASSERT_EQ(port.write("A", 1), 1);
        // Nothing is read during this wait, so the waiting count adds up to the whole stream so
        // far.
        ASSERT_GE(serial_test::wait_for_waiting(port, c.enough), c.enough) << "the stream stopped";
        const std::string stream = stream_until_stopped(port, *simulator, "endless stopped after ");
        EXPECT_GE(stream.size(), static_cast<size_t>(c.enough));
        EXPECT_TRUE(std::all_of(stream.begin(), stream.end(), [](char c) { return c >= '0' && c <= '9'; }));
        port.close();
    }
}

TEST_F(ScaleSimulator, StreamModeSendsReadingsUnaskedUntilTheModeChanges) {
    // Started once the port is open, so that every byte of it is read here.
    start({"--mass", "A=3.5"});
    ASSERT_TRUE(simulator->control("mode stream"));
    // Asked or not, the readings come; a command changes nothing.
    EXPECT_EQ(read_until(port, "Reading: 3.50 g\r\n"), "Reading: 3.50 g\r\n");
    ASSERT_EQ(port.write("B", 1), 1);
    ASSERT_GE(wait_for_log(simulator->log_path(), "rx 0x42 \"B\" #1 streaming"), 0);
    // 17 is the length of "Reading: 3.50 g\r\n", the reading already taken above. Without it the
    // count would fall short of the logged total.
    const std::string stream = stream_until_stopped(port, *simulator, "stream stopped after ", 17);
    std::string readings;
    while (readings.size() < stream.size() + 17) readings += "Reading: 3.50 g\r\n";
    // The stream may stop in the middle of a reading, so it is compared with a repeated text cut
    // to its length and not reading by reading.
    EXPECT_EQ(stream, readings.substr(17, stream.size())) << "the readings that followed the first, back to back";
}

// A reply of 96 bytes takes 100 ms on a 9600-baud line. Read as the
// library reads, it is never all there at once: right after the first byte
// only some are, and the count waiting grows many times before the end.
TEST_F(ScaleSimulator, RepliesComeAtTheLinesPace) {
    const std::string reply = std::string(94, 'x') + "\r\n";
    // The option carries its line end as escapes, which the simulator turns into two bytes: 94 + 2
    // makes the 96 expected.
    start({"--reply", "A=" + std::string(94, 'x') + "\\r\\n"});
    ASSERT_EQ(port.write("A", 1), 1);
    ASSERT_EQ(port.wait_for_input(serial_test::patience_ms), serial::input_state::ready);
    const int first = port.waiting_input();
    EXPECT_LT(first, 48) << "half the reply was there with its first byte";
    int growths = 0;
    int last = first;
    const auto deadline = serial_test::test_clock::now() + std::chrono::milliseconds(serial_test::patience_ms);
    // The loop only looks at the count and reads nothing, so the count can climb to 96. The
    // deadline ends it if the reply stays short.
    while (last < static_cast<int>(reply.size()) && serial_test::test_clock::now() < deadline) {
        const int waiting = port.waiting_input();
        if (waiting > last) ++growths;
        last = waiting;
        // A byte takes about 1 ms on the line, so looking every 0.2 ms sees the reply grow in
        // small steps.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(growths, 10) << "the reply came in a few pieces";
    EXPECT_EQ(read_until(port, "\n"), reply);

    // Taken before the wait for the delivered line, which may therefore be missing here; this copy
    // serves for the rx line only, and the log is read again below.
    const auto lines = read_log(simulator->log_path());
    const int delivered = wait_for_log(simulator->log_path(), "delivered 96 bytes");
    ASSERT_GE(delivered, 0);
    const auto rx = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("rx 0x41"); });
    ASSERT_NE(rx, lines.end());
    // 99 and not 100 leaves one millisecond for times logged in whole milliseconds.
    EXPECT_GE(read_log(simulator->log_path())[static_cast<size_t>(delivered)].time_ms - rx->time_ms, 99)
        << "96 bytes at 9600 baud take 100 ms";
}

// A USB adapter's bursts: every 50 ms, what came through the line meanwhile
// (48 bytes of a stream), never a byte or two at a time.
TEST_F(ScaleSimulator, BurstPaceHandsOverWhatAccumulated) {
    start({"--mode", "stream", "--pace", "burst:50"});
    int last = port.waiting_input();
    std::vector<int> growths;
    const auto deadline = serial_test::test_clock::now() + std::chrono::milliseconds(serial_test::patience_ms);
    // Six growths at one per 50 ms take about 300 ms. The first is dropped below, which leaves
    // five full ones to check.
    while (growths.size() < 6 && serial_test::test_clock::now() < deadline) {
        const int waiting = port.waiting_input();
        if (waiting > last) growths.push_back(waiting - last);
        last = waiting;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(growths.size(), 6u);
    // The first may be part of a burst: the stream started between two ticks.
    for (size_t i = 1; i < growths.size(); ++i) EXPECT_GE(growths[i], 10) << "growth " << i;
}

TEST_F(ScaleSimulator, VanishAfterNAnswersOnceTheLastIsRead) {
    start({"--mode", "vanish:2"});
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    EXPECT_EQ(ask("B"), "B:250.00 g\r\n");
    EXPECT_EQ(port.wait_for_input(serial_test::patience_ms), serial::input_state::gone);
    // The status is an optional, so a simulator that has not ended by the deadline fails this
    // comparison too.
    EXPECT_EQ(simulator->wait_exit(serial_test::patience_ms), 0);
    const auto lines = read_log(simulator->log_path());
    ASSERT_FALSE(lines.empty());
    // The process has ended, so nothing can be logged after this line.
    EXPECT_EQ(lines.back().text, "vanish");
}

TEST_F(ScaleSimulator, VanishOnCommandEndsAtOnceAndRemovesTheLink) {
    // A local of the test, so it is destroyed before the fixture's simulator. Its destructor
    // therefore has to remove the link itself if the test fails early.
    const scratch_directory scratch;
    const std::string link = scratch.link();
    start({"--link", link});
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    // Not control(), which would wait for an acknowledgement from a process that is about to end.
    simulator->send_line("vanish");
    EXPECT_EQ(port.wait_for_input(serial_test::patience_ms), serial::input_state::gone);
    EXPECT_EQ(simulator->wait_exit(serial_test::patience_ms), 0);
    struct stat info {};
    // lstat looks at the link itself. stat would follow it and also fail on a link left dangling,
    // hiding the very thing tested.
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link outlived the simulator";
}

TEST_F(ScaleSimulator, ControlChangesMassesRepliesAndModes) {
    start({});
    ASSERT_TRUE(simulator->control("mass B 1.5"));
    EXPECT_EQ(ask("B"), "B:1.50 g\r\n");
    ASSERT_TRUE(simulator->control("reply A A = 3.25 g\\r\\n"));
    EXPECT_EQ(ask("A"), "A = 3.25 g\r\n");
    // Without a text the override is dropped, and A goes back to its mass.
    ASSERT_TRUE(simulator->control("reply A"));
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    ASSERT_TRUE(simulator->control("mode single-digit"));
    EXPECT_EQ(ask("C"), "7\r\n");
    ASSERT_TRUE(simulator->control("mode normal"));
    EXPECT_EQ(ask("C"), "C:0.50 g\r\n");
    ASSERT_TRUE(simulator->control("send 9.5\\r\\n"));
    EXPECT_EQ(read_until(port, "\n"), "9.5\r\n");
    ASSERT_TRUE(simulator->control("pace flood"));
    ASSERT_TRUE(simulator->control("mode all-channels"));
    EXPECT_EQ(serial_test::read_count(port, 0), "");
    ASSERT_EQ(port.write("A", 1), 1);
    // B still has the 1.50 set at the start of the test: changing replies, modes and pace leaves
    // the masses alone. Reading up to C's line takes all three lines.
    EXPECT_EQ(read_until(port, "C:0.50 g\r\n"), "A:12.35 g\r\nB:1.50 g\r\nC:0.50 g\r\n");
    ASSERT_TRUE(simulator->control("pace burst:20"));
    ASSERT_TRUE(simulator->control("pace line"));
}

TEST_F(ScaleSimulator, BadControlLinesAreRefusedAndChangeNothing) {
    start({});
    // Covers unknown channels and commands, missing or malformed values, broken escapes and a
    // trailing word.
    for (const char* line : {"mass D 1", "mass A", "mass A heavy", "mode fast", "mode late:soon", "reply Q x",
                             "reply A \\q", "send \\x4", "frobnicate", "quit now", "pace fast", "pace burst:0"}) {
        SCOPED_TRACE(line);
        // control() is also false when no acknowledgement comes, but only after patience_ms; a
        // refusal that is logged returns quickly.
        EXPECT_FALSE(simulator->control(line));
    }
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
}

TEST_F(ScaleSimulator, LinkPointsToTheTerminalUntilQuit) {
    const scratch_directory scratch;
    const std::string link = scratch.link();
    // Not start(), which would open the port by the pty's own path; here it is opened through the
    // link.
    simulator = std::make_unique<simulator_process>(std::vector<std::string>{"--link", link});
    ASSERT_FALSE(simulator->path().empty());
    char target[256] = {};
    // readlink adds no terminator. The zeroed array and the one byte held back supply it.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), simulator->path());

    ASSERT_EQ(port.open(link.c_str(), serial::line_settings::working), serial::open_failure::none);
    EXPECT_EQ(ask("B"), "B:250.00 g\r\n");
    simulator->send_line("quit");
    EXPECT_EQ(simulator->wait_exit(serial_test::patience_ms), 0);
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0);
}

TEST_F(ScaleSimulator, KeepsAnsweringWhenTheLibraryClosesAndReopens) {
    start({});
    EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
    port.close();
    // The terminal has no user for a moment between these calls, and its line settings change from
    // probe to working; the simulator must go on serving it through both.
    ASSERT_EQ(port.open(simulator->path().c_str(), serial::line_settings::probe), serial::open_failure::none);
    port.close();
    ASSERT_EQ(port.open(simulator->path().c_str(), serial::line_settings::working), serial::open_failure::none);
    EXPECT_EQ(ask("B"), "B:250.00 g\r\n");
}

TEST_F(ScaleSimulator, RunsWithoutControlChannelAndEndsOnSignals) {
    const struct {
        int signal;
        const char* logged;
        bool control;
    } cases[] = {
        {SIGTERM, "signal TERM", false},
        {SIGINT, "signal INT", false},
        {SIGTERM, "signal TERM", true},  // control channel at end of file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        start({}, c.control);
        // End of file on the control channel must not end the simulator: it still has to answer A
        // and then stop on the signal.
        if (c.control) simulator->close_control();
        EXPECT_EQ(ask("A"), "A:12.35 g\r\n");
        kill(simulator->pid(), c.signal);
        // 0 shows that the signal was handled and the exit was normal. A process killed by
        // SIGTERM, 15, would give 128 + 15 = 143.
        EXPECT_EQ(simulator->wait_exit(serial_test::patience_ms), 0);
        const auto lines = read_log(simulator->log_path());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, c.logged);
        port.close();
    }
}

TEST_F(ScaleSimulator, DeviceOptionServesAGivenTerminal) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string slave_path = ttyname(slave);
    simulator = std::make_unique<simulator_process>(std::vector<std::string>{"--device", slave_path});
    EXPECT_EQ(simulator->path(), slave_path);

    // Here the test stands where the library would: on the master.
    termios mode{};
    tcgetattr(master, &mode);
    // Without raw mode the terminal would echo the C back ahead of the reply, hold it until a
    // newline came, and translate line ends.
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);
    ASSERT_EQ(::write(master, "C", 1), 1);
    std::string reply;
    // The reply may arrive in pieces, so reads are joined until the newline.
    while (!reply.ends_with("\n")) {
        pollfd input{master, POLLIN, 0};
        ASSERT_GT(poll(&input, 1, serial_test::patience_ms), 0);
        char buffer[64];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        reply.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(reply, "C:0.50 g\r\n");
    // The simulator is ended while the terminal pair is still open; only then are both ends
    // closed.
    simulator.reset();
    ::close(master);
    ::close(slave);
}

TEST(ScaleSimulatorOptions, HelpAndBadOptions) {
    int status = -1;
    const std::string help = simulator_process::run_to_end({"--help"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(help.starts_with("usage: scale_simulator")) << help;
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--mode", "fast"},
                                                                       {"--mode", "late:"},
                                                                       {"--mass", "D=1"},
                                                                       {"--mass", "A=x"},
                                                                       {"--reply", "A=\\z"},
                                                                       {"--frobnicate", "1"},
                                                                       {"--mass"},
                                                                       {"--pace", "fast"},
                                                                       {"--pace", "burst:0"},
                                                                       {"--mode", "stream:x"}}) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        // run_to_end sets the status to -1 before it starts, so the 2 of an earlier case cannot
        // pass for this one. An empty text means that nothing was written on standard output.
        EXPECT_TRUE(simulator_process::run_to_end(arguments, status).empty());
        EXPECT_EQ(status, 2);
    }
}

}  // namespace
