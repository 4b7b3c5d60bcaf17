/*
 * Explains failed readings from the driver's journal, with test lines mostly written through the
 * driver's own contract instead of typed by hand. The texts get a timestamp, are read back as
 * frames and go to take_lines, which updates lasting facts about port, question and channels and
 * returns evidence about the batch just given. explain_failure joins the two into a brief text and
 * a detail, so a load must be taken before its reading. Lines the tool can't interpret are kept
 * and reported as unknown. The file tests at the end check that a growing journal is read in
 * complete lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "driver_lines.h"
#include "journal_reading/journal_reader.h"
#include "journal_reading/journal_tail.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// Lines as the driver writes them, built by its own contract, so that a
// phrase changed in the driver changes here.
using namespace driver_lines;

// Lines with a timestamp in front, read as the tool reads the journal file.
std::vector<journal_line> parsed(const std::vector<std::string>& texts) {
    std::vector<journal_line> lines;
    for (const auto& text : texts) {
        const auto line = contract::read_frame("2025-03-14 10:15:02.250 " + text);
        EXPECT_TRUE(line.has_value()) << text;
        // A text without a valid frame has failed the test already; it is left out so that the
        // empty optional isn't dereferenced.
        if (line) lines.push_back(*line);
    }
    return lines;
}

const std::string port_open = opened("COM3");
// The line of a reading that failed for want of a link; alone it doesn't say why there is none,
// which is left to the facts of the load.
const std::string no_link_reading = no_link(0);
const std::string no_name = text(contract::no_port_name{});

// The lines come in the order of a real load: library, ports probed, question, answer, opening.
// The port that wasn't listed must not appear in listed_ports, and the answer and the port opened
// are stored apart although they are equal here.
TEST(Journal, FactsOfTheLoadLast) {
    journal_facts facts;
    take_lines(facts, parsed({
                          text(contract::library_loaded{"1.0.0", 64, "/opt/v.so", "/usr/bin/acq", 42}),
                          listed("/dev/ttyUSB0"),
                          text(contract::port_not_listed{"/dev/ttyS0", "absent"}),
                          listed("/dev/ttyACM0"),
                          text(contract::question_asked{contract::question_place::terminal, "Choix du port"}),
                          text(contract::question_answered{"/dev/ttyUSB1"}),
                          text(contract::port_opening{"/dev/ttyUSB1", contract::opening::not_opened, "absent"}),
                      }));
    EXPECT_TRUE(facts.any_line);
    EXPECT_EQ(facts.listed_ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0"}));
    EXPECT_EQ(facts.question, question_outcome::answered);
    EXPECT_EQ(facts.answer, "/dev/ttyUSB1");
    EXPECT_EQ(facts.link, link_state::failed_to_open);
    EXPECT_EQ(facts.port, "/dev/ttyUSB1");
    EXPECT_EQ(facts.open_failure, "absent");

    // A later batch about one reading keeps what the load said.
    const auto evidence = take_lines(facts, parsed({no_link_reading}));
    EXPECT_EQ(evidence.end, exchange_end::no_link);
    EXPECT_EQ(facts.link, link_state::failed_to_open);
}

// The link has three states here, and only a successful reopening leads from lost back to open.
TEST(Journal, LinkLostAndOpenedAgain) {
    journal_facts facts;
    take_lines(facts, parsed({port_open}));
    EXPECT_EQ(facts.link, link_state::open);
    EXPECT_EQ(facts.port, "COM3");
    take_lines(facts, parsed({text(contract::link_lost{})}));
    EXPECT_EQ(facts.link, link_state::lost);
    // A failed reopening must not turn lost into failed_to_open, which would be explained as a
    // port that never opened.
    take_lines(facts, parsed({text(contract::port_opening{"COM3", contract::opening::not_reopened, "absent"})}));
    EXPECT_EQ(facts.link, link_state::lost) << "still lost while the name does not open again";
    take_lines(facts, parsed({text(contract::port_opening{"COM3", contract::opening::reopened, "9600 bauds"})}));
    EXPECT_EQ(facts.link, link_state::open);
}

// Texts from outside the driver, quoted in its lines, come back as they were.
TEST(Journal, QuotedTextsAreTakenAsTheDriverQuotedThem) {
    journal_facts facts;
    // The reply goes in with a real carriage return and line feed and comes out with them written
    // as escapes, so the expected text has doubled backslashes.
    auto evidence = take_lines(facts, parsed({sent(0), received("B:12.35 g\r\n"), good("12.35")}));
    EXPECT_EQ(evidence.received, "B:12.35 g\\r\\n") << "the reply as the journal shows it";
    take_lines(facts, parsed({text(contract::port_opening{"COM3", contract::opening::not_opened, "absent"})}));
    EXPECT_EQ(facts.port, "COM3");
    // An empty answer is a valid quotation and must be read as one.
    take_lines(facts, parsed({text(contract::question_answered{""})}));
    EXPECT_EQ(facts.answer, "");
    // Written by hand, since the contract always closes its quotations. The words before the mark
    // are known, but without the closing mark the line isn't taken as an answer and goes whole to
    // the unknown lines.
    evidence = take_lines(facts, parsed({"question : réponse « jamais fermé"}));
    EXPECT_EQ(evidence.unknown_lines, (std::vector<std::string>{"question : réponse « jamais fermé"}));
}

// One failure with the texts it must produce. Load and reading stay apart because they are taken
// by two calls, and moving a line from one list to the other changes the expected end, as the rows
// for a refused channel show.
struct explanation_case {
    std::vector<std::string> load;
    std::vector<std::string> reading;
    // The channel asked for, which may differ from the one the driver questioned.
    std::int32_t channel;
    // Judged on the reading's lines alone, so it can be none while the load still explains the
    // failure.
    exchange_end end;
    // Must match in full, whereas detail_part may stand anywhere in the detail.
    std::string brief;
    std::string detail_part;
    const char* meaning;
};

// Lets the table name a failure by its contract type: the parameter makes the conversion to
// contract::line, which text then writes out.
std::string failed_reply(contract::line line) { return text(line); }

// Pairs of rows differ by a single line, to fix what tips the explanation. One missing reply reads
// "pas encore de réponse"; a second in a row reads "pas de réponse"; and if the second command
// also threw away 11 stale bytes, sent(0, 11), the board answers but too late. Those 11 bytes
// after no earlier failure prove nothing, and the text stays at "pas encore". A change to one of
// these rules should move one row, not its neighbours.
std::vector<explanation_case> explanation_cases() {
    const auto asked_in_a_window = [](const char* message) {
        return text(contract::question_asked{contract::question_place::window, message});
    };
    const auto ended = [](contract::question_end why) { return text(contract::question_ended{why}); };
    // The reason is the same for a decimal comma and for a streaming board; the explanation has to
    // tell them apart from the reply itself, "B:12,35 g" against two full readings.
    const auto several = contract::unusable_why::several_numbers;
    // Long replies are shown by their start, and the cut never splits an escape: "A:1 g" and 13
    // escapes of 4 characters make 57, and the next escape is dropped whole. Some rows depend on
    // memory across batches: a refusal or a "not measured yet" written at load explains later
    // readings, until a command to that channel cancels the latter. With turn_given{2, 0} the
    // exchange belongs to channel 2, so channel 0 was answered from the cache although the end is
    // no_reply. The literal "\xAE" is split because the digits after it would join the escape.
    return {
        {{listed("COM3"), asked_in_a_window("disponibles : |COM3"), text(contract::question_cancelled{}), no_name},
         {no_link_reading},
         0,
         exchange_end::no_link,
         "question du port annulée",
         "la question du port a été annulée",
         "Escape, close box or an empty field"},
        {{ended(contract::question_end::nobody_to_ask), no_name},
         {no_link_reading},
         1,
         exchange_end::no_link,
         "personne pour choisir le port",
         "ni affichage graphique ni terminal",
         "no display and no terminal"},
        {{ended(contract::question_end::in_the_background), no_name},
         {no_link_reading},
         1,
         exchange_end::no_link,
         "question du port en arrière-plan",
         "au premier plan",
         "a background process"},
        {{ended(contract::question_end::display_lost), no_name},
         {no_link_reading},
         1,
         exchange_end::no_link,
         "question du port impossible",
         "(liaison avec l'affichage perdue)",
         "the question's window killed, or another reason the driver gives"},
        {{listed("COM3"), text(contract::candidates_absent{19, "Com1-2, Com4-20"}),
          text(contract::question_answered{"COM9"}),
          text(contract::port_opening{"COM9", contract::opening::not_opened, "absent"})},
         {no_link_reading},
         0,
         exchange_end::no_link,
         "le port choisi ne s'ouvre pas",
         "le port « COM9 » choisi au lancement ne s'ouvre pas (absent) ; ports trouvés au lancement : COM3",
         "a typed name that does not open"},
        {{port_open, text(contract::link_lost{})},
         {no_link_reading},
         0,
         exchange_end::no_link,
         "liaison perdue",
         "câble débranché",
         "the cable was pulled earlier"},
        {{port_open},
         {sent(0), no_reply()},
         0,
         exchange_end::no_reply,
         "pas encore de réponse",
         "pas encore de réponse de la balance à « A » sur « COM3 » dans le délai d'attente : une carte qui redémarre "
         "ou qui répond trop tard se verra à la lecture suivante",
         "a first reading without a reply: a late board or a silent one, the tool cannot know yet"},
        {{port_open, sent(2), no_reply()},
         {sent(0), no_reply()},
         0,
         exchange_end::no_reply,
         "pas de réponse",
         "n'a rien répondu à « A » sur « COM3 » dans le délai d'attente, deux fois de suite : est-ce le port de la "
         "carte",
         "a silent board: no reply twice, and nothing came late"},
        {{port_open, sent(2), no_reply()},
         {sent(0, 11), no_reply()},
         0,
         exchange_end::no_reply,
         "la balance répond trop tard",
         "sa réponse arrive après la fin du délai d'attente, et le pilote ne la prend pas ; allongez le délai "
         "(--wait 1000",
         "a late board: the reply missed before is thrown away before this command"},
        {{port_open},
         {sent(0, 11), no_reply()},
         0,
         exchange_end::no_reply,
         "pas encore de réponse",
         "pas encore de réponse",
         "stale bytes after a good exchange are no sign of a late board"},
        {{port_open},
         {sent(2), received("C:7\r\n"), unusable("C:7\r\n", contract::unusable_why::too_few_number_characters)},
         2,
         exchange_end::unusable_reply,
         "réponse inutilisable",
         "la réponse « C:7 » de la balance n'a pas de masse d'au moins deux chiffres",
         "a one-digit reply"},
        {{port_open},
         {sent(1), unusable("B:12,35 g\r\n", several)},
         1,
         exchange_end::unusable_reply,
         "virgule dans la réponse",
         "doit écrire un point (12.35)",
         "a decimal comma"},
        {{port_open},
         {sent(0, 72), unusable("Reading: 12.35 g\r\nReading: 12.35 g\r\n", several)},
         0,
         exchange_end::unusable_reply,
         "la carte envoie sans qu'on le lui demande",
         "la réponse « Reading: 12.35 g » puis « Reading: 12.35 g » contient plusieurs nombres",
         "a board streaming readings unasked: each line quoted, without its line end"},
        {{port_open},
         {sent(0, 300), unusable("\nReading: 12.35 g\r\nReading: 12.35 g\r\nReading: 12.35 g\r\n"
                                 "Reading: 12.35 g\r\n",
                                 several)},
         0,
         exchange_end::unusable_reply,
         "la carte envoie sans qu'on le lui demande",
         "la réponse « Reading: 12.35 g » puis « Reading: 12.35 g » puis « Reading: 12.35 g\\r… » contient",
         "a long stream is shown by its start, an empty line left out"},
        {{port_open},
         {sent(0), unusable("A:1 g\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE 2 g\r\n", several)},
         0,
         exchange_end::unusable_reply,
         "la carte envoie sans qu'on le lui demande",
         "« A:1 g\\xB1\\xB2\\xB3\\xB4\\xB5\\xB6\\xB7\\xB8\\xB9\\xBA\\xBB\\xBC\\xBD… »",
         "never cut inside an escape"},
        {{port_open},
         {sent(0), unusable("A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n", several)},
         0,
         exchange_end::unusable_reply,
         "la carte envoie sans qu'on le lui demande",
         "« A:12.35 g » puis « B:250.00 g » puis « C:0.50 g » contient plusieurs nombres : la carte envoie sans qu'on "
         "le lui demande (ou pour toutes les voies",
         "a board answering every channel at once"},
        {{port_open},
         {sent(0), unusable("one reading: 12.3 | average: 12.35\r\n", several)},
         0,
         exchange_end::unusable_reply,
         "la carte envoie sans qu'on le lui demande",
         "contient plusieurs nombres",
         "two numbers in one reply"},
        {{port_open},
         {sent(0), unusable("A:12\xAE"
                            "35 g\r\n",
                            contract::unusable_why::noise_in_number)},
         0,
         exchange_end::unusable_reply,
         "bruit sur la ligne",
         "la réponse « A:12\\xAE35 g » a un octet brouillé au milieu du nombre",
         "noise inside the number"},
        {{port_open},
         {sent(0), unusable("A:--.-- g\r\n", contract::unusable_why::no_digit)},
         0,
         exchange_end::unusable_reply,
         "réponse sans chiffre",
         "la carte répond « A:--.-- g », sans un chiffre",
         "a placeholder without a digit"},
        {{port_open},
         {sent(0), failed_reply(contract::interrupted_reply_reading{"A:12", 40})},
         0,
         exchange_end::interrupted_reply,
         "réponse interrompue",
         "la réponse « A:12 » s'est arrêtée avant sa fin de ligne",
         "a reply cut before its line end"},
        {{port_open},
         {sent(1), failed_reply(contract::other_channel_reading{"A:12.35 g\r\n", 0, 1})},
         1,
         exchange_end::other_channel,
         "réponse d'une autre voie",
         "« A:12.35 g\\r\\n », la ligne d'une autre voie sur « COM3 » : elle répond trop tard",
         "a late board's line for another channel"},
        {{port_open},
         {sent(0), failed_reply(contract::line_on_its_way_reading{"50.00 g\r\n", 3})},
         0,
         exchange_end::line_on_its_way,
         "ligne déjà en route",
         "la balance envoyait déjà une ligne quand le pilote lui a posé sa question sur « COM3 »",
         "a line on its way as the command went out"},
        {{port_open},
         {text(contract::not_measured_yet{2})},
         2,
         exchange_end::not_measured_yet,
         "voie pas encore mesurée",
         "la voie 2 n'a pas encore été mesurée depuis le chargement",
         "a channel not measured since the load"},
        {{port_open, text(contract::not_measured_yet{2})},
         {},
         2,
         exchange_end::none,
         "voie pas encore mesurée",
         "la voie 2 n'a pas encore été mesurée",
         "said once, it explains the channel's later readings from the cache"},
        {{port_open, text(contract::not_measured_yet{2}), sent(2), no_reply()},
         {},
         2,
         exchange_end::none,
         "lecture redonnée par le pilote",
         "sans interroger",
         "once its command went out, the channel has been measured"},
        {{port_open},
         {sent(0), "échange : réponse inutilisable « A:12.35 g\\r\\n », lecture -777.77 (une raison nouvelle)"},
         0,
         exchange_end::none,
         "ligne inconnue du journal",
         "une raison nouvelle",
         "a reason the tool does not know is reported, not guessed"},
        {{port_open},
         {sent(0), "échange : réponse tronquée, lecture -777.77"},
         0,
         exchange_end::none,
         "ligne inconnue du journal",
         "« échange : réponse tronquée, lecture -777.77 »",
         "an unknown failure line"},
        {{port_open},
         {sent(0), failed_reply(contract::cut_reply_reading{1024, 100.0})},
         0,
         exchange_end::endless_reply,
         "réponse sans fin",
         "envoie sans s'arrêter",
         "a board that never stops"},
        {{port_open},
         {sent(0), failed_reply(contract::device_gone_reading{})},
         0,
         exchange_end::device_gone,
         "balance disparue",
         "a disparu pendant la mesure",
         "device gone mid-exchange"},
        {{port_open},
         {text(contract::channel_refused{7})},
         7,
         exchange_end::refused_channel,
         "voie 7 inexistante",
         "le pilote n'a pas de voie 7 (ses voies : 0, 1, 2)",
         "a channel the driver does not have"},
        {{port_open, text(contract::channel_refused{7})},
         {},
         7,
         exchange_end::none,
         "voie 7 inexistante",
         "pas de voie 7",
         "the refusal, written once, still explains every later reading of the channel"},
        {{port_open},
         {},
         0,
         exchange_end::none,
         "lecture redonnée par le pilote",
         "sans interroger",
         "no exchange line: the driver's cache answered"},
        {{port_open},
         {text(contract::turn_given{2, 0}), sent(2), no_reply()},
         0,
         exchange_end::no_reply,
         "lecture redonnée par le pilote",
         "sans interroger",
         "the exchange went to another channel: this one answered from the cache"},
        {{},
         {},
         0,
         exchange_end::none,
         "pas de réponse de la balance (port ? câble ?)",
         "erreur de lecture, la balance n'a pas répondu (port choisi au lancement, câble, programme de la carte ?)",
         "a driver that keeps no journal: the general hint"},
    };
}

// Runs one case through the same steps as a real failure. It uses only the load, the reading and
// the channel; the expected texts are left for the caller to compare. Pass evidence_out to get the
// evidence as well, or leave it null.
failure_explanation explained(const explanation_case& c, reading_evidence* evidence_out = nullptr) {
    const std::vector<std::int32_t> declared = {0, 1, 2};
    // New facts on each call, so that a missed reply or refusal in one case can't weigh on the
    // next.
    journal_facts facts;
    // Must come before the reading: take_lines changes the facts in the order it is called, and
    // "twice in a row" counts a missed reply from the load.
    take_lines(facts, parsed(c.load));
    const auto evidence = take_lines(facts, parsed(c.reading));
    if (evidence_out != nullptr) *evidence_out = evidence;
    return explain_failure(facts, evidence, c.channel, declared);
}

// The end is checked beside the texts, so a failure shows whether the lines were misread or only
// badly explained.
TEST(Journal, EachFailureIsExplainedFromItsLines) {
    for (const auto& c : explanation_cases()) {
        reading_evidence evidence;
        const auto explanation = explained(c, &evidence);
        EXPECT_EQ(evidence.end, c.end) << c.meaning;
        EXPECT_EQ(explanation.brief, c.brief) << c.meaning;
        EXPECT_NE(explanation.detail.find(c.detail_part), std::string::npos) << c.meaning << ": " << explanation.detail;
        // Counted in characters, as the table row is; "é" is one column but two bytes.
        EXPECT_LE(utf8_length(explanation.brief), 45u) << "fits a row of the live table: " << c.meaning;
    }
}

// The board program's own words for "no mass to give", each told as the
// user guide tells it, with the thing to check.
TEST(Journal, TheBoardProgramsWordsAreExplained) {
    // These replies reach the tool with the same reason as a one-digit reply, too few number
    // characters. The words must therefore be recognised before the general rule about two digits
    // applies.
    const struct {
        const char* reply;
        const char* shown;  // as the teacher reads it
        const char* detail_part;
    } cases[] = {
        {"B:absent\r\n", "B:absent", "vérifiez ses fils DOUT, SCK, VCC et GND"},
        {"C:hors limites\r\n", "C:hors limites", "capteur surchargé"},
        {"A:mise a zero\r\n", "A:mise a zero", "fait ses premières mesures"},
        {"A:defaut convertisseur\r\n", "A:defaut convertisseur", "vérifiez ces deux fils"},
        {"B:mesure instable\r\n", "B:mesure instable", "revissez les bornes du module"},
    };
    // Compares counts only: a word added to the board program's list makes this fail until a case
    // is written for it. It stops the test, as the loop would otherwise pass without covering that
    // word.
    ASSERT_EQ(board_words().size(), std::size(cases)) << "every word of the board program has a case";
    for (const auto& c : cases) {
        // The expected texts are blank because explained() doesn't read them; this test makes its
        // own comparisons on the detail.
        const explanation_case reading{
            {port_open}, {sent(1), unusable(c.reply, contract::unusable_why::too_few_number_characters)},
            1,           exchange_end::unusable_reply,
            "",          "",
            c.reply};
        const auto explanation = explained(reading);
        EXPECT_NE(explanation.detail.find(c.detail_part), std::string::npos) << c.reply << ": " << explanation.detail;
        // The reply is quoted without its line end, so "B:absent\r\n" must appear as « B:absent ».
        EXPECT_NE(explanation.detail.find("la carte répond « " + std::string(c.shown) + " »"), std::string::npos)
            << explanation.detail;
        EXPECT_EQ(explanation.detail.find("deux chiffres"), std::string::npos) << "not the two-digit rule: " << c.reply;
        EXPECT_LE(utf8_length(explanation.brief), 45u) << c.reply;
    }
}

// Lines of known categories whose message the tool does not know are kept
// as unknown, whatever the category.
TEST(Journal, UnknownLinesAreKeptAsUnknown) {
    journal_facts facts;
    // Two unknown lines stand between known ones: the first has a known category and an unknown
    // message, the second an unknown category. Neither may keep the good reading after them from
    // being seen.
    const auto evidence =
        take_lines(facts, parsed({port_open, "port : « COM3 » dort", "nouveau : quelque chose", good("12.35")}));
    EXPECT_EQ(evidence.end, exchange_end::reading);
    // Kept in order, with category and message but no timestamp, ready to be quoted in a report.
    EXPECT_EQ(evidence.unknown_lines, (std::vector<std::string>{"port : « COM3 » dort", "nouveau : quelque chose"}));
}

// Repeating the readings makes sense only while a port may still open. After a cancelled question
// there is no name to try, whereas a typed name or a lost link can come back when another program
// frees the port or the cable returns.
TEST(Journal, OnlyACancelledOrUnaskedQuestionStopsTheReadings) {
    const struct {
        std::vector<std::string> load;
        bool stops;
        const char* meaning;
    } cases[] = {
        {{text(contract::question_cancelled{}), no_name}, true, "cancelled: no name to open"},
        {{text(contract::question_answered{"COM9"}),
          text(contract::port_opening{"COM9", contract::opening::not_opened, "occupé par un autre programme"})},
         false,
         "a typed name is tried again at each reading"},
        {{port_open, text(contract::link_lost{})}, false, "a lost link is opened again when the cable is back"},
    };
    for (const auto& c : cases) {
        journal_facts facts;
        take_lines(facts, parsed(c.load));
        // The same failing line for every row, so that the load alone decides the result.
        const auto evidence = take_lines(facts, parsed({no_link_reading}));
        EXPECT_EQ(no_port_for_good(facts, evidence), c.stops) << c.meaning;
    }
}

// A comma between two digits is passed over by the driver, which turns 12,35 into 1235; the
// warning gives both numbers. A comma followed by a blank, or standing between letters, separates
// fields and raises nothing.
TEST(Journal, DecimalCommaInAReplyIsFlagged) {
    const struct {
        const char* received;
        const char* warning_part;  // nullptr: no warning
        const char* shown;
        const char* meaning;
    } cases[] = {
        {"B:12,35 g\\r\\n", "lit 1235 au lieu de 12.35", "B:12,35 g", "a decimal comma"},
        {"A:-3,5 g\\r\\n", "lit 35 au lieu de 3.5", "A:-3,5 g", "a negative mass with a comma"},
        {"A:12.35 g\\r\\n", nullptr, "", "a point: right"},
        {"A:12, 35\\r\\n", nullptr, "", "a comma then a space separates two fields"},
        {"A,B:12.35\\r\\n", nullptr, "", "a comma between letters"},
        {"", nullptr, "", "nothing received"},
    };
    for (const auto& c : cases) {
        // Only the reply is set: the warning must not depend on how the exchange ended.
        reading_evidence evidence;
        evidence.received = c.received;
        const auto warning = decimal_comma_warning(evidence);
        if (c.warning_part == nullptr) {
            EXPECT_FALSE(warning.has_value()) << c.meaning;
            continue;
        }
        ASSERT_TRUE(warning.has_value()) << c.meaning;
        EXPECT_NE(warning->find(c.warning_part), std::string::npos) << c.meaning << ": " << *warning;
        // The guillemets are part of the search, so a reply shown with its line end still attached
        // would not match.
        EXPECT_NE(warning->find("« " + std::string(c.shown) + " »"), std::string::npos)
            << "shows the reply: " << *warning;
    }
}

// The value was accepted, so the end is a reading and not a failure, yet command and reply must be
// kept: the comma warning works on exactly such a reply.
TEST(Journal, TheReplyOfAGoodReadingIsKept) {
    journal_facts facts;
    const auto evidence = take_lines(facts, parsed({sent(1), received("B:12,35 g\r\n"), good("1235")}));
    EXPECT_EQ(evidence.end, exchange_end::reading);
    // Channel 1 is asked with the letter B, and only the letter between the marks is stored.
    EXPECT_EQ(evidence.sent, "B");
    EXPECT_EQ(evidence.received, "B:12,35 g\\r\\n");
}

// A journal file for one test, named after the address of the fixture object and removed before
// and after. Tests change it only through append, as a driver would add to its journal.
class JournalFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("vardelo-journal-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt"))
                    .string();
        // The tests start from a missing file; one left by a run that was cut short would change
        // the sizes and lines they count. Removing a file that isn't there is no error.
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    void append(const std::string& text) {
        // The stream is closed at the end of each call, which flushes it, so the tail sees all of
        // the text. Binary mode keeps the bytes the same on each platform, and no line end is
        // added: a test can write half a line.
        std::ofstream file(path_, std::ios::binary | std::ios::app);
        file << text;
    }
    std::string path_;
};

TEST_F(JournalFileTest, TailReadsCompleteLinesAddedAfterItsStart) {
    append("2025-03-14 10:00:00.000 échange : lecture 1 d'un passage précédent\n");
    // Starts at the present end of the file, which leaves out the lines of earlier runs.
    journal_tail tail(path_, file_size_or_zero(path_));
    EXPECT_TRUE(tail.new_lines().empty()) << "what was there before the start is not read";

    // The text ends in the middle of a line, as when the tool reads while the driver is writing.
    append("2025-03-14 10:00:01.000 question : annulée\n2025-03-14 10:00:01.001 port : aucun");
    auto lines = tail.new_lines();
    ASSERT_EQ(lines.size(), 1u) << "the line being written waits for its end";
    EXPECT_EQ(lines[0].category, "question");

    // The first part was held back by the tail, so the message must come out joined across the two
    // appends. The line after it has no timestamp; it is skipped and doesn't count as a line.
    append(" nom, pas de liaison\nligne abîmée\n");
    lines = tail.new_lines();
    ASSERT_EQ(lines.size(), 1u) << "the rest of the line, and a line without the layout is skipped";
    EXPECT_EQ(lines[0].message, "aucun nom, pas de liaison");
    // Lines already returned don't come back.
    EXPECT_TRUE(tail.new_lines().empty());
}

TEST_F(JournalFileTest, AFileNotThereYetGivesNoLinesUntilItIs) {
    // There is no file yet: its size is taken as 0, and asking for lines gives an empty list, not
    // an error.
    journal_tail tail(path_, file_size_or_zero(path_));
    EXPECT_TRUE(tail.new_lines().empty());
    append("2025-03-14 10:00:01.000 refus : voie 7 inexistante\n");
    // The same tail finds the file once it exists and reads it from the start, so the tool may be
    // started before the driver writes its first line.
    EXPECT_EQ(tail.new_lines().size(), 1u);
}

}  // namespace
}  // namespace vardelo_host
