/*
 * Writes a program file into a board through its bootloader, then asks the new program for its
 * version. The file is read, parsed and measured first, so a bad file is refused before the port
 * is opened. The load reports back through callbacks that print messages and drive the progress
 * display, and its outcome picks either a refusal with its exit status or the final console check.
 * Everything outside goes through load_world, which tool_load_world fills with the real console,
 * files and port.
 */
#include "loader/board_loading.h"

#include <cstdio>

#include "driver/environment.h"
#include "journal_reading/file_access.h"
#include "screen/console.h"

namespace vardelo_host {
namespace {

std::string quoted(const std::string& name) { return "« " + name + " »"; }

// Pads to two digits, so 0x0F reads "0F" and the bytes of a signature line up.
std::string hex_byte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Four digits at least: 0x80 gives "0x0080", and a larger address simply takes more.
std::string hex_address(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}

// The folder that holds `folder` (which ends with its separator), with its
// own separator; empty when there is none above.
std::string folder_above(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // The trailing separators are gone by now, so this finds the one before the last folder name:
    // "/opt/tool/" gives "/opt/". A lone "/" was emptied by the loop and "tool/" has no other
    // separator, so both give an empty string.
    const auto separator = folder.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
}

// The progress: drawn in place on a screen, else written as it goes.
class progress_display {
  public:
    // Keeps a reference, not a copy: the world must outlive the display.
    explicit progress_display(const load_world& world) : world_(world) {}
    // Covers the ways out that skip the explicit finish, such as an exception during the load;
    // after that call it does nothing.
    ~progress_display() { finish(); }

    // Nothing is opened or written until the first call, so a load that stops before any progress
    // leaves no empty bar.
    void show(std::size_t done, std::size_t pages) {
        if (!started_) {
            started_ = true;
            // Both an unset function and one that returns nullptr lead to the written form.
            if (world_.screen) screen_ = world_.screen();
            if (screen_) {
                screen_->begin();
            } else {
                world_.io.out("écriture et relecture :");
            }
        }
        if (screen_) {
            const std::string line = progress_line(done, pages);
            // draw takes a run of lines; this hands it the single string as a run of one.
            screen_->draw({&line, 1});
            return;
        }
        // Each tenth as it is passed.
        const std::size_t tenths = pages == 0 ? 10 : done * 10 / pages;
        // Catches up on every tenth passed since the last call. With 8 pages, 3 done gives 3
        // tenths and writes 10, 20 and 30 %; the fourth page gives 5 and writes 40 and 50 %
        // together.
        for (; tenths_shown_ < tenths; ++tenths_shown_)
            world_.io.out(" " + std::to_string(10 * (tenths_shown_ + 1)) + " %");
    }

    // Closes the screen or ends the written line, so that what is printed next starts cleanly.
    // Clearing started_ makes a second call harmless.
    void finish() {
        if (!started_) return;
        started_ = false;
        if (screen_) {
            screen_->end();
            screen_.reset();
        } else {
            world_.io.out("\n");
        }
    }

