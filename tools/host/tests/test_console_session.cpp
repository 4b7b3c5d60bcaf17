// The conversation with the board program's console, against a stand-in
// board on a clock of its own: the restart waited out, the program known by
// its version line, each request's answer read to its end.
#include "board_console/console_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_stand_in.h"

namespace vardelo_host {
namespace {

using namespace vardelo_host::testing;

struct board_fixture {
    explicit board_fixture(console_program program = {})
        : record(std::make_shared<console_record>()), line(std::move(program), record), session(line) {}
    std::shared_ptr<console_record> record;
    console_stand_in line;
    console_session session;
    std::vector<std::string> shown;
    // The sink copies each text, because a view may not outlive the call. It captures the fixture,
    // and the texts of successive runs pile up in the same list.
    text_sink show() {
        return [this](std::string_view text) { shown.emplace_back(text); };
    }
};

long count_of(const std::string& text, char c) { return std::count(text.begin(), text.end(), c); }

// The record tells two things apart: received holds every byte sent, even those lost in the
// restart, while commands holds only what the running program took. Seven knocks went out and one
// was heard.
TEST(ConsoleSession, WaitsOutTheRestartByKnocking) {
    console_program program;
    program.starts_after = milliseconds(1300);
    board_fixture board(program);
    ASSERT_TRUE(board.session.wait_for_start());
    // Knocks at 0, 250, ... 1250 ms are lost in the bootloader; the one at
    // 1500 ms is answered 12 ms later.
    EXPECT_EQ(board.record->received, std::string(7, 'A'));
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"A"}));
    EXPECT_EQ(elapsed_ms(board.line), 1512);
}

TEST(ConsoleSession, GivesUpOnAPortWhereNothingAnswers) {
    console_program program;
    program.starts_after = milliseconds(3600000);
    board_fixture board(program);
    EXPECT_FALSE(board.session.wait_for_start());
    EXPECT_EQ(elapsed_ms(board.line), 10000) << "the whole start limit, no longer";
    // Knocks go out at 0, 250 and so on up to 9750 ms, which makes 40. One more at 10000 ms would
    // fall on the limit itself.
    EXPECT_EQ(count_of(board.record->received, 'A'), 40) << "a knock every 250 ms";
}

// A device that has gone must be told from one that is merely silent: both make the wait fail, but
// only here does gone() hold, and no time is spent on the start limit.
TEST(ConsoleSession, AGoneDeviceEndsTheWaitAtOnce) {
    console_program program;
    program.gone = true;
    board_fixture board(program);
    EXPECT_FALSE(board.session.wait_for_start());
    EXPECT_TRUE(board.session.gone());
    EXPECT_EQ(elapsed_ms(board.line), 0);
}

// The help has no end mark of its own, so a letter is sent after it and its answer closes the
// reading. C is used where the knocks use A, which keeps the answer to a late knock from being
// taken for the mark.
TEST(ConsoleSession, KnowsBalanceSen0160ByItsHelpsVersionLine) {
    board_fixture board;
    ASSERT_TRUE(board.session.wait_for_start());
    const board_identity identity = board.session.identify();
    EXPECT_TRUE(identity.answered);
    EXPECT_EQ(identity.version, "2.0");
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"A", "aide", "C"}))
        << "the help, then the letter that marks its end";
}

