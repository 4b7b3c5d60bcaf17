// What the simulated scale does, driven directly: no terminal, no process,
// and a clock that is just the number given to each step.
#include "scale_behaviour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace scale_sim;

// The texts of the log lines the scale has not handed over yet, taken out.
std::vector<std::string> take_log(scale& s) {
    std::vector<std::string> texts;
    for (const log_entry& entry : s.log) texts.push_back(entry.text);
    s.log.clear();
    return texts;
}

// Builds a scale with its default masses, the given pace, and the mode set at time 0, so a
// streaming mode counts its readings from 0. A mistyped mode or pace makes value() throw and the
// test fail, instead of leaving the scale in its default state.
scale in_mode(const char* mode, const char* pace = "line") {
    scale s;
    s.line.pace = line_pace::parse_pace(pace).value();
    set_mode(s, parse_mode(mode).value(), 0);
    return s;
}

// Functions taking a time in nanoseconds get `n * ms`, and those taking milliseconds get the plain
// number. Mixing the two would be off by a factor of a million.
constexpr long long ms = 1'000'000;  // in nanoseconds

// What the terminal takes at `now_ns`: every byte that has arrived by then.
std::string take_arrived(scale& s, long long now_ns) {
    // Output has to be moved onto the line before anything can arrive: the line's clock for those
    // bytes starts with this call, not with the command that caused them.
    feed_line(s, now_ns);
    // Copied before bytes_taken, which removes these bytes from the front of the line.
    const std::string bytes = s.line.bytes.substr(0, arrived(s, now_ns));
    // The log works in whole milliseconds, so the division drops the fraction: bytes taken at 21.5
    // ms are logged at 21.
    bytes_taken(s, bytes.size(), now_ns / ms);
    return bytes;
}

// ---- texts ----------------------------------------------------------------

TEST(ScaleTexts, Unescape) {
    // An empty optional stands for a refused text, which differs from the empty string that ""
    // gives. The row with a NUL passes an explicit length of 4, since a plain literal would end at
    // the NUL.
    const struct {
        const char* text;
        const char* meaning;
        std::optional<std::string> bytes;
    } cases[] = {
        {"A:1.5 g", "plain text", "A:1.5 g"},
        {"", "nothing", ""},
        {"\\r\\n\\t\\\\", "the named escapes", "\r\n\t\\"},
        {"\\x80\\xff\\x00z", "two hex digits, either case, NUL too", std::string("\x80\xFF\0z", 4)},
        {"\\x4", "one hex digit", std::nullopt},
        {"\\xg0", "not hex", std::nullopt},
        {"\\q", "unknown escape", std::nullopt},
        {"abc\\", "backslash at the end", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unescape(c.text), c.bytes) << c.meaning;
    }
}

TEST(ScaleTexts, QuotedShowsEveryByte) {
    const struct {
        // A std::string, not a char pointer, so that the row holding a NUL keeps all its 5 bytes.
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"A:12.35 g\r\n", "\"A:12.35 g\\r\\n\""},
        {"\t\\\"", "\"\\t\\\\\\\"\""},
        {std::string("\x80\xE9\x7F\x1F\0", 5), "\"\\x80\\xE9\\x7F\\x1F\\x00\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        // The namespace is spelled out because a std::string argument also makes the compiler look
        // in std, where std::quoted could compete for the call.
        EXPECT_EQ(scale_sim::quoted(c.bytes), c.expected);
    }
}

TEST(ScaleTexts, NumbersCountsAndChannels) {
    // Exact comparison of doubles is fine here: the literal and the parsed text should both give
    // the double nearest to the same decimal.
    EXPECT_EQ(parse_number("12.35"), 12.35);
    EXPECT_EQ(parse_number("-1.5"), -1.5);
    EXPECT_EQ(parse_number("1000"), 1000.0);
    // The whole text must be a number that fits. "1.5g" starts well but has a letter left over,
    // "1,5" has the wrong decimal mark, and 1e999 is beyond the range of a double.
    for (const char* bad : {"", "heavy", "1,5", "1.5g", "1e999"}) {
        EXPECT_EQ(parse_number(bad), std::nullopt) << bad;
    }

    EXPECT_EQ(parse_count("0"), 0);
    EXPECT_EQ(parse_count("250"), 250);
    EXPECT_EQ(parse_count("999999999"), 999999999);
    // Nine digits is the longest count accepted, so 999999999 passes and 1000000000 does not. A
    // sign is refused even when it is a plus.
    for (const char* bad : {"", "1000000000", "-1", "+1", "1.5", "soon"}) {
        EXPECT_EQ(parse_count(bad), std::nullopt) << bad;
    }

    EXPECT_EQ(channel_index("A"), 0);
    EXPECT_EQ(channel_index("B"), 1);
    EXPECT_EQ(channel_index("C"), 2);
    // Only a single capital A, B or C is a channel. Callers get -1 for anything else and must
    // check it before using the result as an array index.
    for (const char* bad : {"", "D", "a", "AB"}) {
        EXPECT_EQ(channel_index(bad), -1) << bad;
    }
}

TEST(ScaleTexts, LogLineIsTimeThenText) {
    EXPECT_EQ(log_line_text({0, "start /dev/pts/3"}), "0 ms start /dev/pts/3\n");
    EXPECT_EQ(log_line_text({12345, "vanish"}), "12345 ms vanish\n");
}

// ---- modes ----------------------------------------------------------------