  private:
    const load_world& world_;
    std::unique_ptr<live_screen> screen_;
    bool started_ = false;
    std::size_t tenths_shown_ = 0;
};

// Shared ending of the two refusals for a load cut short.
constexpr const char* bootloader_still_there =
    "rebranchez-la, puis recommencez : son chargeur de démarrage est toujours là";

// Prints the reason and hands the status back, so that a refusal is one return statement in the
// caller.
exit_status refused(const load_world& world, exit_status status, const std::string& why) {
    world.io.err(why);
    return status;
}

}  // namespace

// The line number is used only for faults that belong to one line; those that concern the whole
// file leave it out.
std::string hex_fault_text(hex_fault fault, int line) {
    const std::string at = "ligne " + std::to_string(line) + " : ";
    switch (fault) {
        case hex_fault::none: return "";
        case hex_fault::not_text: return "ce n'est pas un fichier texte (un .elf, un .bin ?)";
        case hex_fault::no_colon: return at + "elle ne commence pas par « : »";
        case hex_fault::bad_digit: return at + "un caractère qui n'est pas un chiffre hexadécimal";
        case hex_fault::odd_length: return at + "un enregistrement trop court, ou d'un nombre impair de chiffres";
        case hex_fault::wrong_length: return at + "sa longueur ne correspond pas à ses chiffres";
        case hex_fault::wrong_checksum: return at + "la somme de contrôle est fausse (fichier abîmé)";
        case hex_fault::unknown_record: return at + "un type d'enregistrement inconnu";
        case hex_fault::overlap: return at + "une adresse déjà donnée plus haut";
        case hex_fault::beyond_memory: return at + "une adresse au-delà de la mémoire de la carte";
        case hex_fault::no_program: return "il ne contient aucun octet de programme";
        case hex_fault::no_end: return "il manque sa dernière ligne (« :00000001FF ») : le fichier a été coupé";
        case hex_fault::after_end: return at + "une ligne après la dernière (« :00000001FF »)";
    }
    return "";
}

// All three bytes must match: the first two entries differ only in the last one.
std::string chip_name(const stk500::signature& chip) {
    static const struct {
        stk500::signature signature;
        const char* name;
    } known[] = {
        {{0x1E, 0x95, 0x0F}, "ATmega328P"},        {{0x1E, 0x95, 0x14}, "ATmega328 (sans P)"},
        {{0x1E, 0x94, 0x06}, "ATmega168"},         {{0x1E, 0x94, 0x0B}, "ATmega168P"},
        {{0x1E, 0x93, 0x07}, "ATmega8"},           {{0x1E, 0x95, 0x87}, "ATmega32U4 (Leonardo, Micro)"},
        {{0x1E, 0x98, 0x01}, "ATmega2560 (Mega)"},
    };
    for (const auto& entry : known) {
        if (entry.signature == chip) return entry.name;
    }
    return "une puce inconnue";
}

// Divisions round down, so the bar and the 100 % are full only when the last page is done: 7 pages
// of 16 give 8 marks and 43 %. pages_done must not exceed pages, since width - filled is unsigned
// and would wrap round.
std::string progress_line(std::size_t pages_done, std::size_t pages) {
    constexpr std::size_t width = 20;
    const std::size_t filled = pages == 0 ? width : pages_done * width / pages;
    const std::size_t percent = pages == 0 ? 100 : pages_done * 100 / pages;
    std::string bar(filled, '#');
    bar.append(width - filled, '.');
    const std::string number = std::to_string(percent);
    // The number is padded to three places, so the line keeps its length from 0 to 100 % and each
    // drawing covers the one before.
    return "écriture et relecture : [" + bar + "] " + std::string(3 - number.size(), ' ') + number + " %";
}

load_world tool_load_world(const console_output& io) {
    load_world world;
    world.io = io;
    world.screen = open_live_screen;
    world.read_file = [](const std::string& path) -> std::optional<std::string> {
        // The kind is checked before the content is read, so a folder or a pipe counts as
        // unreadable.
        if (path_kind(path) != kind_of_path::regular_file) return std::nullopt;
        return file_content_from(path, 0);
    };
    const std::string tool_folder = path_beside_program("");
    world.default_files.push_back(
        {tool_folder + board_program_file, std::string(board_program_file) + ", à côté de l'outil"});
    // Added second, so the file beside the tool wins when both exist. With no folder above there
    // is only one candidate.
    if (const std::string above = folder_above(tool_folder); !above.empty()) {
        world.default_files.push_back(
            {above + board_program_file, std::string(board_program_file) + ", dans le dossier au-dessus de l'outil"});
    }
    world.open_line = [](const std::string& port) { return std::make_unique<serial_upload_line>(port); };
    return world;
}

// Refusals come in the order of the steps: file, format, size, load, then the new program's
// answer. The statuses tell them apart, and the messages say whether the board was written to
// where that matters.
exit_status load_board_program(const std::string& port, const std::optional<std::string>& file,
                               const load_world& world) {
    const console_output& io = world.io;

    // The file, read and checked before the board is touched.
    std::optional<std::string> text;
    std::string shown;
    if (file) {
        shown = quoted(*file);
        // A file named by the user has no fallback: if it cannot be read, the default places are
        // not tried.
        text = world.read_file(*file);
        if (!text)
            return refused(world, exit_status::hex_file_unusable,
                           "le fichier " + shown +
                               " ne se lit pas (n'existe pas ?) : donnez le chemin du programme, ou "
                               "prenez balance_sen0160.hex dans le paquet du pilote");
    } else {
        for (const program_file& candidate : world.default_files) {
            // The first candidate that can be read is kept, even if its content is refused below;
            // the next one is tried only when reading fails.
            text = world.read_file(candidate.path);
            if (!text) continue;
            shown = candidate.shown;
            break;
        }
        if (!text)
            return refused(world, exit_status::hex_file_unusable,
                           "pas de fichier balance_sen0160.hex à côté de l'outil ni dans le dossier au-dessus : donnez "
                           "son chemin après --charge-programme");
    }
    const hex_reading reading = read_intel_hex(*text);
    if (reading.fault != hex_fault::none)
        return refused(world, exit_status::hex_file_unusable,
                       shown + " n'est pas un programme au format Intel HEX : " +
                           hex_fault_text(reading.fault, reading.line) + " ; rien n'a été écrit dans la carte");
    const program_image& image = reading.image;
    // A program of exactly largest_program bytes is accepted. The test uses the size of the image,
    // the same figure the message gives, not given_bytes.
    if (image.bytes.size() > largest_program)
        return refused(world, exit_status::program_too_large,
                       "le programme de " + shown + " ne tient pas sous le chargeur de démarrage : il va jusqu'à " +
                           std::to_string(image.bytes.size()) + " octets, la carte en prend " +
                           std::to_string(largest_program) +
                           " au plus (une Nano garde ses 2 derniers kilo-octets pour son chargeur) ; rien n'a été "
                           "écrit dans la carte");
    const std::size_t pages = page_count(image);
    io.out("programme : " + shown + " (" + std::to_string(image.given_bytes) + " octets, " + std::to_string(pages) +
           " pages)\n");

    // The load.
    const std::unique_ptr<upload_line> line = world.open_line(port);
    // Declared after the line, so it is destroyed first and the display is closed before the port
    // object goes.
    progress_display progress(world);
    bool first_try = true;
    load_events events;
    // These callbacks hold references to locals of this function, so they are valid only until it
    // returns.
    events.trying = [&](const bootloader_kind& kind) {
        // The first attempt announces the opening; a later one also tells the user that the
        // previous speed got no answer.
        io.out((first_try ? quoted(port) + " ouvert à " + std::to_string(kind.baud) +
                                " bauds : la carte redémarre dans son chargeur de démarrage...\n"
                          : "pas de réponse ; " + quoted(port) + " rouvert à " + std::to_string(kind.baud) +
                                " bauds (" + kind.board + ") : la carte redémarre...\n"));
        first_try = false;
    };
    events.found = [&](const bootloader_kind& kind) {
        io.out("chargeur trouvé : " + std::string(kind.board) + ", microcontrôleur ATmega328P\n");
    };
    events.progress = [&](std::size_t done, std::size_t total) { progress.show(done, total); };
    const load_report report = load_program(*line, image, events, world.timing);
    // Must come before any message on the outcome, which would otherwise land on the progress line
    // or inside the live screen.
    progress.finish();

    // Tells how far the load got; used by the outcomes that can occur once pages are being
    // written.
    const std::string where =
        " (après " + std::to_string(report.pages_done) + " pages sur " + std::to_string(report.pages) + ")";
    // Every case but loaded returns, so the code after the switch runs only for a program written
    // and read back.
    switch (report.outcome) {
        case load_outcome::loaded: break;
        // Both the status and the text depend on why the port failed to open, which refused_open
        // works out from the report.
        case load_outcome::port_refused: {
            const port_refusal refusal = refused_open(port, report.failure);
            return refused(world, refusal.status, refusal.why);
        }
        case load_outcome::no_bootloader:
            return refused(
                world, exit_status::no_bootloader,
                "aucun chargeur de démarrage ne répond sur " + quoted(port) +
                    ", ni à 115200 bauds (Uno) ni à 57600 bauds (Nano, ancien chargeur) : est-ce bien le port "
                    "de la carte ? Un autre appareil, ou une carte sans chargeur de démarrage, ne répond pas "
                    "; débranchez et rebranchez la carte, puis recommencez");
        case load_outcome::wrong_chip: {
            const stk500::signature& chip = report.chip;
            return refused(world, exit_status::wrong_chip,
                           "le microcontrôleur de la carte sur " + quoted(port) + " est " + chip_name(chip) +
                               " (signature " + hex_byte(chip[0]) + " " + hex_byte(chip[1]) + " " + hex_byte(chip[2]) +
                               "), pas l'ATmega328P d'une Uno ou d'une Nano, pour lequel balance_sen0160 est fait ; "
                               "rien n'a été écrit dans la carte");
        }
        // Gives the address with both bytes, for instance "écrit 3F, relu FF" at 0x0080, so that a
        // repeat at the same place can be recognised.
        case load_outcome::read_back_differs:
            return refused(world, exit_status::read_back_differs,
                           "la relecture diffère de ce qui a été écrit, à l'adresse " + hex_address(report.address) +
                               " (écrit " + hex_byte(report.written) + ", relu " + hex_byte(report.read) + ")" + where +
                               " : recommencez le chargement ; si l'erreur revient, la mémoire de la carte est usée, "
                               "changez de carte");
        // Same status as board_gone below: a script sees one interrupted load, and only the text
        // separates a silent board from a vanished port.
        case load_outcome::board_stopped:
            return refused(world, exit_status::load_interrupted,
                           "la carte a cessé de répondre pendant le chargement" + where +
                               " : câble débranché, carte privée de courant ? " + bootloader_still_there);
        case load_outcome::board_gone:
            return refused(world, exit_status::load_interrupted,
                           "la carte a disparu de " + quoted(port) + " pendant le chargement" + where +
                               " (câble débranché ?) : " + bootloader_still_there);
    }

    // The new program, asked as the board's console is.
    io.out("programme écrit et relu : la carte le démarre...\n");
    // Obtained from the line used for the load, which therefore stays alive until the end of the
    // function.
    const std::unique_ptr<board_line> console = line->console();
    const std::string not_answering =
        "le programme est écrit et relu, mais la carte sur " + quoted(port) +
        " ne répond pas comme balance_sen0160 (pas de ligne de version en réponse à « aide ») : le fichier est-il bien "
        "balance_sen0160.hex ?";
    // No console and a board that gives no version end in the same refusal, although the program
    // has already been written by then.
    if (!console) return refused(world, exit_status::not_the_board_program, not_answering);
    console_session session(*console, world.console_timing);
    // The board is asked only once it has started; otherwise an empty identity stands in and fails
    // the version test below.
    const board_identity identity = session.wait_for_start() ? session.identify() : board_identity{};
    if (!identity.version) return refused(world, exit_status::not_the_board_program, not_answering);
    io.out("carte : balance_sen0160 version " + *identity.version + "\n");
    return exit_status::ok;
}

}  // namespace vardelo_host
