// The board program's console texts as the tool reads and writes them: one
// line per case, the board's own words taken from its console
// (firmware/balance_sen0160/src/scale_console.cpp).
#include "board_console/console_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board_console/board_words.h"

namespace vardelo_host {
namespace {

// A request holds its kind, a channel, the mass as text and the choice of a fixed zero. Each kind
// writes only the parts it uses: the zero mode and settings lines carry no channel. The mass goes
// out with the digits it was given, so no rounding can creep in on the way.
TEST(ConsoleAnswers, CommandLinesEndWithTheMonitorsLineEnd) {
    const struct {
        setup_request request;
        const char* line;
    } cases[] = {
        {{setup_kind::tare, 1, {}, false}, "tare 1\n"},
        {{setup_kind::calibrate, 2, "12.5", false}, "etalonne 2 12.5\n"},
        {{setup_kind::zero_mode, 0, {}, true}, "zero fixe\n"},
        {{setup_kind::zero_mode, 0, {}, false}, "zero auto\n"},
        {{setup_kind::settings, 0, {}, false}, "reglages\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(command_line(c.request), c.line);
}

// Channel n sits on contacts 2n and 2n + 1, so channel 2 is on 4 and 5. Its letter is counted from
// A. Both must agree with the board, since people read the name and the protocol uses the letter.
TEST(ConsoleAnswers, ChannelNamesAndLetters) {
    EXPECT_EQ(channel_name(0), "voie 0 (contacts 0-1)");
    EXPECT_EQ(channel_name(2), "voie 2 (contacts 4-5)");
    EXPECT_EQ(channel_letter(1), 'B');
}

// Only the form of the mass is checked here: at most seven whole digits, at most three decimals,
// at least one digit, and a point or a comma. Whether the value makes sense is left to the board,
// which is why -3 and 1234567 pass. A line break must be refused, because the board would take
// what follows it as another command.
TEST(ConsoleAnswers, KnownMassesAsTheBoardReadsThem) {
    const struct {
        const char* typed;
        const char* meaning;
        // nullopt means that nothing is sent; otherwise this is the exact text that goes into the
        // command line, with a comma already turned into a point.
        std::optional<std::string> sent;
    } cases[] = {
        {"500", "whole grams", "500"},
        {"12.5", "a point", "12.5"},
        {"12,5", "a comma, sent as a point", "12.5"},
        {"0.125", "three decimals", "0.125"},
        {"-3", "a sign, for the board to refuse", "-3"},
        {".5", "no whole digit", ".5"},
        {"1234567", "seven digits, for the board to refuse as too large", "1234567"},
        {"12345678", "more would not fit the board's line", std::nullopt},
        {"0.1255", "four decimals", std::nullopt},
        {"", "nothing", std::nullopt},
        {".", "a point alone", std::nullopt},
        {"500 g", "a unit", std::nullopt},
        {"5e2", "an exponent", std::nullopt},
        {"500\naide", "a second command", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(board_grams(c.typed), c.sent);
    }
}

// A line is judged together with the request it answers. The words that confirm a tare are classed
// as other after a calibration, and the automatic zero's line confirms only the request for that
// mode. Without the request, a leftover line from an earlier command could pass for success.
TEST(ConsoleAnswers, EachLineIsKeyedOnTheBoardsOwnWords) {
    const setup_request tare{setup_kind::tare, 0, {}, false};
    const setup_request calibrate{setup_kind::calibrate, 0, "500", false};
    const setup_request fixed{setup_kind::zero_mode, 0, {}, true};
    const setup_request automatic{setup_kind::zero_mode, 0, {}, false};
    const setup_request settings{setup_kind::settings, 0, {}, false};
    // Near-identical lines are set side by side on purpose. A measure that is unstable asks for
    // another try, while a missing module, a converter fault or a measure out of limits means
    // there is no measure at all, and trying again would not help.
    const struct {
        const setup_request& request;
        const char* line;
        answer_verdict verdict;
        // Several verdicts share not_confirmed: in progress, other and unknown command. A
        // conversation that stops at the line announcing a tare must not end as ok, so being in
        // progress counts as unconfirmed.
        exit_status status;
    } cases[] = {
        {tare, "tare en cours, ne touchez pas à la balance...", answer_verdict::in_progress,
         exit_status::not_confirmed},
        {tare, "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 84000 points)",
         answer_verdict::confirmed, exit_status::ok},
        {tare,
         "voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 9000 points pendant la mesure, tare non "
         "faite)",
         answer_verdict::asks_again, exit_status::board_asks_again},
        {tare, "voie 0 (contacts 0-1) : mesure instable, tare impossible", answer_verdict::asks_again,
         exit_status::board_asks_again},
        {tare, "voie 0 (contacts 0-1) : mise à zéro en cours, tare impossible ; réessayez dans une seconde",
         answer_verdict::asks_again, exit_status::board_asks_again},
        {tare, "voie 0 (contacts 0-1) : une tare ou un étalonnage est déjà en cours, attendez sa fin",
         answer_verdict::asks_again, exit_status::board_asks_again},
        {tare, "voie 0 (contacts 0-1) : pas de module, tare impossible", answer_verdict::no_measure,
         exit_status::no_measure},
        {tare, "voie 0 (contacts 0-1) : défaut du convertisseur (ligne DOUT restée basse), tare impossible",
         answer_verdict::no_measure, exit_status::no_measure},
        {tare, "voie 0 (contacts 0-1) : mesure hors limites, tare impossible", answer_verdict::no_measure,
         exit_status::no_measure},
        {calibrate, "étalonnage en cours, ne touchez pas à la balance...", answer_verdict::in_progress,
         exit_status::not_confirmed},
        {calibrate, "voie 0 (contacts 0-1) : étalonnage fait avec 500 g : 437.50 points par gramme",
         answer_verdict::confirmed, exit_status::ok},
        {calibrate, "voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 84000 points)",
         answer_verdict::other, exit_status::not_confirmed},
        {calibrate,
         "voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure (0 point pour "
         "500 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable",
         answer_verdict::refused_calibration, exit_status::calibration_refused},
        {calibrate, "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g",
         answer_verdict::refused_calibration, exit_status::calibration_refused},
        {calibrate,
         "voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 9000 points pendant la mesure, "
         "étalonnage non fait)",
         answer_verdict::asks_again, exit_status::board_asks_again},
        {fixed, "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)",
         answer_verdict::confirmed, exit_status::ok},
        {fixed, "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)", answer_verdict::other,
         exit_status::not_confirmed},
        {automatic, "zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)",
         answer_verdict::confirmed, exit_status::ok},
        {settings, "voie 1 (contacts 2-3) : pas de module ; zéro 0 point ; 1992.00 points par gramme (réglage d'usine)",
         answer_verdict::confirmed, exit_status::ok},
        {settings, "commande inconnue : tapez aide pour la liste des commandes", answer_verdict::unknown_command,
         exit_status::not_confirmed},
        {tare, "usage : tare, ou tare 0, tare 1, tare 2", answer_verdict::unknown_command, exit_status::not_confirmed},
        {tare, "EEPROM : réglages gardés en deux copies, toutes deux lisibles", answer_verdict::other,
         exit_status::not_confirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The status is derived from the verdict just computed and not from the row's expected
        // one, so the two functions are tested in the chain in which they are used.
        const answer_verdict verdict = verdict_of(c.request, c.line);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(status_of(verdict), c.status);
    }
}

// Advice depends on the line alone, without the request. The two unstable cases need different
// words: the one that says to start again is about a load that moved, the one that says the tare
// is impossible sends the user to the module's terminals.
TEST(ConsoleAnswers, EveryRefusalHasAdviceInTheGuidesWords) {
    const struct {
        const char* line;
        // A fragment is enough to show that the right advice was picked, and leaves the rest of
        // its wording free.
        const char* advice_part;  // nullptr: no refusal, no advice
    } cases[] = {
        {"voie 0 (contacts 0-1) : mesure instable, recommencez (écart de 9000 points pendant la mesure, tare non "
         "faite)",
         "attendez qu'elle soit immobile, ne touchez pas la table"},
        {"voie 0 (contacts 0-1) : mesure instable, tare impossible", "revissez les bornes du module"},
        {"voie 0 (contacts 0-1) : mise à zéro en cours, tare impossible ; réessayez dans une seconde",
         "recommencez dans une seconde"},
        {"voie 0 (contacts 0-1) : une tare ou un étalonnage est déjà en cours, attendez sa fin", "attendez sa fin"},
        {"voie 0 (contacts 0-1) : pas de module, tare impossible", "vérifiez ses fils DOUT, SCK, VCC et GND"},
        {"voie 0 (contacts 0-1) : défaut du convertisseur (ligne DOUT restée basse), tare impossible",
         "vérifiez ces deux fils"},
        {"voie 0 (contacts 0-1) : mesure hors limites, tare impossible", "capteur surchargé"},
        {"voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure (0 point pour 500 g)",
         "posez la masse étalon, attendez qu'elle soit immobile"},
        {"étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g", "entre 0,1 g et 50 000 g"},
        {"commande inconnue : tapez aide pour la liste des commandes", "chargez dans la carte le programme"},
        {"voie 0 (contacts 0-1) : tare faite, la masse posée compte pour zéro (zéro : 84000 points)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string advice = refusal_advice(c.line);
        // The null case needs its own branch, since searching a string for a null pointer is
        // undefined. A line that refuses nothing must give an empty text, so that no advice
        // follows a success.
        if (c.advice_part == nullptr) {
            EXPECT_EQ(advice, "");
        } else {
            EXPECT_NE(advice.find(c.advice_part), std::string::npos) << advice;
        }
    }
}

// The version is what stands between the fixed opening words and a comma or the end of the line:
// "2.0, pour le pilote" gives 2.0. With nothing after those words there is no version, not an
// empty one.
TEST(ConsoleAnswers, TheVersionComesFromTheHelpsFirstLine) {
    EXPECT_EQ(program_version("balance_sen0160 version 2.0, pour le pilote vardelo_arduino_SEN0160"), "2.0");
    EXPECT_EQ(program_version("balance_sen0160 version 2.1"), "2.1");
    EXPECT_EQ(program_version("balance_sen0160 version "), std::nullopt);
    EXPECT_EQ(program_version("Commandes, en minuscules, suivies d'Entrée :"), std::nullopt);
    EXPECT_EQ(program_version("HX711 balance_sen0160 version 2.0"), std::nullopt) << "only at the start of a line";
}

// A letter's answer needs a letter from A to C with a colon right after it. D, a lone A and a full
// channel name are therefore all rejected, even though the last contains a colon further on.
TEST(ConsoleAnswers, LettersAnswersAndTheirWords) {
    EXPECT_EQ(letter_answer_channel("A:12.35 g"), 0);
    EXPECT_EQ(letter_answer_channel("C:absent"), 2);
    EXPECT_EQ(letter_answer_channel("D:12.35 g"), std::nullopt);
    EXPECT_EQ(letter_answer_channel("A"), std::nullopt);
    EXPECT_EQ(letter_answer_channel("voie 0 (contacts 0-1) : 0.00 g"), std::nullopt);
    // The letter and its colon are dropped and a mass is passed on unchanged, while a word such as
    // absent is expanded into an explanation with something to do.
    EXPECT_EQ(reading_words("B:500.00 g"), "500.00 g");
    EXPECT_EQ(reading_words("B:absent"),
              "absent : aucun module ne répond sur cette voie : vérifiez ses fils DOUT, "
              "SCK, VCC et GND");
    EXPECT_EQ(board_word_of("A:mise a zero")->word, "mise a zero");
    // A null pointer says that the answer is not one of the board's words, which is how a mass is
    // told from a state.
    EXPECT_EQ(board_word_of("A:12.35 g"), nullptr);
}

}  // namespace
}  // namespace vardelo_host