TEST(ScaleModes, Parse) {
    const struct {
        // The text after the colons fills different fields depending on the mode: "late:250" sets
        // delay_ms, "vanish:3" sets answers_left, and "pause:290:4:45" sets delay_ms 290, split 4
        // and pause_ms 45. A split of -1 means none was given, which "tail:100:0" must not be
        // confused with: there the split really is 0.
        const char* text;
        mode_kind kind;
        // Only pause_ms has a default, so the rows may leave it out; the other three must be
        // written in each row.
        long delay_ms, split, answers_left, pause_ms = 0;
    } good[] = {
        {"normal", mode_kind::normal, 0, -1, 0},
        {"silent", mode_kind::silent, 0, -1, 0},
        {"single-digit", mode_kind::single_digit, 0, -1, 0},
        {"noise", mode_kind::noise, 0, -1, 0},
        {"endless", mode_kind::endless, 0, -1, 0},
        {"late:250", mode_kind::late, 250, -1, 0},
        {"late:0", mode_kind::late, 0, -1, 0},
        {"tail:200", mode_kind::tail, 200, -1, 0},
        {"tail:100:2", mode_kind::tail, 100, 2, 0},
        {"tail:100:0", mode_kind::tail, 100, 0, 0},
        {"vanish", mode_kind::vanish, 0, -1, 0},
        {"vanish:3", mode_kind::vanish, 0, -1, 3},
        {"stream", mode_kind::stream, 0, -1, 0},
        {"stream:100", mode_kind::stream, 100, -1, 0},
        {"all-channels", mode_kind::all_channels, 0, -1, 0},
        {"two-numbers", mode_kind::two_numbers, 0, -1, 0},
        {"pause:290:4:45", mode_kind::pause, 290, 4, 0, 45},
        {"pause:0:0:0", mode_kind::pause, 0, 0, 0, 0},
        {"other-channel", mode_kind::other_channel, 0, -1, 0},
        {"stream-channels", mode_kind::stream_channels, 0, -1, 0},
        {"stream-channels:400", mode_kind::stream_channels, 400, -1, 0},
        {"noise-in-number", mode_kind::noise_in_number, 0, -1, 0},
        {"no-digit", mode_kind::no_digit, 0, -1, 0},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const auto mode = parse_mode(c.text);
        // Stops the test before the optional is dereferenced below; the trace then names the text
        // that did not parse.
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->kind, c.kind);
        EXPECT_EQ(mode->delay_ms, c.delay_ms);
        EXPECT_EQ(mode->split, c.split);
        EXPECT_EQ(mode->answers_left, c.answers_left);
        EXPECT_EQ(mode->pause_ms, c.pause_ms);
    }
    // A colon promises a number, so "late:" and "tail:1:" are refused and not read as the default.
    // Modes without parameters refuse any, "late" and "pause" refuse to go without theirs, and
    // names are matched with their case.
    for (const char* bad : {"",
                            "fast",
                            "Normal",
                            "normal:1",
                            "silent:",
                            "late",
                            "late:",
                            "late:soon",
                            "late:-5",
                            "tail:",
                            "tail:1:",
                            "tail:1:x",
                            "vanish:",
                            "vanish:x",
                            "stream:",
                            "stream:x",
                            "all-channels:1",
                            "two-numbers:2",
                            "Stream",
                            "pause",
                            "pause:1",
                            "pause:1:2",
                            "pause:1:2:",
                            "pause:1:2:3:4",
                            "pause::2:3",
                            "pause:1:x:3",
                            "other-channel:1",
                            "stream-channels:",
                            "stream-channels:x",
                            "noise-in-number:1",
                            "no-digit:1"}) {
        EXPECT_EQ(parse_mode(bad), std::nullopt) << bad;
    }
}

// ---- replies --------------------------------------------------------------

