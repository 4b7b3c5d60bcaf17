/*
 * Turns the text lines of a driver's journal into an explanation of why a reading failed. Each
 * line is split into category and message, and take_lines then does two things with a batch: it
 * updates facts that last, such as the port and the state of the link, and returns evidence about
 * that batch alone. explain_failure needs both, so the lines of the load must be taken before
 * those of the reading. The last tests follow the file itself as it grows, through a tail that
 * hands over complete lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "journal.h"
#include "journal_file.h"
#include "text_encoding.h"

namespace vardelo_host {
namespace {

// Lines as a driver writes them, with a timestamp in front.
std::vector<JournalLine> lines_of(std::initializer_list<const char*> texts) {
  std::vector<JournalLine> lines;
  for (const char* text : texts) {
    const auto line = parse_journal_line(std::string("2025-03-14 10:15:02.250 ") + text);
    EXPECT_TRUE(line.has_value()) << text;
    // A text that doesn't parse has already failed the test above; skipping it avoids
    // dereferencing an empty optional.
    if (line) lines.push_back(*line);
  }
  return lines;
}

// The category is the single word between the timestamp and the first " : ", so a message may hold
// that separator itself, as in "ouvert : 9600 bauds". A line end of either style is dropped.
// Without a date, or with two words as category, the line is no journal line.
TEST(Journal, LineLayout) {
  const struct {
    const char* line;
    const char* category;  // nullptr: not a journal line
    const char* message;
  } cases[] = {
      {"2025-03-14 10:15:02.250 échange : lecture 12.35", "échange", "lecture 12.35"},
      {"2025-03-14 10:15:02.250 port : « COM3 » ouvert : 9600 bauds\n", "port", "« COM3 » ouvert : 9600 bauds"},
      {"2025-03-14 10:15:02.250 question : annulée\r\n", "question", "annulée"},
      {"2025-03-14 10:15:02.250 refus : voie 7 inexistante", "refus", "voie 7 inexistante"},
      {"10:15:02.250 sonde : x", nullptr, nullptr},
      {"pas une ligne du journal", nullptr, nullptr},
      {"2025-03-14 10:15:02.250 deux mots : x", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto line = parse_journal_line(c.line);
    if (c.category == nullptr) {
      EXPECT_FALSE(line.has_value()) << c.line;
      continue;
    }
    ASSERT_TRUE(line.has_value()) << c.line;
    EXPECT_EQ(line->category, c.category) << c.line;
    EXPECT_EQ(line->message, c.message) << c.line;
  }
}

// Takes what stands between the first pair of guillemets, without the blanks beside them. An empty
// quotation gives an empty string, which differs from nullopt, the answer when a mark is missing.
// The doubled backslashes are the journal's own escapes, kept as text.
TEST(Journal, QuotedText) {
  EXPECT_EQ(quoted_text("reçu « B:12.35 g\\r\\n » (11 octets)"), "B:12.35 g\\r\\n");
  EXPECT_EQ(quoted_text("« COM3 » ne s'ouvre pas (absent)"), "COM3");
  EXPECT_EQ(quoted_text("réponse « » vide"), "");
  EXPECT_EQ(quoted_text("sans guillemets"), std::nullopt);
  EXPECT_EQ(quoted_text("« jamais fermé"), std::nullopt);
}

// One load leaves several facts side by side. The port marked "non listé" must stay out of
// listed_ports although its line contains the word "listé", and the reason for the failed opening
// is the text in parentheses.
TEST(Journal, FactsOfTheLoadLast) {
  JournalFacts facts;
  take_lines(facts, lines_of({
                        "chargement : vardelo_arduino_SEN0160 1.0.0 (processus 42)",
                        "sonde : /dev/ttyUSB0 listé",
                        "sonde : /dev/ttyS0 non listé (absent)",
                        "sonde : /dev/ttyACM0 listé",
                        "question : posée sur le terminal : Choix du port",
                        "question : réponse « /dev/ttyUSB1 »",
                        "port : « /dev/ttyUSB1 » ne s'ouvre pas (absent)",
                    }));
  EXPECT_TRUE(facts.any_line);
  EXPECT_EQ(facts.listed_ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0"}));
  EXPECT_EQ(facts.question, QuestionOutcome::answered);
  EXPECT_EQ(facts.answer, "/dev/ttyUSB1");
  EXPECT_EQ(facts.link, LinkState::failed_to_open);
  EXPECT_EQ(facts.port, "/dev/ttyUSB1");
  EXPECT_EQ(facts.open_failure, "absent");

  // A later batch about one reading keeps what the load said.
  const auto evidence = take_lines(facts, lines_of({"échange : pas de liaison, lecture -777.77"}));
  EXPECT_EQ(evidence.end, ExchangeEnd::no_link);
  EXPECT_EQ(facts.link, LinkState::failed_to_open);
}

// Each batch moves the same facts on, so the state after a call depends on the calls before it.
TEST(Journal, LinkLostAndOpenedAgain) {
  JournalFacts facts;
  take_lines(facts, lines_of({"port : « COM3 » ouvert (9600 bauds, 8N1)"}));
  EXPECT_EQ(facts.link, LinkState::open);
  EXPECT_EQ(facts.port, "COM3");
  take_lines(facts, lines_of({"port : liaison perdue"}));
  EXPECT_EQ(facts.link, LinkState::lost);
  take_lines(facts, lines_of({"port : « COM3 » rouvert"}));
  EXPECT_EQ(facts.link, LinkState::open);
}

// One row of the table: the lines of the load and of the reading are kept apart because they are
// taken in two calls, the first for its facts and the second for its evidence.
struct ExplanationCase {
  std::vector<const char*> load;
  std::vector<const char*> reading;
  // The channel that was asked for; the refusal text names it.
  std::int32_t channel;
  // What the reading's lines alone say. It is none when the batch holds no exchange line, even if
  // the load explains the failure.
  ExchangeEnd end;
  // Compared whole, while detail_part need only occur somewhere in the longer text.
  const char* brief;
  const char* detail_part;
  const char* meaning;
};

// The first six rows share the same reading line and the same end, no_link, so only the facts of
// the load can tell them apart: question cancelled, nobody to ask, background process, display
// lost, typed name not opening, cable pulled. The last two rows have no reading line at all. With
// an open port, that means the driver answered from its cache; with no journal line whatever, only
// the general hint is left.
const ExplanationCase explanation_cases[] = {
    {{"sonde : COM3 listé", "question : posée dans une fenêtre : Choix", "question : annulée",
      "port : aucun nom, pas de liaison"},
     {"échange : pas de liaison, lecture -777.77"},
     0, ExchangeEnd::no_link, "question du port annulée", "la question du port a été annulée",
     "Escape, close box or an empty field"},
    {{"question : ni affichage ni terminal, annulée", "port : aucun nom, pas de liaison"},
     {"échange : pas de liaison, lecture -777.77"},
     1, ExchangeEnd::no_link, "personne pour choisir le port", "ni affichage graphique ni terminal",
     "no display and no terminal"},
    {{"question : processus en arrière-plan, annulée", "port : aucun nom, pas de liaison"},
     {"échange : pas de liaison, lecture -777.77"},
     1, ExchangeEnd::no_link, "question du port en arrière-plan", "au premier plan", "a background process"},
    {{"question : liaison avec l'affichage perdue, annulée", "port : aucun nom, pas de liaison"},
     {"échange : pas de liaison, lecture -777.77"},
     1, ExchangeEnd::no_link, "question du port impossible", "(liaison avec l'affichage perdue)",
     "the question's window killed, or another reason the driver gives"},
    {{"sonde : COM3 listé", "question : réponse « COM9 »", "port : « COM9 » ne s'ouvre pas (absent)"},
     {"échange : pas de liaison, lecture -777.77"},
     0, ExchangeEnd::no_link, "le port tapé ne s'ouvre pas",
     "le port « COM9 » tapé au chargement ne s'ouvre pas (absent) ; ports trouvés au chargement : COM3",
     "a typed name that does not open"},
    {{"port : « COM3 » ouvert", "port : liaison perdue"},
     {"échange : pas de liaison, lecture -777.77"},
     0, ExchangeEnd::no_link, "liaison perdue", "câble débranché", "the cable was pulled earlier"},
    {{"port : « COM3 » ouvert"},
     {"échange : voie 0, commande « A » envoyée (300 ms)", "échange : pas de réponse, lecture -777.77"},
     0, ExchangeEnd::no_reply, "pas de réponse", "n'a rien répondu à « A » sur « COM3 »", "silent board"},
    {{"port : « COM3 » ouvert"},
     {"échange : voie 2, commande « C » envoyée", "échange : reçu « C:7\\r\\n » (5 octets)",
      "échange : réponse inutilisable « C:7\\r\\n », lecture -777.77"},
     2, ExchangeEnd::unusable_reply, "réponse inutilisable", "la réponse « C:7\\r\\n » de la balance a moins de deux",
     "a one-digit reply"},
    {{"port : « COM3 » ouvert"},
     {"échange : voie 0, commande « A » envoyée", "échange : réponse coupée, lecture -777.77"},
     0, ExchangeEnd::endless_reply, "réponse sans fin", "envoie sans s'arrêter", "a board that never stops"},
    {{"port : « COM3 » ouvert"},
     {"échange : voie 0, commande « A » envoyée", "échange : appareil disparu, lecture -777.77"},
     0, ExchangeEnd::device_gone, "balance disparue", "a disparu pendant la mesure", "device gone mid-exchange"},
    {{"port : « COM3 » ouvert"},
     {"refus : voie 7 inexistante (ead, lecture -777.77)"},
     7, ExchangeEnd::refused_channel, "voie 7 inexistante", "pas de voie ead 7 (voies déclarées : 0, 1, 2)",
     "a channel the driver does not have"},
    {{"port : « COM3 » ouvert"}, {}, 0, ExchangeEnd::none, "lecture redonnée par le pilote", "sans interroger",
     "no exchange line: the driver's cache answered"},
    {{}, {}, 0, ExchangeEnd::none, "pas de réponse de la balance (port ? câble ?)",
     "erreur de lecture, la balance n'a pas répondu (port choisi au chargement, câble, programme de la carte ?)",
     "a driver that keeps no journal: the general hint"},
};

TEST(Journal, EachFailureIsExplainedFromItsLines) {
  // The refusal detail lists these numbers, as "0, 1, 2", beside the channel asked for.
  const std::vector<std::int32_t> declared = {0, 1, 2};
  for (const auto& c : explanation_cases) {
    // Fresh facts for each row, or the port and question of one case would explain the next.
    JournalFacts facts;
    std::vector<JournalLine> load;
    // The optional is dereferenced without a check, so each text in the table must fit the journal
    // layout.
    for (const char* text : c.load) load.push_back(*parse_journal_line(std::string("2025-03-14 10:15:02.250 ") + text));
    std::vector<JournalLine> reading;
    for (const char* text : c.reading) {
      reading.push_back(*parse_journal_line(std::string("2025-03-14 10:15:03.250 ") + text));
    }
    // The load goes first: its facts must be in place when the failure is explained. The evidence
    // it returns is not needed.
    take_lines(facts, load);
    const auto evidence = take_lines(facts, reading);
    EXPECT_EQ(evidence.end, c.end) << c.meaning;
    const auto explanation = explain_failure(facts, evidence, c.channel, declared);
    EXPECT_EQ(explanation.brief, c.brief) << c.meaning;
    EXPECT_NE(explanation.detail.find(c.detail_part), std::string::npos) << c.meaning << ": " << explanation.detail;
    // The length is taken in characters, since accents need more than one byte each in UTF-8.
    EXPECT_LE(utf8_length(explanation.brief), 45u) << "fits a row of the live table: " << c.meaning;
  }
}

// The warning shows what the driver makes of a comma: it passes over it, so "12,35" is read as
// 1235, a hundred times too much. Only a comma with a digit on both sides counts, which leaves out
// "12, 35" and "A,B". The sign of "-3,5" doesn't appear in the numbers of the warning.
TEST(Journal, DecimalCommaInAReplyIsFlagged) {
  const struct {
    const char* received;
    const char* warning_part;  // nullptr: no warning
    const char* meaning;
  } cases[] = {
      {"B:12,35 g\\r\\n", "lit 1235 au lieu de 12.35", "a decimal comma"},
      {"A:-3,5 g\\r\\n", "lit 35 au lieu de 3.5", "a negative mass with a comma"},
      {"A:12.35 g\\r\\n", nullptr, "a point: right"},
      {"A:12, 35\\r\\n", nullptr, "a comma then a space separates two fields"},
      {"A,B:12.35\\r\\n", nullptr, "a comma between letters"},
      {"", nullptr, "nothing received"},
  };
  for (const auto& c : cases) {
    // Built by hand with only the reply filled in, since the warning takes nothing else.
    ReadingEvidence evidence;
    evidence.received = c.received;
    const auto warning = decimal_comma_warning(evidence);
    if (c.warning_part == nullptr) {
      EXPECT_FALSE(warning.has_value()) << c.meaning;
      continue;
    }
    ASSERT_TRUE(warning.has_value()) << c.meaning;
    EXPECT_NE(warning->find(c.warning_part), std::string::npos) << c.meaning << ": " << *warning;
    EXPECT_NE(warning->find("« " + std::string(c.received) + " »"), std::string::npos) << "shows the reply";
  }
}

// A reply with a decimal comma still ends as a reading, because the driver did give a value. The
// reply has to be kept for the comma warning to have something to examine.
TEST(Journal, TheReplyOfAGoodReadingIsKept) {
  JournalFacts facts;
  const auto evidence = take_lines(facts, lines_of({"échange : voie 1, commande « B » envoyée",
                                                    "échange : reçu « B:12,35 g\\r\\n » (11 octets)",
                                                    "échange : lecture 1235"}));
  EXPECT_EQ(evidence.end, ExchangeEnd::reading);
  EXPECT_EQ(evidence.sent, "B");
  EXPECT_EQ(evidence.received, "B:12,35 g\\r\\n");
}

// Gives each test a journal file of its own in the temporary directory. GoogleTest builds a new
// fixture object for each test, and its address makes the name.
class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("vardelo-journal-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt"))
                .string();
    // Removes what an interrupted run may have left under the same name; the tests count on
    // starting without a file.
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // Opens and closes the file on each call, so the text has left the stream's buffer before the
  // tail reads. Append mode creates the file when needed, and binary mode keeps "\n" as one byte
  // on Windows too.
  void append(const std::string& text) {
    std::ofstream file(path_, std::ios::binary | std::ios::app);
    file << text;
  }
  std::string path_;
};

TEST_F(JournalFileTest, TailReadsCompleteLinesAddedAfterItsStart) {
  append("2025-03-14 10:00:00.000 échange : lecture 1 d'un passage précédent\n");
  // The starting point is the size at this moment, so the line appended above lies before it.
  JournalTail tail(path_, file_size_or_zero(path_));
  EXPECT_TRUE(tail.new_lines().empty()) << "what was there before the start is not read";

  // One complete line and the start of another. The second has no line end yet and must be held
  // back, not parsed as it stands.
  append("2025-03-14 10:00:01.000 question : annulée\n2025-03-14 10:00:01.001 port : aucun");
  auto lines = tail.new_lines();
  ASSERT_EQ(lines.size(), 1u) << "the line being written waits for its end";
  EXPECT_EQ(lines[0].category, "question");

  // Completes the line held back: "port : aucun" and " nom, pas de liaison" must come out joined
  // as one message. The second line has no timestamp and is dropped without stopping the tail.
  append(" nom, pas de liaison\nligne abîmée\n");
  lines = tail.new_lines();
  ASSERT_EQ(lines.size(), 1u) << "the rest of the line, and a line without the layout is skipped";
  EXPECT_EQ(lines[0].message, "aucun nom, pas de liaison");
  // A line is handed over once; with nothing added, the next call is empty.
  EXPECT_TRUE(tail.new_lines().empty());
}

// A missing file counts as size 0, so the tail starts at 0 and reads the file from its first byte
// once it appears.
TEST_F(JournalFileTest, AFileNotThereYetGivesNoLinesUntilItIs) {
  JournalTail tail(path_, file_size_or_zero(path_));
  EXPECT_TRUE(tail.new_lines().empty());
  append("2025-03-14 10:00:01.000 refus : voie 7 inexistante\n");
  EXPECT_EQ(tail.new_lines().size(), 1u);
}

}  // namespace
}  // namespace vardelo_host
