// What the tool says and which status it ends with when it loads the board
// program, against fake bootloaders and files of the test's own: the words
// of a load and of each refusal, the file found by default, the progress
// written on one line or drawn in place, the new program's version.
#include "loader/board_loading.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_bootloader.h"

namespace vardelo_host {
namespace {

using namespace vardelo_host::testing;

// Builds the text of an Intel HEX file of the given size from address 0, in data records of at
// most 16 bytes. The byte at an address is three times that address modulo 256, so a test can work
// out what a page should hold: address 0x0100 holds 00. The size must not go past 65536, because
// the address field has four digits.
std::string hex_file(std::size_t size) {
    std::string text;
    char line[64];
    for (std::size_t at = 0; at < size; at += 16) {
        // The last record is shorter when the size is not a multiple of 16: 100 bytes give six
        // full records and one of 4.
        const std::size_t count = std::min<std::size_t>(16, size - at);
        // The checksum adds up bytes, so the two halves of the address go in separately: 0x0110
        // counts as 0x01 + 0x10. The record type is 00 and adds nothing.
        unsigned sum = static_cast<unsigned>(count + (at >> 8 & 0xFF) + (at & 0xFF));
        std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(count), static_cast<unsigned>(at));
        text += line;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned byte = static_cast<unsigned>((at + i) * 3 & 0xFF);
            sum += byte;
            std::snprintf(line, sizeof line, "%02X", byte);
            text += line;
        }
        // The two's complement makes the whole record add up to 0 modulo 256. For a full first
        // record the sum is 16 + 0 + 360 = 0x178, so the line ends in 88.
        std::snprintf(line, sizeof line, "%02X\n", -sum & 0xFF);
        text += line;
    }
    return text + ":00000001FF\n";
}

// A screen that keeps what it was given.
class recorded_screen final : public live_screen {
  public:
    // Only a reference is kept, so the vector must outlive the screen. The fixture owns it, which
    // lets a test read the frames once the load has returned.
    explicit recorded_screen(std::vector<std::string>& frames) : frames_(frames) {}
    std::size_t columns() override { return 80; }
    // The markers share one list with the drawn lines, so a single comparison also checks that
    // drawing stays between begin and end.
    void begin() override { frames_.push_back("<begin>"); }
    void draw(std::span<const std::string> lines) override {
        frames_.insert(frames_.end(), lines.begin(), lines.end());
    }
    void end() override { frames_.push_back("<end>"); }

  private:
    std::vector<std::string>& frames_;
};

// One load with everything it touches. A test changes the members, calls run, then reads the
// texts, the frames and the board. Nothing is cleared between runs, so each load needs a fixture
// of its own.
struct loading_fixture {
    fake_board board;
    std::map<std::string, std::string> files{{"/outil/balance_sen0160.hex", hex_file(16118)}};
    bool on_a_terminal = false;
    std::vector<std::string> frames;
    std::string out;
    std::string err;