TEST(ScaleReplies, EachModeAnswersACommandByteWithItsBytesAndOneLogLine) {
    // Each row feeds one byte to a fresh scale at 1000 ms. For delayed modes the output holds only
    // what leaves at once: "tail:200" has no split, so 5 of the 11 bytes go first, "tail:100:2"
    // sends 2, and a split of 99 is cut to the reply's length, leaving an empty tail.
    // "two-numbers" prints 12.35 with one decimal as 12.3, because the nearest double lies just
    // below 12.35.
    const struct {
        const char* mode;
        unsigned char byte;
        // Some expected strings are written as two adjacent literals because a hex escape swallows
        // every hex digit after it: "\xE9" followed directly by an A would be read as one longer
        // escape.
        std::string output;
        std::string logged;
    } cases[] = {
        {"normal", 'A', "A:12.35 g\r\n", "rx 0x41 \"A\" #1 reply \"A:12.35 g\\r\\n\""},
        {"normal", 'B', "B:250.00 g\r\n", "rx 0x42 \"B\" #1 reply \"B:250.00 g\\r\\n\""},
        {"normal", 'C', "C:0.50 g\r\n", "rx 0x43 \"C\" #1 reply \"C:0.50 g\\r\\n\""},
        {"single-digit", 'B', "7\r\n", "rx 0x42 \"B\" #1 reply \"7\\r\\n\""},
        {"noise", 'A',
         "\x80\xE9"
         "A: 12.35 g\xFF\r\n",
         "rx 0x41 \"A\" #1 reply \"\\x80\\xE9A: 12.35 g\\xFF\\r\\n\""},
        {"silent", 'A', "", "rx 0x41 \"A\" #1 silent"},
        {"late:250", 'C', "", "rx 0x43 \"C\" #1 late 250 ms \"C:0.50 g\\r\\n\""},
        {"tail:200", 'A', "A:12.", "rx 0x41 \"A\" #1 tail \"A:12.\" then 200 ms \"35 g\\r\\n\""},
        {"tail:100:2", 'A', "A:", "rx 0x41 \"A\" #1 tail \"A:\" then 100 ms \"12.35 g\\r\\n\""},
        {"tail:100:0", 'A', "", "rx 0x41 \"A\" #1 tail \"\" then 100 ms \"A:12.35 g\\r\\n\""},
        {"tail:100:99", 'A', "A:12.35 g\r\n", "rx 0x41 \"A\" #1 tail \"A:12.35 g\\r\\n\" then 100 ms \"\""},
        {"vanish:2", 'A', "A:12.35 g\r\n", "rx 0x41 \"A\" #1 reply \"A:12.35 g\\r\\n\""},
        {"vanish:1", 'A', "A:12.35 g\r\n", "rx 0x41 \"A\" #1 reply \"A:12.35 g\\r\\n\" then vanish"},
        {"endless", 'A', "", "rx 0x41 \"A\" #1 endless"},
        {"stream", 'B', "", "rx 0x42 \"B\" #1 streaming"},
        {"all-channels", 'B', "A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n",
         "rx 0x42 \"B\" #1 reply \"A:12.35 g\\r\\nB:250.00 g\\r\\nC:0.50 g\\r\\n\""},
        {"two-numbers", 'A', "one reading: 12.3 | average: 12.35\r\n",
         "rx 0x41 \"A\" #1 reply \"one reading: 12.3 | average: 12.35\\r\\n\""},
        {"two-numbers", 'C', "one reading: 0.5 | average: 0.50\r\n",
         "rx 0x43 \"C\" #1 reply \"one reading: 0.5 | average: 0.50\\r\\n\""},
        {"other-channel", 'A', "B:250.00 g\r\n", "rx 0x41 \"A\" #1 reply \"B:250.00 g\\r\\n\""},
        {"other-channel", 'C', "A:12.35 g\r\n", "rx 0x43 \"C\" #1 reply \"A:12.35 g\\r\\n\""},
        {"noise-in-number", 'A',
         "A:12\xAE"
         "35 g\r\n",
         "rx 0x41 \"A\" #1 reply \"A:12\\xAE35 g\\r\\n\""},
        {"no-digit", 'B', "B:--.-- g\r\n", "rx 0x42 \"B\" #1 reply \"B:--.-- g\\r\\n\""},
        {"pause:290:4:45", 'A', "", "rx 0x41 \"A\" #1 pause 290 ms \"A:12\" then 45 ms \".35 g\\r\\n\""},
        {"stream-channels", 'B', "", "rx 0x42 \"B\" #1 streaming"},
        {"all-channels", 'x', "", "rx 0x78 \"x\" ignored"},
        {"normal", 'x', "", "rx 0x78 \"x\" ignored"},
        {"normal", 'D', "", "rx 0x44 \"D\" ignored"},
        {"normal", 'a', "", "rx 0x61 \"a\" ignored"},
        {"normal", '\r', "", "rx 0x0D \"\\r\" ignored"},
        {"normal", 0xC1, "", "rx 0xC1 \"\\xC1\" ignored"},
    };
    for (const auto& c : cases) {
        // Names the mode and the byte in a failure, since all rows run through the same lines
        // below.
        SCOPED_TRACE(std::string(c.mode) + " " + static_cast<char>(c.byte));
        scale s = in_mode(c.mode);
        // The byte is handled completely within this call: what goes out at once is already in
        // output, and anything delayed is put on the schedule for release_due.
        receive_byte(s, c.byte, 1000);
        EXPECT_EQ(s.output, c.output);
        // Must hold before log[0] is read. It also checks that an ignored byte still leaves
        // exactly one line.
        ASSERT_EQ(s.log.size(), 1u);
        EXPECT_EQ(s.log[0].time_ms, 1000);
        EXPECT_EQ(s.log[0].text, c.logged);
    }
}

TEST(ScaleReplies, CommandsAreCountedAndOtherBytesAreNot) {
    scale s;
    // Five bytes come in but 'x' and the newline are ignored, so C is command number 3 and not
    // number 5. The replies line up in output in the order of their commands.
    for (const unsigned char byte : {'A', 'x', 'B', '\n', 'C'}) receive_byte(s, byte, 0);
    EXPECT_EQ(s.commands, 3);
    EXPECT_EQ(s.output, "A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n");
    EXPECT_EQ(take_log(s).back(), "rx 0x43 \"C\" #3 reply \"C:0.50 g\\r\\n\"");
}

TEST(ScaleReplies, MassesAndRawRepliesShapeTheAnswer) {
    scale s;
    // The masses cover a negative value, one that needs rounding (0.005 prints as 0.01) and one
    // with four digits before the point. Each is printed with two decimals.
    s.masses[0] = -1.5;
    s.masses[1] = 0.005;
    s.masses[2] = 1000;
    EXPECT_EQ(reply_for(s, 0), "A:-1.50 g\r\n");
    EXPECT_EQ(reply_for(s, 1), "B:0.01 g\r\n");
    EXPECT_EQ(reply_for(s, 2), "C:1000.00 g\r\n");

    // Has no channel letter, unit or line end, which shows that a raw reply is sent exactly as
    // given.
    s.raw_replies[1] = "12/5";
    EXPECT_EQ(reply_for(s, 1), "12/5");
    set_mode(s, *parse_mode("late:10"), 0);
    EXPECT_EQ(reply_for(s, 1), "12/5") << "a raw reply holds in every mode that answers with the mass";
    // These two modes have replies of their own.
    set_mode(s, *parse_mode("single-digit"), 0);
    EXPECT_EQ(reply_for(s, 1), "7\r\n");
    set_mode(s, *parse_mode("noise"), 0);
    // The raw reply set above for B is passed over here: the noise mode builds its text from the
    // mass, 0.005, again rounded to 0.01.
    EXPECT_EQ(reply_for(s, 1),
              "\x80\xE9"
              "B: 0.01 g\xFF\r\n");
    // All channels at once: each as it would answer alone, raw replies too.
    set_mode(s, *parse_mode("all-channels"), 0);
    // B's raw reply has no line end, so C's line follows straight after "12/5". The channel asked
    // for, 2, makes no difference to the result.
    EXPECT_EQ(reply_for(s, 2), "A:-1.50 g\r\n12/5C:1000.00 g\r\n");
    set_mode(s, *parse_mode("two-numbers"), 0);
    EXPECT_EQ(reply_for(s, 0), "one reading: -1.5 | average: -1.50\r\n");
    // Does not depend on the current mode, which is still two-numbers here: it prints channel A's
    // mass.
    EXPECT_EQ(streamed_reading(s), "Reading: -1.50 g\r\n") << "a streaming board prints channel A";
}