// A program can answer and still not be the board's. The caller needs both facts: answered says
// that something is there, and a missing version says that it is something else.
TEST(ConsoleSession, OtherProgramsHaveNoVersionLine) {
    const struct {
        const char* meaning;
        std::function<std::string(int)> letter_answer;
        std::function<std::vector<timed_line>(const std::string&)> line_answer;
        bool answered;
        // The third program never gives a proper answer to the letter C, so the end of its help
        // cannot be seen and the full 5000 ms go by. Together with the upper bound below, its wait
        // must be exactly that long.
        long long least_ms;  // the answer's limit waited out, or not
    } cases[] = {
        {"a program that answers letters and nothing else (the scale simulator)", nullptr,
         [](const std::string&) { return std::vector<timed_line>{}; }, true, 0},
        {"a program with a help of its own", nullptr,
         [](const std::string&) {
             return std::vector<timed_line>{{milliseconds(1), "HX711 calibration sketch, send 't' to tare"}};
         },
         true, 0},
        {"a program that prints every line it gets and answers no letter",
         [](int) { return std::string("Reading: 12.35 g"); },
         [](const std::string&) {
             return std::vector<timed_line>{{milliseconds(1), "Reading: 12.35 g"}};
         },
         true, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        console_program program;
        if (c.letter_answer) program.letter_answer = c.letter_answer;
        program.line_answer = c.line_answer;
        board_fixture board(program);
        ASSERT_TRUE(board.session.wait_for_start());
        // Taken after the start, so the time spent on knocking does not count towards the limit of
        // the identification.
        const long long started = elapsed_ms(board.line);
        const board_identity identity = board.session.identify();
        EXPECT_EQ(identity.answered, c.answered);
        EXPECT_FALSE(identity.version.has_value());
        EXPECT_GE(elapsed_ms(board.line) - started, c.least_ms);
        EXPECT_LE(elapsed_ms(board.line) - started, 5000);
    }
}

// A board slow to answer the first knock is knocked again: the late answer
// comes after the help was asked for, and is not taken for its end.
TEST(ConsoleSession, ALateAnswerToAKnockIsNotTheEndOfTheHelp) {
    console_program program;
    // Longer than the 250 ms between knocks: the second knock leaves before the first answer
    // arrives at about 300 ms, and its own answer is still on the way when the help is asked for.
    program.letter_delay = milliseconds(300);
    board_fixture board(program);
    ASSERT_TRUE(board.session.wait_for_start());
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(board.session.identify().version, "2.0");
}

// The line that announces the tare is shown but decides nothing; the reading goes on to the one
// that confirms it. The letter C still follows, so no rest of the answer is left for the next
// request.
TEST(ConsoleSession, ATareIsReadToTheLineThatConfirmsIt) {
    board_fixture board;
    ASSERT_TRUE(board.session.wait_for_start());
    const setup_answer answer = board.session.run({setup_kind::tare, 1, {}, false}, board.show());
    EXPECT_EQ(answer.verdict, answer_verdict::confirmed);
    EXPECT_EQ(answer.deciding_line,
              "voie 1 (contacts 2-3) : tare faite, la masse posée compte pour zéro (zéro : 39360 points)");
    EXPECT_EQ(board.shown,
              (std::vector<std::string>{"tare en cours, ne touchez pas à la balance...", answer.deciding_line}));
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"A", "tare 1", "C"}));
}

