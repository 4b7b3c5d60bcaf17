#include "menu/tool_menu.h"

#include <span>
#include <string_view>

#include "check/scale_check.h"
#include "loader/board_loading.h"
#include "screen/console.h"

namespace vardelo_host {
namespace {

// One run of the menu: the world, and the board's port once chosen.
class menu_session {
  public:
    explicit menu_session(const menu_world& world) : world_(world) {}

    exit_status load();
    exit_status check() { return world_.check_scale(); }
    exit_status tare();
    exit_status calibrate();
    exit_status settings();

  private:
    void say(const std::string& text) { world_.io.out(text); }
    std::optional<int> ask_channel();
    // The port chosen for the menu's run, asked the first time; nullopt
    // when none can be had (said).
    std::optional<std::string> chosen_port();
    // The board on the chosen port, started and checked; nullptr when it
    // cannot be used (said), and then the port is asked again next time.
    std::unique_ptr<board_connection> open_board();
    // Enter after the sentence, the cursor left at its end; false when the
    // input ended.
    bool wait_for_enter(const std::string& sentence) { return world_.ask(sentence).has_value(); }

    const menu_world& world_;
    std::optional<std::string> port_;
};

std::optional<int> menu_session::ask_channel() {
    while (true) {
        const auto typed = world_.ask("Quelle voie ? 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5) : ");
        if (!typed) return std::nullopt;
        if (typed->size() == 1 && (*typed)[0] >= '0' && (*typed)[0] < '0' + board_channel_count)
            return (*typed)[0] - '0';
        say("Tapez 0, 1 ou 2.\n");
    }
}

std::optional<std::string> menu_session::chosen_port() {
    if (!port_) {
        const port_choice choice = world_.choose_port();
        if (!choice.port) world_.io.err(choice.why);
        port_ = choice.port;
    }
    return port_;
}

exit_status menu_session::load() {
    if (!chosen_port()) return exit_status::port_unusable;
    const exit_status status = world_.load_program(*port_);
    // A port that holds no board, or no more, is asked again next time.
    if (status == exit_status::port_busy || status == exit_status::port_unusable ||
        status == exit_status::no_bootloader)
        port_.reset();
    return status;
}

std::unique_ptr<board_connection> menu_session::open_board() {
    if (!chosen_port()) return nullptr;
    exit_status status = exit_status::ok;
    std::string why;
    auto line = world_.open_line(*port_, status, why);
    if (!line) {
        world_.io.err(why);
        port_.reset();
        return nullptr;
    }
    auto board = std::make_unique<board_connection>(std::move(line), *port_, world_.io, world_.timing);
    if (board->start() != exit_status::ok) {
        port_.reset();
        return nullptr;
    }
    return board;
}

exit_status menu_session::tare() {
    const auto channel = ask_channel();
    if (!channel) return exit_status::usage;
    const auto board = open_board();
    if (!board) return exit_status::port_unusable;
    if (!wait_for_enter("Laissez sur la " + channel_name(*channel) +
                        " ce qui doit compter pour zéro (rien, ou le récipient vide), puis appuyez sur Entrée"))
        return exit_status::usage;
    return board->run({setup_kind::tare, *channel, {}, false});
}

exit_status menu_session::calibrate() {
    const auto channel = ask_channel();
    if (!channel) return exit_status::usage;
    // Opened first: the board restarts while the person clears the plate.
    const auto board = open_board();
    if (!board) return exit_status::port_unusable;
    if (!wait_for_enter("Retirez tout de la " + channel_name(*channel) + ", puis appuyez sur Entrée"))
        return exit_status::usage;
    if (const exit_status tared = board->run({setup_kind::tare, *channel, {}, false}); tared != exit_status::ok)
        return tared;
    std::optional<std::string> grams;
    while (!grams) {
        const auto typed = world_.ask("Posez la masse étalon puis tapez sa masse en grammes : ");
        if (!typed) return exit_status::usage;
        grams = board_grams(*typed);
        if (!grams) say("Tapez la masse en grammes, par exemple 500 ou 12.5.\n");
    }
    if (const exit_status calibrated = board->run({setup_kind::calibrate, *channel, *grams, false});
        calibrated != exit_status::ok)
        return calibrated;
    return board->show_reading(*channel);
}

exit_status menu_session::settings() {
    const auto board = open_board();
    if (!board) return exit_status::port_unusable;
    const exit_status shown = board->run({setup_kind::settings, 0, {}, false});
    if (shown != exit_status::ok) return shown;
    while (true) {
        const auto typed =
            world_.ask("Zéro au démarrage : tapez auto ou fixe pour le changer, ou Entrée pour le garder : ");
        if (!typed || typed->empty()) return exit_status::ok;
        if (*typed == "auto" || *typed == "fixe") return board->run({setup_kind::zero_mode, 0, {}, *typed == "fixe"});
        say("Tapez auto, fixe, ou seulement Entrée.\n");
    }
}

struct menu_entry {
    std::string_view label;
    exit_status (menu_session::*run)();
};

// The entries in their order; the numbers follow the table. Loading the
// board program comes first: a bare board needs it before anything else.
const menu_entry entries[] = {
    {"Charger le programme de la carte", &menu_session::load},
    {"Vérifier la balance", &menu_session::check},
    {"Tarer une voie", &menu_session::tare},
    {"Étalonner une voie", &menu_session::calibrate},
    {"Réglages", &menu_session::settings},
};

}  // namespace

exit_status run_menu(const menu_world& world) {
    menu_session session(world);
    const std::span<const menu_entry> shown = entries;
    const std::string quit = std::to_string(shown.size() + 1);
    while (true) {
        std::string text = "\nQue voulez-vous faire ?\n";
        for (std::size_t i = 0; i < shown.size(); ++i)
            text += "  " + std::to_string(i + 1) + ". " + std::string(shown[i].label) + "\n";
        text += "  " + quit + ". Quitter\n";
        world.io.out(text);
        const auto typed = world.ask("Votre choix (1 à " + quit + ") : ");
        if (!typed || *typed == quit) return exit_status::ok;
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (*typed == std::to_string(i + 1)) chosen = i + 1;
        }
        if (chosen == 0) {
            world.io.out("Tapez un numéro de 1 à " + quit + ".\n");
            continue;
        }
        (session.*shown[chosen - 1].run)();
    }
}

exit_status run_tool_menu(const tool_options& options) {
    tool_options check = options;
    check.action = tool_action::read;
    // A check, then back to the menu: two readings of each channel unless
    // --count says otherwise.
    if (!check.count) check.count = unseen_reading_count;
    const console_output io{write_stdout, write_error};
    const std::function<std::optional<std::string>(const std::string&)> question = [](const std::string& prompt) {
        return ask(prompt);
    };
    // The menu's own input answers the port question as it answers the others.
    const menu_world world{
        question,
        io,
        [check] { return check_scale(check); },
        [&options, &io, &question] { return board_port(options.port, io, &question); },
        open_board_line,
        {},
        [&io](const std::string& port) { return load_board_program(port, std::nullopt, tool_load_world(io)); },
    };
    return run_menu(world);
}

}  // namespace vardelo_host