// ---- time -----------------------------------------------------------------

TEST(ScaleTime, LateReplyIsDueItsDelayAfterTheByte) {
    scale s = in_mode("late:250");
    // The caller waits for at most the returned time. -1 means there is no deadline, and 0 means
    // something should be done now.
    EXPECT_EQ(wait_ns(s, 1000 * ms), -1) << "nothing to do: wait for the line";
    receive_byte(s, 'A', 1000);
    take_log(s);
    // The reply is only scheduled so far, so there is nothing on the line that could arrive.
    EXPECT_EQ(arrived(s, 1000 * ms), 0u);
    EXPECT_EQ(wait_ns(s, 1000 * ms), 250 * ms);
    EXPECT_EQ(wait_ns(s, 1100 * ms), 150 * ms);
    EXPECT_EQ(wait_ns(s, 1400 * ms), 0) << "overdue: no wait";

    // One millisecond short of 1000 + 250, so nothing may move and nothing may be logged. The next
    // call, at exactly 1250, must release: the due time itself counts as due.
    release_due(s, 1249);
    EXPECT_EQ(s.output, "");
    EXPECT_TRUE(s.log.empty());
    release_due(s, 1250);
    EXPECT_EQ(s.output, "A:12.35 g\r\n");
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].time_ms, 1250);
    EXPECT_EQ(s.log[0].text, "tx \"A:12.35 g\\r\\n\"");
    feed_line(s, 1250 * ms);
    // Once the reply is on the line, the wait is no longer about the schedule but about when the
    // next byte comes through.
    EXPECT_EQ(wait_ns(s, 1250 * ms), line_pace::run_time_ns(1)) << "then the first byte's time on the line";
}

TEST(ScaleTime, TailGoesOutAfterItsDelayAndBytesLeaveInTheOrderTheyAreDue) {
    // "A:" leaves at once and the other 9 bytes are scheduled for 100 + 200 = 300 ms.
    scale s = in_mode("tail:200:2");
    receive_byte(s, 'A', 100);
    set_mode(s, *parse_mode("late:50"), 150);
    receive_byte(s, 'C', 150);  // due at 200, before the tail due at 300
    EXPECT_EQ(s.output, "A:");
    // The wait is for the earliest due time, 200 ms, not for the one scheduled first.
    EXPECT_EQ(wait_ns(s, 150 * ms), 50 * ms);
    take_log(s);

    // Called long after both are due, as after a late wake-up. One call must release both, sorted
    // by due time and with a log line for each.
    release_due(s, 1000);
    EXPECT_EQ(s.output, "A:C:0.50 g\r\n12.35 g\r\n");
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"tx \"C:0.50 g\\r\\n\"", "tx \"12.35 g\\r\\n\""}));
}

// "A:12", a silence, then the rest: the silence counts from the moment the
// first bytes are through the line (4 bytes: 4.17 ms, rounded up to 5).
TEST(ScaleTime, APauseSplitsTheReplyBySilence) {
    scale s = in_mode("pause:290:4:45");
    receive_byte(s, 'A', 1000);
    take_log(s);
    // Only the first part has a due time to wait for; the second part's time depends on when the
    // first one is sent.
    EXPECT_EQ(wait_ns(s, 1000 * ms), 290 * ms);
    release_due(s, 1290);
    EXPECT_EQ(s.output, "A:12");
    feed_line(s, 1290 * ms);
    EXPECT_EQ(arrived(s, 1295 * ms), 4u) << "\"A:12\" is through 4.17 ms later";
    // Taking the bytes empties the line. Otherwise the wait below would still be about bytes on
    // their way and not about the silence.
    bytes_taken(s, 4, 1295);
    EXPECT_EQ(wait_ns(s, 1295 * ms), 45 * ms) << "then silence, up to 1290 + 5 + 45 ms";
    release_due(s, 1339);
    // Still scheduled at 1339 and nothing in output: 1290 + 5 + 45 = 1340 is the first millisecond
    // at which the rest may go.
    EXPECT_TRUE(s.scheduled.size() == 1 && s.output.empty());
    release_due(s, 1340);
    EXPECT_EQ(s.output, ".35 g\r\n");
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"tx \"A:12\"", "delivered 4 bytes", "tx \".35 g\\r\\n\""}));
}

TEST(ScaleTime, ChangingTheModeKeepsWhatIsAlreadyScheduled) {
    scale s = in_mode("late:100");
    receive_byte(s, 'B', 0);
    // A default mode_setting is the normal mode. B's reply, due at 100 ms, stays scheduled
    // although the mode that delayed it is gone.
    set_mode(s, mode_setting{}, 10);
    receive_byte(s, 'A', 20);
    EXPECT_EQ(s.output, "A:12.35 g\r\n");
    // A was answered at once at 20 ms, so the older command's reply comes second.
    release_due(s, 100);
    EXPECT_EQ(s.output, "A:12.35 g\r\nB:250.00 g\r\n");
}

// ---- the line's pace --------------------------------------------------------

TEST(ScalePace, ARepliesBytesArriveOneAtATimeAndTheLogSaysWhenTheLastWent) {
    scale s;  // the line's pace by default
    receive_byte(s, 'A', 10);
    take_log(s);
    // This first call puts the reply on the line at 10 ms, and no byte can have come through at
    // that same moment.
    EXPECT_EQ(take_arrived(s, 10 * ms), "");
    EXPECT_EQ(wait_ns(s, 10 * ms), line_pace::run_time_ns(1));
    std::string received;
    // Steps of 0.1 ms are much shorter than one byte's time of about 1.04 ms, so no step may see
    // two bytes. The 100 ms limit ends the loop if bytes stop coming.
    for (long long at = 10 * ms; received.size() < 11 && at < 100 * ms; at += 100'000) {
        const std::string now = take_arrived(s, at);
        EXPECT_LE(now.size(), 1u) << "at " << at << " ns: two bytes within 0.1 ms";
        received += now;
    }
    EXPECT_EQ(received, "A:12.35 g\r\n");
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].text, "delivered 11 bytes");
    // The last byte is through at 10 + 11.46 = 21.46 ms and is picked up by the step at 21.5 ms,
    // logged as 21. One line covers the whole reply, however many pieces it was taken in.
    EXPECT_EQ(s.log[0].time_ms, 21) << "11.46 ms after the command";
    EXPECT_EQ(wait_ns(s, 30 * ms), -1);
}