// A refusal ends the reading as a confirmation does, whether it comes at once or after the
// announcing line, so the user does not sit through the limit. The last row shows a line that
// answers the command without granting it, which must not count as success.
TEST(ConsoleSession, EachRefusalDecidesTheAnswer) {
    const struct {
        const char* meaning;
        setup_request request;
        std::vector<timed_line> lines;
        answer_verdict verdict;
    } cases[] = {
        {"a load that moved during the tare",
         {setup_kind::tare, 0, {}, false},
         {{milliseconds(1), "tare en cours, ne touchez pas à la balance..."},
          {milliseconds(900),
           "voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 250000 points pendant la mesure, tare non "
           "faite)"}},
         answer_verdict::asks_again},
        {"a channel without a module, said at once",
         {setup_kind::tare, 2, {}, false},
         {{milliseconds(1), "voie 2 (contacts 4-5) : pas de module, tare impossible"}},
         answer_verdict::no_measure},
        {"a channel taking its zero",
         {setup_kind::calibrate, 0, "500", false},
         {{milliseconds(1),
           "voie 0 (contacts 0-1) : mise à zéro en cours, étalonnage impossible ; réessayez dans une "
           "seconde"}},
         answer_verdict::asks_again},
        {"a mass that changes the measure too little",
         {setup_kind::calibrate, 0, "500", false},
         {{milliseconds(1), "étalonnage en cours, ne touchez pas à la balance..."},
          {milliseconds(900),
           "voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure (0 "
           "point pour 500 g) : faites la tare plateau vide"}},
         answer_verdict::refused_calibration},
        {"an older program that does not know the command",
         {setup_kind::zero_mode, 0, {}, true},
         {{milliseconds(1), "commande inconnue : tapez aide pour la liste des commandes"}},
         answer_verdict::unknown_command},
        {"the other zero mode is no confirmation",
         {setup_kind::zero_mode, 0, {}, true},
         {{milliseconds(1), "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"}},
         answer_verdict::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        console_program program;
        // The lambda keeps its own copy of the lines. The help still gets the usual answer, so
        // that only the command under test behaves differently.
        const auto lines = c.lines;
        program.line_answer = [lines](const std::string& line) {
            return line == "aide" ? console_program::balance_answer(line) : lines;
        };
        board_fixture board(program);
        ASSERT_TRUE(board.session.wait_for_start());
        const setup_answer answer = board.session.run(c.request, board.show());
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(board.shown.size(), c.lines.size()) << "every line of the answer shown";
        EXPECT_EQ(board.record->commands.back(), "C") << "the answer read to its end";
    }
}

TEST(ConsoleSession, NoAnswerToATareEndsAtItsLimit) {
    console_program program;
    program.line_answer = [](const std::string&) { return std::vector<timed_line>{}; };
    board_fixture board(program);
    ASSERT_TRUE(board.session.wait_for_start());
    const long long sent_at = elapsed_ms(board.line);
    const setup_answer answer = board.session.run({setup_kind::tare, 0, {}, false}, board.show());
    EXPECT_TRUE(answer.deciding_line.empty());
    EXPECT_EQ(elapsed_ms(board.line) - sent_at, 20000);
    EXPECT_TRUE(board.shown.empty());
}

// A newer program may say more after its confirmation: the line is shown,
// since the answer ends where the marking letter's answer comes.
TEST(ConsoleSession, LinesAfterTheConfirmationAreShownToo) {
    console_program program;
    program.line_answer = [](const std::string& line) {
        auto lines = console_program::balance_answer(line);
        // The extra line is added to the usual answer, timed at 901 ms so that it comes after the
        // confirmation. It must not replace that line as the deciding one: the verdict stays
        // confirmed while three lines are shown.
        if (line.starts_with("tare ")) lines.push_back({milliseconds(901), "zéro gardé pour le démarrage (zero fixe)"});
        return lines;
    };
    board_fixture board(program);
    ASSERT_TRUE(board.session.wait_for_start());
    const setup_answer answer = board.session.run({setup_kind::tare, 1, {}, false}, board.show());
    EXPECT_EQ(answer.verdict, answer_verdict::confirmed);
    ASSERT_EQ(board.shown.size(), 3u);
    EXPECT_EQ(board.shown.back(), "zéro gardé pour le démarrage (zero fixe)");
}

// These answers end at the letter's answer, so two requests in a row stay under a second. The
// count of two lines is checked before the second request because its own lines are added to the
// same list.
TEST(ConsoleSession, SettingsAndZeroModeEndAtTheMark) {
    board_fixture board;
    ASSERT_TRUE(board.session.wait_for_start());
    EXPECT_EQ(board.session.run({setup_kind::settings, 0, {}, false}, board.show()).verdict, answer_verdict::confirmed);
    EXPECT_EQ(board.shown.size(), 2u);
    EXPECT_EQ(board.session.run({setup_kind::zero_mode, 0, {}, true}, board.show()).verdict, answer_verdict::confirmed);
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"A", "reglages", "C", "zero fixe", "C"}));
    EXPECT_LT(elapsed_ms(board.line), 1000) << "no limit waited out";
}

TEST(ConsoleSession, AChannelTakingItsZeroIsWaitedFor) {
    console_program program;
    // The counter lives in the lambda and starts at 0: the first three questions are answered with
    // zeroing, the later ones with a mass. No start is waited for in this test, since a knock
    // would use up one of the three.
    program.letter_answer = [asked = 0](int channel) mutable {
        ++asked;
        return std::string(1, static_cast<char>('A' + channel)) + (asked <= 3 ? ":mise a zero" : ":12.35 g");
    };
    board_fixture board(program);
    board.session.wait_while_zeroing(1);
    // Three answers say zeroing and the fourth gives a mass, which ends the wait. The reading that
    // follows asks once more and returns the whole line, letter included.
    EXPECT_EQ(board.record->commands, (std::vector<std::string>{"B", "B", "B", "B"}));
    EXPECT_EQ(board.session.reading(1), "B:12.35 g");
}

// The wait gives up without an error, and the caller goes on with whatever the board then says.
// The margin of 500 ms leaves room for a last question begun just before the limit.
TEST(ConsoleSession, AChannelStillZeroingIsLeftAfterItsLimit) {
    console_program program;
    program.letter_answer = [](int) { return std::string("A:mise a zero"); };
    board_fixture board(program);
    board.session.wait_while_zeroing(0);
    EXPECT_GE(elapsed_ms(board.line), 5000);
    EXPECT_LT(elapsed_ms(board.line), 5500);
}

}  // namespace
}  // namespace vardelo_host
