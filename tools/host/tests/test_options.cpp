/*
 * Checks how command lines become options or a one-line error in French, and that the usage text
 * matches what the tool offers. Lines are written as single strings, split into words by words()
 * and handed to parse_options() by parse(). The result holds either options or an error message,
 * so tests of good lines first make sure that options are present before reading them. Most cases
 * sit in tables, one for accepted lines, one for refused lines and smaller ones for the board's
 * settings and program loading.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "options.h"
#include "tool_status.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// Splits on white space with no quoting, so a test line cannot express an argument that is empty
// or contains a space. An empty line gives no words, which is how the bare start is tested.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

parsed_options parse(const std::string& line) {
    const auto args = words(line);
    // The words are destroyed when this function returns, so the result must not keep views into
    // them.
    return parse_options(args);
}

struct good_case {
    const char* line;
    tool_action action;
    const char* library;
    // The channels in the order typed, with repeats dropped: "2,0,2" gives {2, 0}. It is empty
    // when no list was given.
    std::vector<std::int32_t> channels;
    std::optional<long> count;
    std::optional<double> wait;
    // Has a default so that rows without a journal can leave it out.
    std::optional<std::string> journal = {};
};

// The word after --read is taken as its list when it looks like one: "0,2" is a list, "lib.so" is
// the library, and after "--" even "0" is a library. Only the empty line reads by default; "--wait
// 100" alone describes. Help wins even when an unknown option follows it. Waits of 0 and 32767 are
// the two ends of the accepted range.
const good_case good_lines[] = {
    {"lib.so", tool_action::describe, "lib.so", {}, {}, {}},
    {"--list lib.dll", tool_action::describe, "lib.dll", {}, {}, {}},
    {"-l lib.dll", tool_action::describe, "lib.dll", {}, {}, {}},
    {"--read lib.so", tool_action::read, "lib.so", {}, {}, {}},
    {"--read 0,2 lib.so", tool_action::read, "lib.so", {0, 2}, {}, {}},
    {"--read=1 lib.so", tool_action::read, "lib.so", {1}, {}, {}},
    {"-r 2,0,2 lib.so", tool_action::read, "lib.so", {2, 0}, {}, {}},
    {"lib.so --read", tool_action::read, "lib.so", {}, {}, {}},
    {"--read --count 3 lib.so", tool_action::read, "lib.so", {}, 3, {}},
    {"--read 0 -n 1 lib.so", tool_action::read, "lib.so", {0}, 1, {}},
    {"--count=2 --read lib.so", tool_action::read, "lib.so", {}, 2, {}},
    {"--wait 500 lib.so", tool_action::describe, "lib.so", {}, {}, 500.0},
    {"-w 0 lib.so", tool_action::describe, "lib.so", {}, {}, 0.0},
    {"--wait=32767 --read 1 lib.so", tool_action::read, "lib.so", {1}, {}, 32767.0},
    {"--wait 12.5 lib.so", tool_action::describe, "lib.so", {}, {}, 12.5},
    {"-- --read", tool_action::describe, "--read", {}, {}, {}},
    {"--read -- 0", tool_action::read, "0", {}, {}, {}},
    {"--help", tool_action::help, "", {}, {}, {}},
    {"-h --bogus", tool_action::help, "", {}, {}, {}},
    {"lib.so --version", tool_action::version, "", {}, {}, {}},
    {"-V", tool_action::version, "", {}, {}, {}},
    // No library: the driver beside the tool; nothing at all: a double-click, read.
    {"", tool_action::read, "", {}, {}, {}},
    {"--read 0", tool_action::read, "", {0}, {}, {}},
    {"--list", tool_action::describe, "", {}, {}, {}},
    {"--wait 100", tool_action::describe, "", {}, {}, 100.0},
    {"--journal journal.txt", tool_action::describe, "", {}, {}, {}, "journal.txt"},
    {"-j C:\\Bureau\\j.txt --read 0", tool_action::read, "", {0}, {}, {}, "C:\\Bureau\\j.txt"},
    {"--journal=j.txt lib.so", tool_action::describe, "lib.so", {}, {}, {}, "j.txt"},
    {"--menu", tool_action::menu, "", {}, {}, {}},
    {"-m --wait 100 lib.so", tool_action::menu, "lib.so", {}, {}, 100.0},
};

// The board's console: a setting, and the port it goes to.
TEST(Options, SettingsForTheBoardsConsole) {
    const struct {
        const char* line;
        // Filled in the order kind, channel, grams, zero_fixed. Fields that the kind does not use
        // are expected to stay at channel 0, no grams and false.
        setup_request setup;
        std::optional<std::string> port;
    } cases[] = {
        {"--tare 1", {setup_kind::tare, 1, {}, false}, std::nullopt},
        {"--port COM3 --tare 0", {setup_kind::tare, 0, {}, false}, "COM3"},
        {"--tare=2 -p /dev/ttyACM0", {setup_kind::tare, 2, {}, false}, "/dev/ttyACM0"},
        {"--etalonne 1 500", {setup_kind::calibrate, 1, "500", false}, std::nullopt},
        {"--etalonne 0 12,5 --port=COM7", {setup_kind::calibrate, 0, "12.5", false}, "COM7"},
        {"--zero fixe", {setup_kind::zero_mode, 0, {}, true}, std::nullopt},
        {"--zero=auto", {setup_kind::zero_mode, 0, {}, false}, std::nullopt},
        {"--reglages --port COM3", {setup_kind::settings, 0, {}, false}, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(c.line);
        // A failed ASSERT leaves the whole test, which keeps the lines below from reading options
        // that are not there; the remaining rows are then not run.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->action, tool_action::set_up);
        EXPECT_EQ(parsed.options->setup.kind, c.setup.kind);
        EXPECT_EQ(parsed.options->setup.channel, c.setup.channel);
        // The mass is kept as text, with a decimal comma turned into a point: "12,5" becomes
        // "12.5" and "500" stays as typed.
        EXPECT_EQ(parsed.options->setup.grams, c.setup.grams);
        EXPECT_EQ(parsed.options->setup.zero_fixed, c.setup.zero_fixed);
        EXPECT_EQ(parsed.options->port, c.port);
    }
    EXPECT_EQ(parse("--menu --port COM5").options->port, "COM5") << "the menu's port, asked for otherwise";
}

// The board program loaded through the bootloader: the file, if any, and the port.
TEST(Options, LoadingTheBoardProgram) {
    const struct {
        const char* line;
        // Empty when no file is named. A following word that starts an option is not taken as the
        // file, so in "--charge-programme --port COM3" the port is still read as a port.
        std::optional<std::string> file;
        std::optional<std::string> port;
    } cases[] = {
        {"--charge-programme", std::nullopt, std::nullopt},
        {"--charge-programme programme.hex --port COM3", "programme.hex", "COM3"},
        {"--port /dev/ttyUSB0 --charge-programme", std::nullopt, "/dev/ttyUSB0"},
        {"--charge-programme=C:\\Bureau\\balance.hex", "C:\\Bureau\\balance.hex", std::nullopt},
        {"--charge-programme --port COM3", std::nullopt, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(c.line);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->action, tool_action::load);
        EXPECT_EQ(parsed.options->program_file, c.file);
        EXPECT_EQ(parsed.options->port, c.port);
    }
}

// An empty line and "--read" both ask for a reading without naming a library; started_bare is what
// tells them apart.
TEST(Options, NothingAtAllIsADoubleClick) {
    EXPECT_TRUE(parse("").options->started_bare);
    EXPECT_FALSE(parse("--read").options->started_bare);
}

TEST(Options, GoodCommandLines) {
    for (const auto& c : good_lines) {
        const auto parsed = parse(c.line);
        ASSERT_TRUE(parsed.options.has_value()) << c.line << ": " << parsed.error;
        const auto& options = *parsed.options;
        EXPECT_EQ(options.action, c.action) << c.line;
        // The library column counts only for these two actions. The row "lib.so --version" leaves
        // it empty although a file is named.
        if (c.action == tool_action::describe || c.action == tool_action::read) {
            EXPECT_EQ(options.library_path, c.library) << c.line;
        }
        EXPECT_EQ(options.read_channels, c.channels) << c.line;
        EXPECT_EQ(options.count, c.count) << c.line;
        // Exact comparison of doubles is sound here because the waits in the table, such as 12.5
        // and 32767, have exact binary forms.
        EXPECT_EQ(options.wait_ms, c.wait) << c.line;
        EXPECT_EQ(options.journal_path, c.journal) << c.line;
    }
}

struct bad_case {
    const char* line;
    // Only a fragment of the message, so the rest of its wording can change without touching the
    // table.
    const char* message_part;
};

// Several rows differ only in what follows the option. In "--count lib.so" the file name is taken
// as the value and found incorrect, while a final "--count" has no value at all and gets the
// "attend" message. Messages name the option as typed, so "-n 2x" is reported for -n. A channel
// must be exactly 0, 1 or 2, hence "01" is refused. With two .hex files the first is the program
// and the second counts as a library, which loading does not accept.
const bad_case bad_lines[] = {
    {"a.so b.so", "un seul fichier"},
    {"--bogus lib.so", "option inconnue : --bogus"},
    {"-x lib.so", "option inconnue : -x"},
    {"--list=1 lib.so", "ne prend pas de valeur"},
    {"--help=1", "ne prend pas de valeur"},
    {"--read 1,,2 lib.so", "liste de voies incorrecte"},
    {"--read=x lib.so", "liste de voies incorrecte pour --read : « x »"},
    {"--read 40000 lib.so", "liste de voies incorrecte"},
    {"--read= lib.so", "liste de voies incorrecte"},
    {"--read --count lib.so", "nombre de lectures incorrect"},
    {"--read lib.so --count", "attend un nombre de lectures"},
    {"--read --count 0 lib.so", "nombre de lectures incorrect"},
    {"--read --count -3 lib.so", "nombre de lectures incorrect"},
    {"--read -n 2x lib.so", "nombre de lectures incorrect pour -n : « 2x »"},
    {"--count 2 lib.so", "--count ne sert qu'avec --read"},
    {"--list --read lib.so", "ne vont pas ensemble"},
    {"--wait lib.so", "délai incorrect"},
    {"lib.so --wait", "attend un délai"},
    {"--wait -1 lib.so", "délai incorrect"},
    {"--wait 32768 lib.so", "délai incorrect"},
    {"--wait nan lib.so", "délai incorrect"},
    {"--wait=1e9 lib.so", "délai incorrect"},
    {"lib.so --journal", "attend un nom de fichier"},
    {"--journal= lib.so", "attend un nom de fichier"},
    {"--tare", "voie incorrecte pour --tare (attendu : 0 pour les contacts 0-1"},
    {"--tare 3", "voie incorrecte pour --tare : « 3 »"},
    {"--tare 01", "voie incorrecte pour --tare : « 01 »"},
    {"--etalonne 1", "l'option --etalonne attend la voie puis la masse"},
    {"--etalonne 1 500g", "masse incorrecte pour --etalonne : « 500g » (attendu : la masse posée, en grammes"},
    {"--etalonne 1 -- ", "masse incorrecte pour --etalonne : « -- »"},
    {"--etalonne x 500", "voie incorrecte pour --etalonne : « x »"},
    {"--zero", "mode incorrect pour --zero (attendu : auto ou fixe)"},
    {"--zero fixed", "mode incorrect pour --zero : « fixed »"},
    {"--reglages=1", "ne prend pas de valeur"},
    {"--tare 0 --reglages", "--tare et --reglages ne vont pas ensemble : un réglage à la fois"},
    {"--tare 0 --read", "--tare parle au programme de la carte, sans pilote"},
    {"--zero auto lib.so", "--zero parle au programme de la carte, sans pilote"},
    {"--reglages --journal j.txt", "--reglages parle au programme de la carte"},
    {"--port COM3", "--port ne sert qu'avec --charge-programme, --tare, --etalonne, --zero, --reglages ou --menu"},
    {"--charge-programme=", "l'option --charge-programme attend un fichier .hex"},
    {"--charge-programme --tare 0", "--charge-programme et --tare ne vont pas ensemble"},
    {"--charge-programme a.hex b.hex", "--charge-programme parle au chargeur de démarrage de la carte, sans pilote"},
    {"--charge-programme --read", "--charge-programme parle au chargeur de démarrage"},
    {"--port COM3 --read", "--port ne sert qu'avec"},
    {"--port", "attend le nom du port de la carte"},
    {"--menu --read", "--read et --menu ne vont pas ensemble"},
    {"--menu --list", "--list et --menu ne vont pas ensemble"},
};

TEST(Options, BadCommandLinesExplainWhatIsWrong) {
    for (const auto& c : bad_lines) {
        const auto parsed = parse(c.line);
        // EXPECT rather than ASSERT: the error text can be read whatever the outcome, so one
        // failing row does not hide the others.
        EXPECT_FALSE(parsed.options.has_value()) << c.line;
        EXPECT_NE(parsed.error.find(c.message_part), std::string::npos) << c.line << " gave: " << parsed.error;
        // No line break is allowed even at the end of the message.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << c.line;
    }
}

TEST(Options, UsageAndVersion) {
    EXPECT_TRUE(usage_text().starts_with("utilisation : vardelo-host [OPTIONS] [BIBLIOTHÈQUE]\n"));
    // The macro must expand to a string that find() accepts.
    EXPECT_NE(usage_text().find(VARDELO_DRIVER_FILE_NAME), std::string::npos) << "names the driver taken by default";
    std::istringstream lines(usage_text());
    for (std::string line; std::getline(lines, line);) {
        // Counted in characters, because accented letters take more than one byte and would make a
        // line look too long. Staying below 80 also leaves the last column free.
        EXPECT_LT(utf8_length(line), 80u) << "fits an 80-column terminal: " << line;
    }
    // A new option has to be added here by hand, or its absence from the usage text goes
    // unnoticed. Entries with values, such as "--zero auto|fixe", also fix how those values are
    // written.
    for (const char* option :
         {"--list", "--read", "--count", "--wait", "--journal", "--help", "--version", "--menu", "--port", "--tare",
          "--etalonne", "--zero auto|fixe", "--reglages", "--charge-programme [FICHIER.hex]"}) {
        EXPECT_NE(usage_text().find(option), std::string::npos) << option;
    }
    // Every exit status, each on a line of its own, no two alike.
    std::set<int> codes;
    // A set keeps equal codes once, so two statuses sharing a code would make it smaller than the
    // list of statuses.
    for (const auto& entry : exit_statuses()) codes.insert(status_code(entry.status));
    EXPECT_EQ(codes.size(), exit_statuses().size());
    for (const auto& [status, meaning] : exit_statuses()) {
        const std::string code = std::to_string(status_code(status));
        // The code is right-aligned in five columns and followed by two spaces, so a one-digit
        // code is searched with four spaces before it. Codes must not exceed five characters,
        // since the unsigned subtraction would wrap around.
        EXPECT_NE(usage_text().find(std::string(5 - code.size(), ' ') + code + "  "), std::string::npos) << code;
    }
    // The pieces are joined at compile time, which requires VARDELO_HOST_VERSION to be a string
    // literal.
    EXPECT_EQ(version_text(), "vardelo-host " VARDELO_HOST_VERSION "\n");
}

}  // namespace
}  // namespace vardelo_host