TEST(ScalePace, EachPaceHandsTheReplyOverAtItsTimes) {
    // A byte takes about 1.04 ms, so a plain line has passed 5 bytes after 6 ms. In a burst, bytes
    // come through at the same rate but are handed over only at ticks, which fall on multiples of
    // the interval on the clock itself, not counted from the reply. For "burst:5", the tick at
    // 1005 finds 4 bytes through and the one at 1010 finds 9. A flood has no delay at all.
    const struct {
        const char* pace;
        long long at_ms;
        size_t arrived;
    } cases[] = {
        {"line", 1000, 0},    {"line", 1001, 0},    {"line", 1002, 1},    {"line", 1006, 5},     {"line", 1012, 11},
        {"burst", 1007, 0},   {"burst", 1008, 7},   {"burst", 1023, 7},   {"burst", 1024, 11},  // ticks at 1008, 1024
        {"burst:5", 1004, 0}, {"burst:5", 1005, 4}, {"burst:5", 1010, 9}, {"burst:5", 1015, 11}, {"flood", 1000, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pace) + " at " + std::to_string(c.at_ms) + " ms");
        scale s = in_mode("normal", c.pace);
        receive_byte(s, 'A', 1000);
        feed_line(s, 1000 * ms);
        // arrived only counts and takes nothing, so it can be asked about a later time without
        // stepping through the time between.
        EXPECT_EQ(arrived(s, c.at_ms * ms), c.arrived);
    }
}

TEST(ScalePace, ALateReplyNearTheEndOfTheWaitIsStillInFlightWhenItEnds) {
    // The library waits 300 ms after the command; the scale starts at 295.
    scale s = in_mode("late:295");
    receive_byte(s, 'A', 0);
    release_due(s, 295);
    feed_line(s, 295 * ms);
    // 5 ms at about 1.04 ms a byte is 4 whole bytes, and 11 ms is 10. The eleventh comes through
    // 11.46 ms after the start, at 306.46, so it shows at 307.
    EXPECT_EQ(arrived(s, 300 * ms), 4u) << "\"A:12\" by the end of the wait";
    EXPECT_EQ(arrived(s, 306 * ms), 10u);
    EXPECT_EQ(arrived(s, 307 * ms), 11u);
}

TEST(ScalePace, PaceIsAControlCommand) {
    scale s;
    EXPECT_EQ(control(s, "pace burst:20", 5), control_outcome::carry_on);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"control pace burst:20: ok"});
    EXPECT_EQ(line_pace::pace_text(s.line.pace), "burst:20");
    EXPECT_EQ(control(s, "pace fast", 6), control_outcome::carry_on);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"control pace fast: error: unknown pace"});
    EXPECT_EQ(line_pace::pace_text(s.line.pace), "burst:20") << "a refused pace changes nothing";
    // Takes effect for the next reply: all 10 bytes are there in the same millisecond as the
    // command.
    control(s, "pace flood", 7);
    receive_byte(s, 'C', 8);
    EXPECT_EQ(take_arrived(s, 8 * ms), "C:0.50 g\r\n");
}

TEST(ScalePace, BytesTheOtherSideCannotTakeAreLostOnAPacedLineAndKeptByAFlood) {
    scale s;
    receive_byte(s, 'A', 0);
    feed_line(s, 0);
    take_log(s);
    // Stands for a write that found no room. Time on a paced line goes on regardless, so the bytes
    // that are through by now are dropped from the front.
    bytes_refused(s, 5 * ms, 5);
    EXPECT_EQ(s.line.bytes, ".35 g\r\n") << "the 4 bytes through by 5 ms are lost";
    EXPECT_EQ(take_log(s), std::vector<std::string>{"the other side's queue is full: bytes are lost until it reads"});
    // By 7 ms 6 bytes are through in total, so this call drops 2 more, the "." and the "3". The
    // notice is logged at the first loss only, not at each refused write.
    bytes_refused(s, 7 * ms, 7);
    EXPECT_TRUE(s.log.empty()) << "logged once";
    // The first successful read ends the loss. Its log gives the total, 4 + 2 = 6, before the
    // delivery of the 5 bytes that were left.
    EXPECT_EQ(take_arrived(s, 20 * ms), "5 g\r\n");
    EXPECT_EQ(take_log(s),
              (std::vector<std::string>{"6 bytes lost: the other side's queue was full", "delivered 5 bytes"}));

    scale flood = in_mode("normal", "flood");
    receive_byte(flood, 'A', 0);
    feed_line(flood, 0);
    // A flood has no times at which bytes must be through, so a refused write loses nothing and
    // the same bytes are offered again.
    bytes_refused(flood, 5 * ms, 5);
    EXPECT_EQ(flood.line.bytes, "A:12.35 g\r\n");
}

// ---- streams ----------------------------------------------------------------