    exit_status run(const std::optional<std::string>& file = std::nullopt) {
        load_world world;
        world.io = {[this](std::string_view text) { out += text; }, [this](std::string_view text) { err += text; }};
        // Left unset away from a terminal, in which case the progress goes to out as text on one
        // line.
        if (on_a_terminal) world.screen = [this] { return std::make_unique<recorded_screen>(frames); };
        world.read_file = [this](const std::string& path) -> std::optional<std::string> {
            const auto found = files.find(path);
            // A path missing from the map reads as nullopt, which stands for a file that cannot be
            // read.
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        // Each path comes with the words shown for it, in the order of the search. A file named in
        // the call is shown by its path in quotes instead.
        world.default_files = {{"/outil/balance_sen0160.hex", "balance_sen0160.hex, à côté de l'outil"},
                               {"/balance_sen0160.hex", "balance_sen0160.hex, dans le dossier au-dessus de l'outil"}};
        // The port name is ignored and each call gives a new line over the same board, so what the
        // fake has recorded carries over when the port is opened again at another speed.
        world.open_line = [this](const std::string&) { return std::make_unique<fake_upload_line>(board); };
        return load_board_program("COM5", file, world);
    }
};

// The whole output is compared, so an added, lost or reordered line fails. 16118 bytes at 128 a
// page are 125 full pages and one of 118 bytes, hence 126.
TEST(BoardLoading, AnUnoIsLoadedAndItsNewProgramAnswers) {
    loading_fixture load;
    EXPECT_EQ(load.run(), exit_status::ok);
    EXPECT_EQ(load.out,
              "programme : balance_sen0160.hex, à côté de l'outil (16118 octets, 126 pages)\n"
              "« COM5 » ouvert à 115200 bauds : la carte redémarre dans son chargeur de démarrage...\n"
              "chargeur trouvé : Uno (optiboot), microcontrôleur ATmega328P\n"
              "écriture et relecture : 10 % 20 % 30 % 40 % 50 % 60 % 70 % 80 % 90 % 100 %\n"
              "programme écrit et relu : la carte le démarre...\n"
              "carte : balance_sen0160 version 2.0\n");
    EXPECT_EQ(load.err, "");
    // A page written twice would show here and not in the text.
    EXPECT_EQ(load.board.page_writes, 126u);
    const auto& commands = load.board.console->commands;
    EXPECT_NE(std::find(commands.begin(), commands.end(), "aide"), commands.end())
        << "the version asked of the program";
}

// The silence at 115200 baud is no error: the load goes on at 57600, err stays empty and the
// status is ok. The output is searched, not compared whole, since the Uno's test already covers
// the lines that follow.
TEST(BoardLoading, ANanoIsTriedAtItsOwnSpeedAfterTheUnos) {
    loading_fixture load;
    load.board.bootloader = board_bootloader::old_nano;
    EXPECT_EQ(load.run("/outil/balance_sen0160.hex"), exit_status::ok);
    EXPECT_NE(load.out.find("programme : « /outil/balance_sen0160.hex » (16118 octets, 126 pages)\n"
                            "« COM5 » ouvert à 115200 bauds : la carte redémarre dans son chargeur de démarrage...\n"
                            "pas de réponse ; « COM5 » rouvert à 57600 bauds (Nano, ancien chargeur) : la carte "
                            "redémarre...\n"
                            "chargeur trouvé : Nano, ancien chargeur, microcontrôleur ATmega328P\n"),
              std::string::npos)
        << load.out;
    EXPECT_EQ(load.err, "");
}

TEST(BoardLoading, WithoutAFileBesideTheToolTheOneAboveIsTaken) {
    loading_fixture load;
    // The whole map is replaced, so nothing is left beside the tool. 200 bytes fill one page of
    // 128 and 72 bytes of a second.
    load.files = {{"/balance_sen0160.hex", hex_file(200)}};
    EXPECT_EQ(load.run(), exit_status::ok);
    EXPECT_TRUE(load.out.starts_with(
        "programme : balance_sen0160.hex, dans le dossier au-dessus de l'outil (200 octets, 2 pages)\n"))
        << load.out;
}

TEST(BoardLoading, AtATerminalTheProgressIsDrawnInPlace) {
    loading_fixture load;
    load.on_a_terminal = true;
    // 500 bytes make four pages, three full and one of 116 bytes, so each page moves the bar by 25
    // %, five of its twenty marks.
    load.files = {{"/outil/balance_sen0160.hex", hex_file(500)}};
    EXPECT_EQ(load.run(), exit_status::ok);
    EXPECT_EQ(load.frames, (std::vector<std::string>{"<begin>", "écriture et relecture : [....................]   0 %",
                                                     "écriture et relecture : [#####...............]  25 %",
                                                     "écriture et relecture : [##########..........]  50 %",
                                                     "écriture et relecture : [###############.....]  75 %",
                                                     "écriture et relecture : [####################] 100 %", "<end>"}));
    EXPECT_EQ(load.out.find("écriture et relecture"), std::string::npos) << "nothing written around the screen";
}

TEST(BoardLoading, EachRefusalHasItsWordsAndItsStatus) {
    std::string corrupt = hex_file(100);
    // Nine characters come before the data, so this is the high digit of the second byte. Address
    // 17 holds 51, or 33 in hex, and the flip makes it 23. It is still a hex digit, so the
    // checksum is what fails and not the reading of digits.
    corrupt[corrupt.find('\n') + 12] ^= 1;  // a digit of the second line's data
    // The rows follow the course of a load: file, size, port, bootloader, chip, pages, new
    // program. weak_page counts from 0, so page 2 starts at 0x0100 with two pages done before it.
    // A board lost after 64 pages is reported with 63, the page at which it stopped answering not
    // being counted.
    const struct {
        const char* meaning;
        std::function<void(loading_fixture&)> set_up;
        std::optional<std::string> file;
        exit_status status;
        std::string err_start;
    } cases[] = {
        {"a file that cannot be read", [](loading_fixture&) {}, "C:\\absent.hex", exit_status::hex_file_unusable,
         "le fichier « C:\\absent.hex » ne se lit pas (n'existe pas ?)"},
        {"no file given and none found", [](loading_fixture& l) { l.files.clear(); }, std::nullopt,
         exit_status::hex_file_unusable, "pas de fichier balance_sen0160.hex à côté de l'outil ni dans le dossier"},
        {"a damaged file", [corrupt](loading_fixture& l) { l.files["abime.hex"] = corrupt; }, "abime.hex",
         exit_status::hex_file_unusable,
         "« abime.hex » n'est pas un programme au format Intel HEX : ligne 2 : la somme de contrôle est fausse "
         "(fichier abîmé) ; rien n'a été écrit dans la carte"},
        {"an ELF file",
         [](loading_fixture& l) {
             // The literal is split because a hex escape takes every hex digit after it, and the E
             // of ELF is one.
             l.files["prog.elf"] = std::string(
                 "\x7F"
                 "ELF",
                 4);
         },
         "prog.elf", exit_status::hex_file_unusable,
         "« prog.elf » n'est pas un programme au format Intel HEX : ce n'est pas un"},
        {"a program larger than the flash below the bootloader",
         [](loading_fixture& l) { l.files["gros.hex"] = hex_file(30721); }, "gros.hex", exit_status::program_too_large,
         "le programme de « gros.hex » ne tient pas sous le chargeur de démarrage : il va jusqu'à 30721 octets, la "
         "carte en prend 30720 au plus"},
        {"a busy port", [](loading_fixture& l) { l.board.busy = true; }, std::nullopt, exit_status::port_busy,
         "le port « COM5 » est occupé par un autre programme"},
        {"no bootloader", [](loading_fixture& l) { l.board.bootloader = board_bootloader::none; }, std::nullopt,
         exit_status::no_bootloader,
         "aucun chargeur de démarrage ne répond sur « COM5 », ni à 115200 bauds (Uno) ni à 57600 bauds (Nano, ancien "
         "chargeur)"},
        {"an ATmega328 without P",
         [](loading_fixture& l) {
             // The first two bytes are those of the ATmega328P as well. Only the third tells the
             // chips apart, so comparing fewer than three would let this board through.
             l.board.chip = {0x1E, 0x95, 0x14};
         },
         std::nullopt, exit_status::wrong_chip,
         "le microcontrôleur de la carte sur « COM5 » est ATmega328 (sans P) (signature 1E 95 14), pas l'ATmega328P "
         "d'une Uno ou d'une Nano"},
        {"a page that reads back wrong", [](loading_fixture& l) { l.board.weak_page = 2; }, std::nullopt,
         exit_status::read_back_differs,
         "la relecture diffère de ce qui a été écrit, à l'adresse 0x0100 (écrit 00, relu 01) (après 2 pages sur 126) "
         ": recommencez le chargement"},
        {"the power cut", [](loading_fixture& l) { l.board.silent_after_pages = 64; }, std::nullopt,
         exit_status::load_interrupted,
         "la carte a cessé de répondre pendant le chargement (après 63 pages sur 126) : câble débranché, carte privée "
         "de courant ? rebranchez-la, puis recommencez : son chargeur de démarrage est toujours là"},
        {"the cable pulled", [](loading_fixture& l) { l.board.gone_after_pages = 64; }, std::nullopt,
         exit_status::load_interrupted,
         "la carte a disparu de « COM5 » pendant le chargement (après 63 pages sur 126) (câble débranché ?)"},
        {"a new program that is not balance_sen0160",
         [](loading_fixture& l) {
             // The pages are written and read back as usual, and only the question put to the new
             // program meets silence. This status therefore describes a board that has been
             // written.
             l.board.program.line_answer = [](const std::string&) { return std::vector<timed_line>{}; };
         },
         std::nullopt, exit_status::not_the_board_program,
         "le programme est écrit et relu, mais la carte sur « COM5 » ne répond pas comme balance_sen0160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        loading_fixture load;
        // The change is made on a fresh fixture before its load, so one row cannot disturb the
        // next.
        c.set_up(load);
        EXPECT_EQ(load.run(c.file), c.status);
        EXPECT_TRUE(load.err.starts_with(c.err_start)) << load.err;
        EXPECT_EQ(load.err.find('\n'), std::string::npos) << "one sentence";
    }
}

// An unknown signature gets a phrase that still fits in the refusal's sentence, not an empty name.
TEST(BoardLoading, ChipsAreNamed) {
    EXPECT_EQ(chip_name(stk500::atmega328p), "ATmega328P");
    EXPECT_EQ(chip_name({0x1E, 0x94, 0x06}), "ATmega168");
    EXPECT_EQ(chip_name({0x1E, 0x98, 0x01}), "ATmega2560 (Mega)");
    EXPECT_EQ(chip_name({0x00, 0x00, 0x00}), "une puce inconnue");
}

}  // namespace
}  // namespace vardelo_host
