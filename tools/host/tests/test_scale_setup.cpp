// What the tool says and which status it ends with when it sets the scale
// up, against a stand-in board: the words and statuses of --tare,
// --etalonne, --zero and --reglages without a device.
#include "board_console/scale_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "console_stand_in.h"

namespace vardelo_host {
namespace {

using namespace vardelo_host::testing;

struct connection_fixture {
    explicit connection_fixture(console_program program = {})
        : record(std::make_shared<console_record>()),
          board(std::make_unique<console_stand_in>(std::move(program), record), "COM5",
                {[this](std::string_view text) { out += text; }, [this](std::string_view text) { err += text; }}) {}
    std::shared_ptr<console_record> record;
    std::string out;
    std::string err;
    board_connection board;
};

// Both texts are compared whole, so an extra line, a missing newline or a change of order fails
// here. The other tests search for parts only.
TEST(ScaleSetup, StartSaysTheRestartAndTheProgramsVersion) {
    connection_fixture fixture;
    EXPECT_EQ(fixture.board.start(), exit_status::ok);
    EXPECT_EQ(fixture.out,
              "« COM5 » ouvert : la carte redémarre (environ 1,5 s)...\ncarte : balance_sen0160 version 2.0\n");
    EXPECT_EQ(fixture.err, "");
}

// Three ways for start() to fail, each with its own status and words. Silence and an answer
// without a version line share the status not_the_board_program, so only err_part tells them
// apart.
TEST(ScaleSetup, APortWithoutTheBoardProgramIsSaidSo) {
    const struct {
        const char* meaning;
        console_program program;
        exit_status status;
        const char* err_part;
    } cases[] = {
        {"nothing answers",
         [] {
             console_program p;
             // One hour, against the 1.5 s or so that start() announces for a restart.
             p.starts_after = milliseconds(3600000);
             return p;
         }(),
         exit_status::not_the_board_program, "pas de réponse de la carte sur « COM5 » : est-ce le port de la carte"},
        {"another program, with no version line",
         [] {
             console_program p;
             // Each typed line gets an empty list of answers, while the letter commands keep their
             // default. That is what separates this case from a port where nothing answers.
             p.line_answer = [](const std::string&) { return std::vector<timed_line>{}; };
             return p;
         }(),
         exit_status::not_the_board_program,
         "le programme de la carte sur « COM5 » n'est pas balance_sen0160 (pas de ligne de version dans sa réponse à "
         "« aide »)"},
        {"a device gone",
         [] {
             console_program p;
             p.gone = true;
             return p;
         }(),
         exit_status::port_unusable, "la carte a disparu de « COM5 »"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        connection_fixture fixture(c.program);
        EXPECT_EQ(fixture.board.start(), c.status);
        EXPECT_NE(fixture.err.find(c.err_part), std::string::npos) << fixture.err;
        // A version must not be announced when start() fails.
        EXPECT_EQ(fixture.out.find("carte : balance_sen0160"), std::string::npos);
    }
}

// Runs one request per case against a scripted answer and checks three things: the status, the
// board's own lines repeated in out, and the tool's advice in err. The advice has its own wording:
// the board writes "0.1 g et 50000 g" and err must hold "entre 0,1 g et 50 000 g".
TEST(ScaleSetup, EachAnswerEndsWithItsStatusAndAdvice) {
    const struct {
        const char* meaning;
        setup_request request;
        // Each line goes with a delay in milliseconds. The two tare cases put the progress line at
        // 1 and the outcome at 900, so run() has to wait beyond the first line to find the status.
        std::vector<timed_line> answer;
        exit_status status;
        const char* err_part;  // "" when nothing is wrong
    } cases[] = {
        {"a tare made",
         {setup_kind::tare, 0, {}, false},
         {{milliseconds(1), "tare en cours, ne touchez pas à la balance..."},
          {milliseconds(900),
           "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 84000 "
           "points)"}},
         exit_status::ok,
         ""},
        {"a moving load",
         {setup_kind::tare, 0, {}, false},
         {{milliseconds(1), "tare en cours, ne touchez pas à la balance..."},
          {milliseconds(900),
           "voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 250000 points pendant la "
           "mesure, tare non faite)"}},
         exit_status::board_asks_again,
         "la carte refuse : la charge bougeait pendant la mesure"},
        {"no module",
         {setup_kind::calibrate, 2, "500", false},
         {{milliseconds(1), "voie 2 (contacts 4-5) : pas de module, étalonnage impossible"}},
         exit_status::no_measure,
         "la carte refuse : aucun module ne répond sur cette voie"},
        {"a mass out of range",
         {setup_kind::calibrate, 0, "0", false},
         {{milliseconds(1), "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g"}},
         exit_status::calibration_refused,
         "entre 0,1 g et 50 000 g"},
        {"no answer",
         {setup_kind::tare, 0, {}, false},
         {},
         exit_status::not_confirmed,
         "la carte n'a pas confirmé « tare 0 » : elle n'a rien répondu, ou autre chose que ce qu'attend l'outil"},
        {"a command the program does not know",
         {setup_kind::zero_mode, 0, {}, true},
         {{milliseconds(1), "commande inconnue : tapez aide pour la liste des commandes"}},
         exit_status::not_confirmed,
         "chargez dans la carte le programme balance_sen0160 livré avec ce pilote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        console_program program;
        // The lambda captures this copy by value, so the program stays usable on its own when it
        // is copied into the fixture.
        const auto answer = c.answer;
        program.line_answer = [answer](const std::string& line) {
            // "aide" keeps its normal answer. With the scripted one, start() would find no version
            // line and the request under test would not be reached.
            return line == "aide" ? console_program::balance_answer(line) : answer;
        };
        connection_fixture fixture(program);
        // ASSERT leaves the whole test function, so a failed start also skips the cases that
        // follow.
        ASSERT_EQ(fixture.board.start(), exit_status::ok);
        EXPECT_EQ(fixture.board.run(c.request), c.status);
        // The board's words must appear even when it refuses. With no answer the list is empty and
        // the loop checks nothing.
        for (const auto& [after, text] : c.answer) {
            EXPECT_NE(fixture.out.find(text + "\n"), std::string::npos) << "the board's words shown: " << text;
        }
        // An empty err_part needs its own branch: find("") matches at position 0 of any string, so
        // the search below would pass whatever err held.
        if (*c.err_part == '\0') {
            EXPECT_EQ(fixture.err, "");
        } else {
            EXPECT_NE(fixture.err.find(c.err_part), std::string::npos) << fixture.err;
        }
    }
}

TEST(ScaleSetup, APortThatDoesNotOpenIsSaidWithItsStatus) {
    const struct {
        open_failure failure;
        exit_status status;
        const char* why;
    } cases[] = {
        {open_failure::busy, exit_status::port_busy,
         "le port « COM3 » est occupé par un autre programme (le moniteur série du logiciel Arduino, le logiciel "
         "d'acquisition ?) : fermez-le, puis recommencez"},
        {open_failure::absent, exit_status::port_unusable,
         "le port « COM3 » n'existe pas : la carte est-elle branchée, le nom est-il le bon ?"},
        {open_failure::access_denied, exit_status::port_unusable,
         "le port « COM3 » ne s'ouvre pas (accès refusé (droits de l'utilisateur sur le port))"},
        {open_failure::not_a_serial_port, exit_status::port_unusable,
         "le port « COM3 » ne s'ouvre pas (pas un port série)"},
    };
    for (const auto& c : cases) {
        const port_refusal refusal = refused_open("COM3", c.failure);
        EXPECT_EQ(refusal.status, c.status) << c.why;
        EXPECT_EQ(refusal.why, c.why);
    }
}

TEST(ScaleSetup, TheReadingIsShownInATeachersWords) {
    console_program program;
    // Channel 1 alone answers "absent". A reading taken from another channel would show 1.00 g,
    // and the search below would fail.
    program.letter_answer = [](int channel) {
        return channel == 1 ? std::string("B:absent") : std::string("A:1.00 g");
    };
    connection_fixture fixture(program);
    ASSERT_EQ(fixture.board.start(), exit_status::ok);
    EXPECT_EQ(fixture.board.show_reading(1), exit_status::ok);
    EXPECT_NE(fixture.out.find("masse lue sur la voie 1 (contacts 2-3) : absent : aucun module ne répond sur cette "
                               "voie"),
              std::string::npos)
        << fixture.out;
    // Channel 1 is read with the letter B. Looking at the last command leaves aside those that
    // start() sent before.
    EXPECT_EQ(fixture.record->commands.back(), "B");
}

}  // namespace
}  // namespace vardelo_host
