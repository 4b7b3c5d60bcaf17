// --charge-programme and the menu's "Charger le programme de la carte": the
// board program's file found and read, loaded into the board through its
// bootloader (program_loader), the progress shown on one line, then the new
// program asked for its help and its version line shown; each refusal said
// in French with its own exit status. It works through load_world, so that
// the tests give it the files, a fake bootloader and a console of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_console/console_session.h"
#include "board_console/scale_setup.h"
#include "loader/intel_hex.h"
#include "loader/program_loader.h"
#include "loader/upload_line.h"
#include "screen/live_screen.h"
#include "tool_status.h"

namespace vardelo_host {

// The board program's file in the release packages.
inline constexpr const char* board_program_file = "balance_sen0160.hex";

struct program_file {
    std::string path;   // to open
    std::string shown;  // as the tool names it
};

struct load_world {
    console_output io;
    // A screen to draw the progress on in place (a terminal); nullptr: the
    // progress is written as it goes, on one line.
    std::function<std::unique_ptr<live_screen>()> screen;
    // The file's whole content; nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> read_file;
    // Where the tool looks for the program when given none, in order.
    std::vector<program_file> default_files;
    std::function<std::unique_ptr<upload_line>(const std::string& port)> open_line;
    loader_timing timing;
    session_timing console_timing;
};

// The tool's own: its console, its files, the port through src/serial, the
// program beside it (or in the folder above, the top of the Windows zip).
load_world tool_load_world(const console_output& io);

// Loads the program of `file` (none: the first default file that can be
// read) into the board on `port`, then asks the board for its version.
exit_status load_board_program(const std::string& port, const std::optional<std::string>& file,
                               const load_world& world);

// What is wrong with a file, in French: "ligne 12 : la somme de contrôle
// est fausse (fichier abîmé)".
std::string hex_fault_text(hex_fault fault, int line);

// "ATmega328P", "ATmega328 (sans P)"...; "une puce inconnue" for a
// signature the tool does not know.
std::string chip_name(const stk500::signature& chip);

// The line drawn in place: "écriture et relecture : [#####...]  50 %".
std::string progress_line(std::size_t pages_done, std::size_t pages);

}  // namespace vardelo_host