TEST(ScaleStream, EndlessStreamsDigitsFromTheFirstCommandUntilTheModeChanges) {
    scale s = in_mode("endless");
    // Setting the mode alone does not start this stream; the first command does. The "stream"
    // modes differ, as they run from the moment the mode is set.
    feed_line(s, 0);
    EXPECT_TRUE(s.line.bytes.empty()) << "nothing before the first command";
    receive_byte(s, 'A', 0);
    receive_byte(s, 'B', 5);  // the stream goes on, it does not start again
    EXPECT_EQ(s.stream, stream_kind::digits);
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"rx 0x41 \"A\" #1 endless", "rx 0x42 \"B\" #2 endless"}));

    // At the line's pace, back to back, for as long as it runs.
    std::string received;
    // The first call, at 5 ms, starts the line's clock, so the last one, at 1005 ms, is exactly
    // one second later. A byte every 1.0417 ms makes 960.
    for (long long at = 5 * ms; at <= 1005 * ms; at += 5 * ms) received += take_arrived(s, at);
    EXPECT_EQ(received.size(), 960u) << "960 bytes in a second";
    EXPECT_TRUE(received.starts_with("12345678901234567890"));
    // The digits run 1 to 9 and then 0, over and over, with no line end to tell a reader that a
    // number is complete.
    EXPECT_EQ(received.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(s.line.bytes.size(), 40u) << "kept ahead of the line by about 20 ms, no more";
    EXPECT_TRUE(s.log.empty()) << "a stream's bytes are not logged as delivered";

    set_mode(s, mode_setting{}, 1006);
    EXPECT_EQ(s.stream, stream_kind::none);
    // Bytes made ahead but not yet through the line are thrown away, so the stopped stream cannot
    // run into the next reply. They are not in the count either: 960 is what was taken.
    EXPECT_TRUE(s.line.bytes.empty()) << "nothing of the stream follows the log line";
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].time_ms, 1006);
    EXPECT_EQ(s.log[0].text, "endless stopped after 960 bytes");
    receive_byte(s, 'C', 1010);
    feed_line(s, 1010 * ms);
    // 10 bytes need 10.42 ms, so 20 ms is enough. The reply starts cleanly, with no digit before
    // it.
    EXPECT_EQ(take_arrived(s, 1030 * ms), "C:0.50 g\r\n");
}

TEST(ScaleStream, AnEndlessFloodRefillsWhenTheTerminalTookEverything) {
    scale s = in_mode("endless", "flood");
    receive_byte(s, 'A', 0);
    feed_line(s, 0);
    const std::string first = s.line.bytes;
    // With no pace to follow, the stream is made in blocks: 640 bytes, and the next block only
    // once this one is gone.
    EXPECT_EQ(first.size(), 640u);
    feed_line(s, 0);
    EXPECT_EQ(s.line.bytes, first) << "no refill while bytes are waiting";
    // Taken in two steps, 100 and then the remaining 540, to show that partial reads add up.
    bytes_taken(s, 100, 0);
    bytes_taken(s, s.line.bytes.size(), 0);
    feed_line(s, 0);
    // 7 bytes of the second block, so stream_sent goes from 640 to 647: the count runs on across
    // refills.
    bytes_taken(s, 7, 0);
    EXPECT_EQ(s.stream_sent, 647);
    // No time is given because nothing here depends on the clock: the next step comes when the
    // other side takes more bytes.
    EXPECT_EQ(wait_ns(s, 0), -1) << "the terminal's room is what it waits for";
}

TEST(ScaleStream, StreamPrintsReadingsFromTheStartAndIgnoresCommands) {
    scale s;
    s.masses[0] = 3.5;
    // The stream runs from this moment, 100 ms, without any command. The A at 150 is counted and
    // logged but gets no reply.
    set_mode(s, *parse_mode("stream"), 100);
    receive_byte(s, 'A', 150);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"rx 0x41 \"A\" #1 streaming"});
    std::string received;
    // The range spans 500 ms on the line: 500 / 1.0417 = 480 bytes, which is 28 whole readings and
    // 4 bytes of the next.
    for (long long at = 100 * ms; at <= 600 * ms; at += 2 * ms) received += take_arrived(s, at);
    // "Reading: 3.50 g\r\n" is 17 bytes: back to back, 480 bytes in 500 ms.
    EXPECT_EQ(received.size(), 480u);
    std::string expected;
    while (expected.size() < received.size()) expected += "Reading: 3.50 g\r\n";
    // Cut to the received length because the last reading is still partly on the line.
    EXPECT_EQ(received, expected.substr(0, received.size()));

    set_mode(s, *parse_mode("normal"), 601);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"stream stopped after 480 bytes"});
    EXPECT_TRUE(s.line.bytes.empty());
}

TEST(ScaleStream, AStreamWithAnIntervalPrintsAReadingEveryInterval) {
    scale s;
    set_mode(s, *parse_mode("stream:100"), 0);
    std::vector<long long> line_ends_ms;
    std::string received;
    for (long long at = 0; at <= 450 * ms; at += ms) {
        received += take_arrived(s, at);
        // A reading of 12.35 is 18 bytes, so this notes the first millisecond at which the next
        // whole reading is in. The first one is through at 18.75 ms and is seen at 19.
        if (received.size() >= 18 * (line_ends_ms.size() + 1)) line_ends_ms.push_back(at / ms);
        // There is always a next byte or a next reading to wait for while the stream runs, so the
        // wait is never -1 and never longer than the interval.
        const long long wait = wait_ns(s, at);
        EXPECT_TRUE(wait >= 0 && wait <= 100 * ms) << wait << " ns at " << at << " ns";
    }
    EXPECT_EQ(received,
              "Reading: 12.35 g\r\nReading: 12.35 g\r\nReading: 12.35 g\r\nReading: 12.35 g\r\nReading: 12.35 g\r\n");
    // Each reading takes 18.75 ms on the line, from 0, 100, 200, 300, 400 ms.
    EXPECT_EQ(line_ends_ms, (std::vector<long long>{19, 119, 219, 319, 419}));
}

