// The journal's lines: each kind built from its fields into the exact words
// the journal has always had, and read back into the same fields; what the
// writer never writes is no line.
#include "journal/journal_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_fields.h"

namespace vardelo::journal {
namespace {

// The fields come from a function each: a table of variants built in one
// initializer would cost the compiler gigabytes.
struct line_case {
    // A plain function pointer, so a row's lambda can capture nothing; each call builds the line
    // afresh, and the tests may call it several times for one row.
    line (*fields)();
    // Written out by hand and not produced by text_of, so that the writer and the reader are each
    // checked against the same fixed words. It must hold " : ", which split looks for.
    const char* text;  // "<category> : <message>"
};

// One row per kind (and per word of a kind's choices): the fields and the
// line, byte for byte.
const std::vector<line_case>& line_cases() {
    // Built once, at the first call, and then shared by reference between the tests. Adding a kind
    // to the variant needs a row here, or the count of kinds in the first test fails.
    static const std::vector<line_case> cases = {
        {[] {
             return line{
                 library_loaded{"1.0.0", 64, "/opt/balance/vardelo_arduino_SEN0160.so", "/usr/bin/acquisition", 4242}};
         },
         "chargement : vardelo_arduino_SEN0160 1.0.0, 64 bits, fichier /opt/balance/vardelo_arduino_SEN0160.so, "
         "programme /usr/bin/acquisition, processus 4242"},
        {[] {
             // The process number 4294967292 is 2^32 - 4: it does not fit a signed 32-bit field
             // and would show as -4 there. The paths have backslashes and a space, which this line
             // writes as they are, without escapes.
             return line{library_loaded{"1.0.0", 32, "Z:\\balance\\vardelo_arduino_SEN0160.dll",
                                        "C:\\Program Files\\acq.exe", 4294967292}};
         },
         "chargement : vardelo_arduino_SEN0160 1.0.0, 32 bits, fichier Z:\\balance\\vardelo_arduino_SEN0160.dll, "
         "programme C:\\Program Files\\acq.exe, processus 4294967292"},
        {[] { return line{library_unloaded{}}; }, "déchargement : ports fermés"},
        {[] { return line{port_listed{"/dev/ttyUSB0"}}; }, "sonde : /dev/ttyUSB0 listé"},
        {[] {
             return line{port_not_listed{"/dev/ttyS3", "occupé par un autre programme"}};
         },
         "sonde : /dev/ttyS3 non listé (occupé par un autre programme)"},
        {[] {
             // The count and the list are separate fields. They agree here: ttyS0-20 is 21 names,
             // ttyUSB1-20 is 20 and ttyACM0-20 is 21, 62 in all.
             return line{candidates_absent{62, "/dev/ttyS0-20, /dev/ttyUSB1-20, /dev/ttyACM0-20"}};
         },
         "sonde : 62 candidats absents (/dev/ttyS0-20, /dev/ttyUSB1-20, /dev/ttyACM0-20)"},
        {[] {
             // The question's own text holds " : ", so only the first separator of a line may be
             // taken as the end of its category.
             return line{question_asked{question_place::terminal, "disponibles : |/dev/ttyUSB0"}};
         },
         "question : posée sur le terminal (« disponibles : |/dev/ttyUSB0 »)"},
        {[] {
             return line{question_asked{question_place::window, "disponibles : |Com3|Com7"}};
         },
         "question : posée dans une fenêtre (« disponibles : |Com3|Com7 »)"},
        {[] { return line{question_answered{"Porté 3"}}; }, "question : réponse « Porté 3 »"},
        {[] { return line{question_cancelled{}}; }, "question : annulée"},
        {[] { return line{question_ended{question_end::nobody_to_ask}}; },
         "question : ni affichage ni terminal, annulée"},
        {[] { return line{question_ended{question_end::in_the_background}}; },
         "question : processus en arrière-plan du terminal, annulée"},
        {[] { return line{question_ended{question_end::display_lost}}; },
         "question : liaison avec l'affichage perdue, annulée"},
        {[] { return line{question_ended{question_end::window_impossible}}; },
         "question : fenêtre impossible à créer, annulée"},
        {[] { return line{question_ended{question_end::terminal_unusable}}; },
         "question : terminal inutilisable, annulée"},
        {[] { return line{question_ended{question_end::quit_requested}}; },
         "question : fin du programme demandée (WM_QUIT), annulée"},
        {[] {
             return line{
                 port_opening{"/dev/ttyUSB0", opening::opened, "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt"}};
         },
         "port : « /dev/ttyUSB0 » ouvert (9600 bauds, 8 bits, sans parité, 1 bit d'arrêt)"},
        {[] {
             // The reason ends with a parenthesis of its own, so the line ends with two: a reader
             // that stopped at the first one would lose the end of the field.
             return line{
                 port_opening{"COM9", opening::not_opened, "accès refusé (droits de l'utilisateur sur le port)"}};
         },
         "port : « COM9 » ne s'ouvre pas (accès refusé (droits de l'utilisateur sur le port))"},
        {[] {
             return line{port_opening{"COM3", opening::reopened, "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt"}};
         },
         "port : « COM3 » rouvert (9600 bauds, 8 bits, sans parité, 1 bit d'arrêt)"},
        {[] {
             return line{port_opening{"COM3", opening::not_reopened, "absent"}};
         },
         "port : « COM3 » ne se rouvre pas (absent)"},
        {[] { return line{no_port_name{}}; }, "port : aucun nom, pas de liaison"},
        {[] { return line{link_lost{}}; }, "port : liaison perdue (appareil disparu)"},
        {[] { return line{blanks_removed{"COM3"}}; }, "port : blancs autour du nom enlevés : « COM3 »"},
        {[] {
             // The fields are the channel, the wait in milliseconds and the bytes discarded before
             // sending. The letter is not a field but follows from the channel, 0 giving A and 2
             // giving C, and a discarded count of 0 leaves the last part of the line out.
             return line{command_sent{0, 300, 0}};
         },
         "échange : voie 0, commande « A » envoyée, attente 300 ms"},
        {[] {
             return line{command_sent{2, 0, 72}};
         },
         "échange : voie 2, commande « C » envoyée, attente 0 ms, 72 octets en attente jetés avant"},
        {[] {
             // The reply goes through the escaped notation, so its CR and LF cannot break the
             // journal's line in two. The count is of the raw bytes, 11 here, and not of the 13
             // characters shown.
             return line{reply_received{"A:12.35 g\r\n", 11, 300.4, 301.1}};
         },
         "échange : reçu « A:12.35 g\\r\\n » (11 octets, premier à +300.4 ms, dernier à +301.1 ms)"},
        {[] {
             // A tab, a backslash and bytes from 0x80 up: the backslash is doubled so that it
             // cannot be read as the start of an escape, and the high bytes are in hexadecimal
             // whatever encoding the device used.
             return line{reply_received{"12\t\\\x80\xE9\xFF", 8, 0.0, 12.5}};
         },
         "échange : reçu « 12\\t\\\\\\x80\\xE9\\xFF » (8 octets, premier à +0.0 ms, dernier à +12.5 ms)"},
        {[] { return line{reading_given{"12.35"}}; }, "échange : lecture 12.35"},
        {[] {
             // The first field is the channel whose turn it is, the second the one whose reading
             // was asked for; swapping them would still make a well-formed line, with the wrong
             // meaning.
             return line{turn_given{2, 0}};
         },
         "échange : tour de la voie 2, dont la lecture est la plus ancienne, demandée avant la voie 0"},
        {[] { return line{no_link_reading{0}}; },
         "échange : pas de liaison, lecture -777.77 (voie 0, commande « A » non envoyée)"},
        {[] { return line{no_reply_reading{500}}; },
         "échange : pas de réponse, lecture -777.77 (rien reçu 500 ms après l'attente)"},
        {[] { return line{device_gone_reading{}}; },
         "échange : appareil disparu, lecture -777.77 (le port sera rouvert au prochain échange)"},
        {[] {
             return line{cut_reply_reading{1024, 100.0}};
         },
         "échange : réponse coupée, lecture -777.77 (plus de 1024 octets ou de 100.0 ms sans fin de ligne ; la suite "
         "sera jetée)"},
        {[] {
             return line{line_on_its_way_reading{"50.00 g\r\n", 3}};
         },
         "échange : ligne en cours à l'envoi de la commande « 50.00 g\\r\\n », lecture -777.77 (3 octets en attente "
         "jetés avant la commande, le dernier au milieu d'une ligne)"},
        {[] {
             return line{interrupted_reply_reading{"A:12", 40}};
         },
         "échange : réponse interrompue avant sa fin de ligne « A:12 », lecture -777.77 (40 ms de silence sans la fin "
         "de ligne qui termine les réponses de cette carte ; la suite sera jetée)"},
        {[] {
             // The first number is the channel that answered and the second the one that was
             // asked. Both letters are derived: 1 gives « B: » and 0 gives « A ».
             return line{other_channel_reading{"B:250.00 g\r\n", 1, 0}};
         },
         "échange : réponse d'une autre voie « B:250.00 g\\r\\n », lecture -777.77 (voie 1 « B: » en réponse à la "
         "commande « A » de la voie 0)"},
        {[] {
             return line{unusable_reply_reading{"A:7\r\n", unusable_why::too_few_number_characters}};
         },
         "échange : réponse inutilisable « A:7\\r\\n », lecture -777.77 (moins de deux caractères de nombre)"},
        {[] {
             return line{unusable_reply_reading{"A:12,35 g\r\n", unusable_why::several_numbers}};
         },
         "échange : réponse inutilisable « A:12,35 g\\r\\n », lecture -777.77 (plusieurs nombres)"},
        {[] {
             // The literal is cut after \xAE because a hexadecimal escape takes every hexadecimal
             // digit that follows: in one piece, the 3 and the 5 of the number would become part
             // of it.
             return line{
                 unusable_reply_reading{"A:12\xAE"
                                        "35 g\r\n",
                                        unusable_why::noise_in_number}};
         },
         "échange : réponse inutilisable « A:12\\xAE35 g\\r\\n », lecture -777.77 (bruit dans le nombre)"},
        {[] {
             return line{unusable_reply_reading{"A:--.-- g\r\n", unusable_why::no_digit}};
         },
         "échange : réponse inutilisable « A:--.-- g\\r\\n », lecture -777.77 (aucun chiffre)"},
        {[] { return line{not_measured_yet{2}}; },
         "échange : pas encore de mesure de la voie 2, lecture -777.77 (aucun échange pour elle depuis le "
         "chargement : la première seconde n'en a aucun, puis chaque voie lue a son tour)"},
        {[] { return line{channel_refused{7}}; }, "refus : voie 7 inexistante (voies 0, 1, 2), lecture -777.77"},
        {[] { return line{channel_refused{-1}}; }, "refus : voie -1 inexistante (voies 0, 1, 2), lecture -777.77"},
    };
    return cases;
}

// The inverse of split, as long as the category itself holds no " : ".
std::string joined(const line_text& text) { return text.category + " : " + text.message; }

// Cuts at the first " : ", so a message may hold others, as the question's « disponibles : » does.
// The text must have one: without it find gives npos, and npos + 3 wraps round to 2, which would
// give a message cut from the wrong place.
line_text split(const std::string& text) {
    const std::size_t separator = text.find(" : ");
    return {text.substr(0, separator), text.substr(separator + 3)};
}

// Goes from fields to text only. The variant index of each row is gathered beside the comparison,
// so the table itself is checked for completeness.
TEST(JournalLines, EachKindIsBuiltWithTheJournalsWords) {
    // A set, as several rows share a kind: the four openings of a port count once.
    std::set<std::size_t> kinds;
    for (const line_case& c : line_cases()) {
        EXPECT_EQ(joined(text_of(c.fields())), c.text);
        kinds.insert(c.fields().index());
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<line>) << "every kind of line has a row";
}

// Goes from text to fields only, starting from the table's words and not from text_of's output: a
// mistake made alike by the writer and the reader would cancel out in a round trip, but not here.
TEST(JournalLines, EachLineIsReadBackIntoItsFields) {
    for (const line_case& c : line_cases()) {
        const line_text text = split(c.text);
        const std::optional<line> read = read_line(text.category, text.message);
        // An ASSERT and not an EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(read.has_value()) << c.text;
        // The equality below would fail on another kind too; the index apart tells a line taken
        // for the wrong kind from one with a wrong field.
        EXPECT_EQ(read->index(), c.fields().index()) << c.text;
        EXPECT_TRUE(*read == c.fields()) << c.text;
    }
}

// Any fields the library may write come back as they were: every byte of a
// reply, any count, a tenth of a millisecond, names of every kind.
TEST(JournalLines, RandomFieldsMakeTheRoundTrip) {
    // A fixed seed, so that a round that fails fails again at the next run.
    std::mt19937 random(22);
    const auto any_bytes = [&random](std::size_t longest) {
        // The length runs from 0 to longest inclusive, so empty replies are drawn too.
        std::string bytes(random() % (longest + 1), '\0');
        for (char& byte : bytes) byte = static_cast<char>(random() % 256);
        return bytes;
    };
    const auto any_text = [&random](std::size_t longest) {
        // Pieces and not bytes, so that the two bytes of é stay together. Parentheses, commas,
        // colons and spaces are among them because the lines use the same characters around their
        // fields, and a reader must not mistake one for the other.
        static const std::string pieces[] = {"a", "Z", " ", "0", "9", "-", ",", "(", ")", ":", "é", "|", "\\", "/"};
        std::string text;
        // The length is counted in pieces: 12 of them may take up to 24 bytes, if each is an é.
        for (std::size_t n = random() % (longest + 1); n > 0; --n) text += pieces[random() % std::size(pieces)];
        return text;
    };
    const auto any_number = [&random]() {
        // Half the numbers are multiplied by 100003, up to 99999 * 100003 = 10000199997, which is
        // beyond 32 bits. The cast comes before the product so that it is computed in 64 bits.
        const std::int64_t magnitude = static_cast<std::int64_t>(random() % 100000) * (random() % 2 ? 1 : 100003);
        // About a third are negated; a zero stays 0, so the -0 that the reader refuses cannot come
        // from here.
        return random() % 3 == 0 ? -magnitude : magnitude;
    };
    // Whole tenths from 0.0 to 2999.9. The line keeps one decimal, so a finer value such as 12.34
    // would come back as 12.3 and fail the exact comparison.
    const auto any_ms = [&random]() { return static_cast<double>(random() % 30000) / 10.0; };
    for (int round = 0; round < 2000; ++round) {
        // Each field is drawn within what its line can carry: channels stay from 0 to 2 where a
        // letter is derived from them, and the enumerations are cast from 0 up to their last
        // value, so a new value needs a larger modulus here. A reply's count is drawn apart from
        // its bytes, so the reader must give back the number written and not one recomputed from
        // the text.
        const std::vector<line> samples = {
            reply_received{any_bytes(40), static_cast<std::int64_t>(random() % 1025), any_ms(), any_ms()},
            unusable_reply_reading{any_bytes(40), static_cast<unusable_why>(random() % 4)},
            other_channel_reading{any_bytes(20), static_cast<std::int64_t>(random() % 3),
                                  static_cast<std::int64_t>(random() % 3)},
            line_on_its_way_reading{any_bytes(20), any_number()},
            command_sent{static_cast<std::int64_t>(random() % 3), any_number(),
                         static_cast<std::int64_t>(random() % 2000)},
            port_opening{any_text(12), static_cast<opening>(random() % 4), any_text(30)},
            port_not_listed{any_text(12), any_text(30)},
            question_asked{static_cast<question_place>(random() % 2), any_text(30)},
            library_loaded{"1.0.0", 32, any_text(30), any_text(30), any_number()},
            channel_refused{any_number()},
            reading_given{any_text(12)},
        };
        for (const line& fields : samples) {
            const line_text text = text_of(fields);
            // The category and the message go over as they are, without joined and split, so the
            // frame plays no part in this round trip.
            const std::optional<line> read = read_line(text.category, text.message);
            ASSERT_TRUE(read.has_value()) << joined(text);
            EXPECT_TRUE(*read == fields) << joined(text);
        }
    }
}

// A reader takes only what the writer writes: a message close to a line,
// but not one, is no line.
TEST(JournalLines, WhatTheWriterNeverWritesIsNoLine) {
    // The rule behind these rows is that one set of fields has one spelling. A \x41 could be
    // decoded as A, but the writer shows A as itself, so the text is refused; in the same way,
    // voie 1 must come with « B », although the number alone would tell the channel.
    const struct {
        const char* text;
        const char* meaning;
    } cases[] = {
        {"échange : voie 01, commande « B » envoyée, attente 300 ms", "a number with a zero in front"},
        {"échange : voie 1, commande « A » envoyée, attente 300 ms", "a letter that is not the channel's"},
        {"échange : voie 0, commande « A » envoyée, attente 300 ms, 5 octets", "an optional part cut short"},
        {"échange : voie 0, commande « A » envoyée", "a line cut short"},
        {"échange : reçu « A\\q » (2 octets, premier à +1.0 ms, dernier à +1.0 ms)", "an escape the writer has not"},
        {"échange : reçu « \\x41 » (1 octets, premier à +1.0 ms, dernier à +1.0 ms)", "a byte written as an escape"},
        {"échange : reçu « A » (1 octets, premier à +1.00 ms, dernier à +1.0 ms)", "two decimals"},
        {"échange : reçu « A » (1 octets, premier à +1 ms, dernier à +1.0 ms)", "no decimal"},
        {"échange : réponse inutilisable « A:12.35 g », lecture -777.77 (une raison nouvelle)", "a reason unknown"},
        {"échange : réponse tronquée, lecture -777.77", "a failure unknown"},
        {"échange : pas de réponse, lecture -777.77 (rien reçu)", "details of another layout"},
        {"refus : voie -0 inexistante (voies 0, 1, 2), lecture -777.77", "minus zero"},
        {"sonde : COM3 listé (absent)", "words after the end"},
        {"port : « COM3 » dort", "a port line unknown"},
        {"question : posée sur le bureau (« disponibles : »)", "a place unknown"},
        {"nouveau : quelque chose", "a category unknown"},
        {"port : annulée", "a question's words under another category"},
    };
    for (const auto& c : cases) {
        const line_text text = split(c.text);
        // Every row has a " : " for split, the unknown category included, so the refusal comes
        // from read_line and not from a badly cut text.
        EXPECT_FALSE(read_line(text.category, text.message).has_value()) << c.meaning << ": " << c.text;
    }
}

TEST(JournalLines, TheFrameHoldsTheTimeTheCategoryAndTheMessage) {
    // Year, month, day, hour, minute, second and millisecond. The small values show the padding: 2
    // becomes 02, and 3 milliseconds become 003, where an unpadded .3 would read as 300.
    const local_time at{2026, 12, 2, 9, 5, 1, 3};
    EXPECT_EQ(framed_line(at, {"sonde", "/dev/ttyUSB0 listé"}, "\r\n"),
              "2026-12-02 09:05:01.003 sonde : /dev/ttyUSB0 listé\r\n");
    // The line end is the caller's choice, and is added as given.
    EXPECT_EQ(framed_line(at, {"question", "annulée"}, "\n"), "2026-12-02 09:05:01.003 question : annulée\n");

    // The accepted rows end with LF, with CR LF or with nothing, and the end is not part of the
    // message; one of them has a second " : " that stays in it. The refused ones lack the date,
    // have an h for a colon, have no frame at all, or have a category that is empty or of two
    // words.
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
        {"2025-03-14 10h15:02.250 sonde : x", nullptr, nullptr},
        {"pas une ligne du journal", nullptr, nullptr},
        {"2025-03-14 10:15:02.250 deux mots : x", nullptr, nullptr},
        {"2025-03-14 10:15:02.250  : x", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto read = read_frame(c.line);
        if (c.category == nullptr) {
            EXPECT_FALSE(read.has_value()) << c.line;
            // Leaves before the comparisons below, which need a value and a category that is not
            // null.
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.line;
        EXPECT_EQ(read->category, c.category) << c.line;
        EXPECT_EQ(read->message, c.message) << c.line;
    }
    // A line built is a line read.
    const auto read = read_frame(framed_line(at, text_of(line{link_lost{}}), "\r\n"));
    // Stops here if the frame was refused, since read is dereferenced next.
    ASSERT_TRUE(read.has_value());
    // Compares the optional with a line directly: an empty one equals no line, so a refusal by
    // read_line fails here as well.
    EXPECT_TRUE(read_line(read->category, read->message) == line{link_lost{}});
}

// The fields as texts, as the tests' scripts get and give them
// (tools/journal_lines): every kind's come back as they were.
TEST(JournalLines, FieldsAsTextsMakeTheRoundTrip) {
    for (const line_case& c : line_cases()) {
        // Kept in one variable, so that the name, the texts and the final comparison all come from
        // the same line.
        const line fields = c.fields();
        const std::vector<std::string> texts = field_texts(fields);
        const std::optional<line> made = line_from_fields(kind_name(fields), texts);
        ASSERT_TRUE(made.has_value()) << c.text;
        EXPECT_TRUE(*made == fields) << c.text;
    }
    // Two texts for three fields: a discarded count of 0 is left out, as in the line itself, and
    // line_from_fields puts the 0 back. With 72 bytes discarded there would be a third text.
    EXPECT_EQ(field_texts(line{command_sent{2, 300, 0}}), (std::vector<std::string>{"2", "300"}));
    // The bytes are in the escaped notation and the times have one decimal, as in the journal, so
    // a script can pass them as printable text.
    EXPECT_EQ(field_texts(line{reply_received{"A:1\r\n", 5, 300.0, 301.5}}),
              (std::vector<std::string>{"A:1\\r\\n", "5", "300.0", "301.5"}));
    // A choice goes by its enumerator's name and not by the French words of the line.
    EXPECT_EQ(field_texts(line{question_ended{question_end::window_impossible}}),
              (std::vector<std::string>{"window_impossible"}));
    EXPECT_EQ(kind_name(line{channel_refused{7}}), "channel_refused");
    // In order: a field missing, one too many even with the optional count, a text that is no
    // number, an escape that does not exist, a word outside the enumeration, and an unknown kind.
    // Each gives no line, rather than one with default fields.
    for (const auto& wrong : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"command_sent", {"0"}},
             {"command_sent", {"0", "300", "5", "1"}},
             {"command_sent", {"zéro", "300"}},
             {"reply_received", {"\\q", "1", "0.0", "0.0"}},
             {"question_ended", {"bored"}},
             {"no_such_kind", {}},
         }) {
        EXPECT_FALSE(line_from_fields(wrong.first, wrong.second).has_value()) << wrong.first;
    }
}

TEST(JournalLines, TimesHaveOneDecimal) {
    // 302.14 lies below the middle of its tenth, so it goes down to 302.1 with no tie to settle.
    EXPECT_EQ(milliseconds(302.14), "302.1");
    EXPECT_EQ(milliseconds(0.0), "0.0");
    // 0.25 is exact in binary, so the tie is a real one; rounding halves up would give 0.3.
    EXPECT_EQ(milliseconds(0.25), "0.2");  // a tie goes to even
}

}  // namespace
}  // namespace vardelo::journal