// A board printing every channel's line in turn, unasked: "A:…", "B:…",
// "C:…", one every 400 ms, each whole on a flood line.
TEST(ScaleStream, StreamChannelsPrintsEachChannelsLineInTurn) {
    // With a flood line each reading arrives whole in the millisecond it is printed, so the times
    // in the list below are the printing times themselves.
    scale s = in_mode("stream-channels:400", "flood");
    receive_byte(s, 'A', 10);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"rx 0x41 \"A\" #1 streaming"});
    std::vector<std::string> lines;
    for (long long at = 0; at <= 1300 * ms; at += ms) {
        const std::string now = take_arrived(s, at);
        // Most steps bring nothing; only those with bytes are kept, together with their time.
        if (!now.empty()) lines.push_back(std::to_string(at / ms) + " " + now);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"0 A:12.35 g\r\n", "400 B:250.00 g\r\n", "800 C:0.50 g\r\n",
                                               "1200 A:12.35 g\r\n"}));
    // Without an interval the lines follow each other at the line's pace. The three lines are 11 +
    // 12 + 10 = 33 bytes, and the "A:" of the second round is through after about 36.5 ms, within
    // the 40 stepped here.
    scale back_to_back = in_mode("stream-channels");
    std::string received;
    for (long long at = 0; at <= 40 * ms; at += ms) received += take_arrived(back_to_back, at);
    EXPECT_TRUE(received.starts_with("A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\nA:")) << received;
}

TEST(ScaleStream, TakenBytesOutsideAStreamAreNotCounted) {
    scale s;
    receive_byte(s, 'A', 0);
    feed_line(s, 0);
    bytes_taken(s, 4, 0);
    EXPECT_EQ(s.line.bytes, ".35 g\r\n");
    // Far more than the 7 bytes left. The count is limited to what is there and the line ends up
    // empty.
    bytes_taken(s, 1000, 0);
    EXPECT_EQ(s.line.bytes, "");
    EXPECT_EQ(s.stream_sent, 0);
    feed_line(s, 0);
    EXPECT_TRUE(s.line.bytes.empty());
}

// ---- vanishing ------------------------------------------------------------

TEST(ScaleVanish, PlainVanishGoesAtOnce) {
    scale s = in_mode("vanish");
    // No command is needed, and it goes even though the last argument says that not everything has
    // been read.
    EXPECT_TRUE(vanish_due(s, 7, false));
    EXPECT_EQ(take_log(s), std::vector<std::string>{"vanish"});
}

TEST(ScaleVanish, AfterNAnswersItWaitsForTheLastToBeRead) {
    scale s = in_mode("vanish:2");
    // No answer has been given yet, so there is nothing to wait for or to count down, even with
    // everything read.
    EXPECT_FALSE(vanish_due(s, 0, true));
    receive_byte(s, 'A', 10);
    receive_byte(s, 'B', 20);
    // The third command comes after the last allowed answer: it is counted and logged, but nothing
    // is added to the output.
    receive_byte(s, 'C', 30);
    EXPECT_EQ(s.output, "A:12.35 g\r\nB:250.00 g\r\n");
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"rx 0x41 \"A\" #1 reply \"A:12.35 g\\r\\n\"",
                                                     "rx 0x42 \"B\" #2 reply \"B:250.00 g\\r\\n\" then vanish",
                                                     "rx 0x43 \"C\" #3 vanish"}));
    // Nothing tells the scale when its answers have been read, so it wakes at this interval to
    // look again.
    EXPECT_EQ(wait_ns(s, 30 * ms), vanish_check_ms * ms);

    EXPECT_FALSE(awaiting_last_read(s)) << "the answers are not out yet";
    // Being told that all has been read does not count while the answers have not even left the
    // scale.
    EXPECT_FALSE(vanish_due(s, 40, true));
    take_arrived(s, 40 * ms);
    EXPECT_FALSE(awaiting_last_read(s)) << "the answers are still on the line";
    // 11 + 12 = 23 bytes, on the line since 40 ms, need about 24 ms, so all are through by 64.
    EXPECT_EQ(take_arrived(s, 70 * ms).size(), 23u);
    EXPECT_TRUE(awaiting_last_read(s));
    take_log(s);
    // The grace runs from this first check after the last byte was delivered, not from the
    // delivery at 70 ms. That is why the two calls below measure from 1000.
    EXPECT_FALSE(vanish_due(s, 1000, false));
    EXPECT_FALSE(vanish_due(s, 1000 + vanish_grace_ms - 1, false));
    EXPECT_TRUE(s.log.empty());
    EXPECT_TRUE(vanish_due(s, 1000 + vanish_grace_ms, false)) << "read or not, it goes after the grace";
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].time_ms, 1000 + vanish_grace_ms);
    EXPECT_EQ(s.log[0].text, "vanish");
}

TEST(ScaleVanish, GoesAsSoonAsTheLastAnswerIsRead) {
    scale s = in_mode("vanish:1", "flood");
    receive_byte(s, 'A', 10);
    take_arrived(s, 10 * ms);
    // This unread check starts the grace; the one at 25 ms ends it early because the answer has
    // been read.
    EXPECT_FALSE(vanish_due(s, 20, false));
    EXPECT_TRUE(vanish_due(s, 25, true));
}

TEST(ScaleVanish, ScheduledBytesGoOutBeforeTheScaleGoes) {
    scale s = in_mode("late:100", "flood");
    receive_byte(s, 'A', 0);
    // A's late reply, due at 100 ms, is still scheduled when the mode changes. B then uses up the
    // one answer that "vanish:1" allows.
    set_mode(s, *parse_mode("vanish:1"), 0);
    receive_byte(s, 'B', 0);
    take_arrived(s, 0);
    // B's answer has been taken, but A's is still to come, so the countdown must not start: going
    // now would swallow a reply already promised.
    EXPECT_FALSE(awaiting_last_read(s));
    EXPECT_EQ(wait_ns(s, 0), vanish_check_ms * ms);
    release_due(s, 100);
    take_arrived(s, 100 * ms);
    EXPECT_TRUE(awaiting_last_read(s));
}

TEST(ScaleVanish, ANewModeCallsTheVanishingOff) {
    scale s = in_mode("vanish:1", "flood");
    receive_byte(s, 'A', 0);
    take_arrived(s, 0);
    // Starts the grace, so that the mode change below has a running countdown to cancel.
    EXPECT_FALSE(vanish_due(s, 0, false));
    set_mode(s, mode_setting{}, 10);
    EXPECT_FALSE(awaiting_last_read(s));
    // The old grace would be over by now and everything is read, yet the scale stays.
    EXPECT_FALSE(vanish_due(s, 10 + vanish_grace_ms, true));
    // The regular checks stop as well: -1 means the scale is back to waiting for the line alone.
    EXPECT_EQ(wait_ns(s, 10 * ms), -1);
}

// ---- control commands -----------------------------------------------------

TEST(ScaleControl, CommandsChangeTheScaleAndAreAcknowledged) {
    // "reply C " with a space after the letter sets an empty raw reply, so C is answered with
    // nothing; without the space it would clear the raw reply. "send" puts its text into the
    // output without any command byte, and with no text it is still accepted.
    const struct {
        const char* line;
        unsigned char then_byte;  // a command byte afterwards, 0 for none
        std::string output;       // what the scale has for the line then
    } cases[] = {
        {"mass B 1.5", 'B', "B:1.50 g\r\n"},
        {"mass A -0.25", 'A', "A:-0.25 g\r\n"},
        {"reply A A = 3.25 g\\r\\n", 'A', "A = 3.25 g\r\n"},
        {"reply C ", 'C', ""},
        {"mode single-digit", 'C', "7\r\n"},
        {"mode silent", 'A', ""},
        {"send 9.5\\r\\n", 0, "9.5\r\n"},
        {"send", 0, ""},
        {"pace flood", 'A', "A:12.35 g\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        scale s;
        EXPECT_EQ(control(s, c.line, 77), control_outcome::carry_on);
        ASSERT_EQ(s.log.size(), 1u);
        EXPECT_EQ(s.log[0].time_ms, 77);
        EXPECT_EQ(s.log[0].text, std::string("control ") + c.line + ": ok");
        // Rows with 0 check what the control line itself sent, so no command byte may follow.
        if (c.then_byte != 0) receive_byte(s, c.then_byte, 80);
        EXPECT_EQ(s.output, c.output);
    }
}

TEST(ScaleControl, ReplyWithoutTextGoesBackToTheMass) {
    scale s;
    control(s, "reply A x", 0);
    // Leaves no raw reply behind, unlike an empty one, so A answers with its mass again.
    control(s, "reply A", 0);
    receive_byte(s, 'A', 0);
    EXPECT_EQ(s.output, "A:12.35 g\r\n");
}

TEST(ScaleControl, CountVanishAndQuit) {
    scale s;
    receive_byte(s, 'A', 0);
    receive_byte(s, 'C', 0);
    take_log(s);
    EXPECT_EQ(control(s, "count", 5), control_outcome::carry_on);
    // The answer to "count" is a log line of its own, written before the acknowledgement.
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"commands 2", "control count: ok"}));
    // The scale does not end anything itself: the outcome tells the caller to, and the log already
    // says so. "quit" gives a different outcome and logs no "vanish".
    EXPECT_EQ(control(s, "vanish", 6), control_outcome::vanish);
    EXPECT_EQ(take_log(s), (std::vector<std::string>{"control vanish: ok", "vanish"}));
    EXPECT_EQ(control(s, "quit", 7), control_outcome::quit);
    EXPECT_EQ(take_log(s), std::vector<std::string>{"control quit: ok"});
}

TEST(ScaleControl, BadLinesAreRefusedWithTheirReasonAndChangeNothing) {
    // The reason depends on the first word. Commands that take no arguments are unknown when given
    // one ("quit now"), while a known word with a bad argument gets that command's own message.
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"mass D 1", "want: mass A|B|C GRAMS"},
        {"mass A", "want: mass A|B|C GRAMS"},
        {"mass A heavy", "want: mass A|B|C GRAMS"},
        {"mass", "want: mass A|B|C GRAMS"},
        {"mode fast", "unknown mode"},
        {"mode late:soon", "unknown mode"},
        {"mode", "unknown mode"},
        {"reply Q x", "want: reply A|B|C [TEXT]"},
        {"reply A \\q", "bad escape"},
        {"send \\x4", "bad escape"},
        {"pace", "unknown pace"},
        {"pace burst:0", "unknown pace"},
        {"frobnicate", "unknown command"},
        {"quit now", "unknown command"},
        {"vanish 1", "unknown command"},
        {"count 2", "unknown command"},
        {"MASS A 1", "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        scale s;
        // A refused line never ends the run, not even "quit now" or "vanish 1".
        EXPECT_EQ(control(s, c.line, 0), control_outcome::carry_on);
        EXPECT_EQ(take_log(s), std::vector<std::string>{std::string("control ") + c.line + ": error: " + c.why});
        EXPECT_TRUE(s.output.empty());
        // The default answer proves that nothing was half applied, for example by "mass A heavy"
        // or "reply A \q".
        receive_byte(s, 'A', 0);
        EXPECT_EQ(s.output, "A:12.35 g\r\n");
    }
}

TEST(ScaleControl, LinesAreCutAtNewlinesWithoutCrOrBlankLines) {
    std::string buffer = "mass A 1\r\n\n\r\ncount\nmode sil";
    // Whole lines are removed from the buffer and returned. The two blank ones, "\n" and "\r\n",
    // are dropped, and "mode sil" has no newline yet, so it stays.
    EXPECT_EQ(take_control_lines(buffer), (std::vector<std::string>{"mass A 1", "count"}));
    EXPECT_EQ(buffer, "mode sil") << "half a line waits for its end";
    // The next read completes the line, so a command split over two reads comes out once and
    // whole.
    buffer += "ent\n";
    EXPECT_EQ(take_control_lines(buffer), std::vector<std::string>{"mode silent"});
    EXPECT_EQ(buffer, "");
    EXPECT_TRUE(take_control_lines(buffer).empty());
}

}  // namespace
