/*
 * Turns the command line into one tool_options or one French error line, and builds the help and
 * version texts. parse_options walks the arguments from left to right, checks each value as it
 * meets it, and notes in local flags what was asked. Once the walk is over it judges which options
 * go together and picks the action, so the order of options does not matter for those checks. The
 * first fault found ends the parse. Nothing is kept between calls, and no file or port is touched
 * here.
 */
#include "options.h"

#include <algorithm>
#include <limits>

#include "screen/number_text.h"
#include "screen/live_screen.h"
#include "tool_status.h"

#ifndef VARDELO_HOST_VERSION
#error "VARDELO_HOST_VERSION comes from project(VERSION) through the build"
#endif
#ifndef VARDELO_DRIVER_FILE_NAME
#error "VARDELO_DRIVER_FILE_NAME, the driver's file name on this platform, comes from the build"
#endif

namespace vardelo_host {
namespace {

// The wait is a 16-bit count of milliseconds inside the driver.
constexpr double longest_wait_ms = 32767;
// Keeps the narrowing to 32 bits in channel_list lossless. The error text there spells the same
// limit out by hand, so the two change together.
constexpr std::int32_t highest_channel = 32767;

// Looks only at the characters, to decide whether the argument after --read belongs to it. "0,,2"
// passes here and goes on to channel_list, whereas a name such as "pilote.so" fails and stays free
// to be the library's path.
bool is_channel_list(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; });
}

// Cuts the text at its commas and checks each item, stopping at the first wrong one with the error
// filled in. A repeated channel is kept once, at its first place: "2,0,2" gives 2 then 0.
std::optional<std::vector<std::int32_t>> channel_list(std::string_view text, std::string& error) {
    std::vector<std::int32_t> channels;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma, find gives npos and substr then takes all that is left, so the last
        // item needs no case of its own.
        const auto item = text.substr(0, comma);
        const auto channel = whole_number(item);
        // The range is tested on the wider number before the cast below. The empty test must come
        // first, since the other two read the value.
        if (!channel || *channel < 0 || *channel > highest_channel) {
            error = "liste de voies incorrecte pour --read : « " + std::string(item) +
                    " » (attendu : numéros de 0 à 32767 séparés par des virgules, comme 0,2)";
            return std::nullopt;
        }
        const auto number = static_cast<std::int32_t>(*channel);
        if (std::find(channels.begin(), channels.end(), number) == channels.end()) channels.push_back(number);
        if (comma == std::string_view::npos) break;
        // After a trailing comma, as in "0,", the view is left empty and goes round once more as
        // an item to be checked.
        text.remove_prefix(comma + 1);
    }
    return channels;
}

}  // namespace

// On a refusal the result has no options and a filled error; on success it has the options and an
// empty error. Callers can tell the two apart by the options alone.
parsed_options parse_options(std::span<const std::string> args) {
    tool_options options;
    bool list_asked = false;
    bool read_asked = false;
    bool menu_asked = false;
    // Names are kept rather than flags because the messages below quote them. The same option
    // given twice counts twice, so "--tare 0 --tare 1" is refused too.
    std::vector<std::string> setup_options;  // as named on the command line
    bool options_ended = false;
    std::vector<std::string> positional;
    // Its options stay absent throughout, so returning it is what marks the command line as wrong.
    // Set its error first.
    parsed_options failed;

    // The body moves i forward as well, each time an option takes the argument after it, so that a
    // value is not read again as an option or a path.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // After "--" every argument is positional, even one with a leading dash. A lone "-" and an
        // empty argument are positional as well.
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // "--name=value" carries its value; otherwise a value is the next argument.
        std::string_view name = arg;
        // Being optional, it tells "--journal=" (a value, but empty) from "--journal" (no value
        // yet).
        std::optional<std::string_view> inline_value;
        // Only long names are split. "-n=5" stays whole, matches no name and ends as an unknown
        // option.
        if (arg.starts_with("--")) {
            // The first equals sign is the one that splits, so "--journal=a=b.txt" names the file
            // "a=b.txt".
            if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                inline_value = arg.substr(equals + 1);
            }
        }
        // Call it once per option, because without an inline value each call uses up an argument.
        // It takes the next one whatever it looks like: for "--wait -5" the value is "-5", which
        // the range check then refuses.
        const auto take_value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            if (i + 1 < args.size()) return std::string_view(args[++i]);
            return std::nullopt;
        };
        // Returns true when a value was given to an option that takes none. The error is then
        // already written and the caller has only to return failed.
        const auto refuse_value = [&]() {
            if (!inline_value) return false;
            failed.error = "l'option " + std::string(name) + " ne prend pas de valeur";
            return true;
        };

        // Answers at once, so the rest of the line is not examined: "--help --inconnue" shows the
        // help, while "--inconnue --help" is an error. --version works the same way.
        if (name == "--help" || name == "-h") {
            if (refuse_value()) return failed;
            options.action = tool_action::help;
            return {options, {}};
        }
        if (name == "--version" || name == "-V") {
            if (refuse_value()) return failed;
            options.action = tool_action::version;
            return {options, {}};
        }
        if (name == "--list" || name == "-l") {
            if (refuse_value()) return failed;
            // Sets no action, because describe is already what remains when nothing else is asked.
            // The flag serves to refuse --list beside other options.
            list_asked = true;
        } else if (name == "--read" || name == "-r") {
            read_asked = true;
            // The list is optional: the next argument is taken only if it is one.
            std::optional<std::string_view> list = inline_value;
            // With "--read 0,2 pilote.so" the list is taken and the path is left for the next
            // turn. An inline value skips the look-ahead and goes straight to channel_list, even
            // when it is not a list.
            if (!list && i + 1 < args.size() && is_channel_list(args[i + 1])) list = args[++i];
            if (list) {
                auto channels = channel_list(*list, failed.error);
                if (!channels) return failed;
                options.read_channels = std::move(*channels);
            } else {
                // The last --read wins: "--read 0 --read" goes back to every channel, which is
                // what an empty list means.
                options.read_channels.clear();
            }
        } else if (name == "--count" || name == "-n") {
            const auto value = take_value();
            // 0 stands for a text that is no whole number: refused as well.
            const std::int64_t count = value ? whole_number(*value).value_or(0) : 0;
            // long has 32 bits on Windows, so the upper bound must be checked on the 64-bit value
            // before the cast below.
            if (count < 1 || count > std::numeric_limits<long>::max()) {
                failed.error = value ? "nombre de lectures incorrect pour " + std::string(name) + " : « " +
                                           std::string(*value) + " » (attendu : un entier positif)"
                                     : "l'option " + std::string(name) + " attend un nombre de lectures";
                return failed;
            }
            options.count = static_cast<long>(count);
        } else if (name == "--wait" || name == "-w") {
            const auto value = take_value();
            // -1 stands for a text that is no number: refused as well.
            const double wait = value ? decimal_number(*value).value_or(-1.0) : -1.0;
            // Written as "not within the range" so that a NaN is refused too: every comparison
            // with it is false, and the reversed tests would let it through.
            if (!(wait >= 0 && wait <= longest_wait_ms)) {
                failed.error = value ? "délai incorrect pour " + std::string(name) + " : « " + std::string(*value) +
                                           " » (attendu : des millisecondes, de 0 à 32767)"
                                     : "l'option " + std::string(name) + " attend un délai en millisecondes";
                return failed;
            }
            options.wait_ms = wait;
        } else if (name == "--journal" || name == "-j") {
            const auto value = take_value();
            // The two tests differ: no value at all when the option ends the line, an empty one
            // for "--journal=".
            if (!value || value->empty()) {
                failed.error = "l'option " + std::string(name) + " attend un nom de fichier";
                return failed;
            }
            options.journal_path = std::string(*value);
        } else if (name == "--port" || name == "-p") {
            const auto value = take_value();
            if (!value || value->empty()) {
                failed.error =
                    "l'option " + std::string(name) + " attend le nom du port de la carte (COM3, /dev/ttyACM0)";
                return failed;
            }
            options.port = std::string(*value);
        } else if (name == "--tare" || name == "--etalonne") {
            const bool tare = name == "--tare";
            const auto channel = take_value();
            // Exactly one character from 0 to 2, so "02" and "3" are both refused. This is what
            // lets the subtraction below give a channel from 0 to 2 without another check.
            if (!channel || channel->size() != 1 || (*channel)[0] < '0' || (*channel)[0] > '2') {
                failed.error = "voie incorrecte pour " + std::string(name) +
                               (channel ? " : « " + std::string(*channel) + " »" : std::string()) +
                               " (attendu : 0 pour les contacts 0-1, 1 pour 2-3, 2 pour 4-5)";
                return failed;
            }
            // A second setup option would overwrite these fields, but the check on setup_options
            // after the loop refuses such a line before the request is returned.
            options.setup.kind = tare ? setup_kind::tare : setup_kind::calibrate;
            options.setup.channel = (*channel)[0] - '0';
            if (!tare) {
                // The mass is always the argument after the channel, even when the channel came
                // inline: both "--etalonne 1 500" and "--etalonne=1 500" give channel 1 and the
                // text "500".
                const std::optional<std::string_view> grams =
                    i + 1 < args.size() ? std::optional<std::string_view>(args[++i]) : std::nullopt;
                // board_grams decides what a valid mass is. Its result, not the typed text, is
                // what goes into the request.
                const auto known = grams ? board_grams(*grams) : std::nullopt;
                if (!known) {
                    failed.error = (grams ? "masse incorrecte pour --etalonne : « " + std::string(*grams) + " »"
                                          : std::string("l'option --etalonne attend la voie puis la masse")) +
                                   " (attendu : la masse posée, en grammes, comme 500 ou 12.5)";
                    return failed;
                }
                options.setup.grams = *known;
            }
            setup_options.emplace_back(name);
        } else if (name == "--zero") {
            const auto mode = take_value();
            // The two words are matched exactly, so the comparison below can treat whatever is not
            // "fixe" as "auto".
            if (!mode || (*mode != "auto" && *mode != "fixe")) {
                failed.error = "mode incorrect pour --zero" +
                               (mode ? " : « " + std::string(*mode) + " »" : std::string()) +
                               " (attendu : auto ou fixe)";
                return failed;
            }
            options.setup.kind = setup_kind::zero_mode;
            options.setup.zero_fixed = *mode == "fixe";
            setup_options.emplace_back(name);
        } else if (name == "--charge-programme") {
            // The file is optional: the next argument is taken unless it is an option.
            std::optional<std::string_view> file = inline_value;
            // A file whose name begins with a dash must be given inline, as in
            // "--charge-programme=-essai.hex". Any other argument placed right after the option is
            // taken as the file, not as the library.
            if (!file && i + 1 < args.size() && !args[i + 1].starts_with('-')) file = args[++i];
            // Only a file given as empty is refused. With none given, program_file stays unset and
            // the default applies.
            if (file && file->empty()) {
                failed.error = "l'option --charge-programme attend un fichier .hex, ou rien pour balance_sen0160.hex";
                return failed;
            }
            if (file) options.program_file = std::string(*file);
            setup_options.emplace_back(name);
        } else if (name == "--reglages") {
            if (refuse_value()) return failed;
            options.setup.kind = setup_kind::settings;
            setup_options.emplace_back(name);
        } else if (name == "--menu" || name == "-m") {
            if (refuse_value()) return failed;
            menu_asked = true;
        } else {
            // Quotes the whole argument, with any "=value", rather than the name cut from it.
            failed.error = "option inconnue : " + std::string(arg);
            return failed;
        }
    }

    // From here on the checks concern combinations. Their order decides which message is shown
    // when several apply.
    if (positional.size() > 1) {
        failed.error = "un seul fichier de bibliothèque à la fois (reçu aussi « " + positional[1] + " »)";
        return failed;
    }
    if (list_asked && read_asked) {
        failed.error = "--list et --read ne vont pas ensemble";
        return failed;
    }
    // Comes before the setup checks, which therefore need not name --count: without --read it is
    // refused here, and with --read the setup branch refuses --read itself.
    if (options.count && !read_asked) {
        failed.error = "--count ne sert qu'avec --read";
        return failed;
    }
    if (setup_options.size() > 1) {
        failed.error = setup_options[0] + " et " + setup_options[1] + " ne vont pas ensemble : un réglage à la fois";
        return failed;
    }
    if (!setup_options.empty()) {
        // The board's own console, or its bootloader: no driver is loaded.
        const std::string& setting = setup_options.front();
        const bool load = setting == "--charge-programme";
        // wait_ms and journal_path are tested for being present, not for their value, so "--wait
        // 0" is refused as well. --port is left out because these actions use it.
        if (read_asked || list_asked || menu_asked || options.wait_ms || options.journal_path || !positional.empty()) {
            failed.error = setting +
                           (load ? " parle au chargeur de démarrage de la carte" : " parle au programme de la carte") +
                           ", sans pilote : --read, --list, --menu, --wait, --journal et BIBLIOTHÈQUE n'y servent pas";
            return failed;
        }
        options.action = load ? tool_action::load : tool_action::set_up;
        return {options, {}};
    }
    // --wait, --journal, --port and a library path may all go with --menu; only another action may
    // not.
    if (menu_asked && (read_asked || list_asked)) {
        failed.error = std::string(read_asked ? "--read" : "--list") + " et --menu ne vont pas ensemble";
        return failed;
    }
    // The setup and load options have already returned above, so --menu is the one use of --port
    // left to allow.
    if (options.port && !menu_asked) {
        failed.error =
            "--port ne sert qu'avec --charge-programme, --tare, --etalonne, --zero, --reglages ou --menu (le pilote "
            "demande le port lui-même)";
        return failed;
    }
    if (!positional.empty()) options.library_path = positional.front();
    // Nothing at all on the command line is a double-click: the tool asks
    // what to do when someone can answer, and reads the scale otherwise.
    options.started_bare = args.empty();
    // The menu and read flags cannot both be set by now. A line with only a path, or only
    // --journal, falls through to describe; reading needs --read or an empty line.
    options.action = menu_asked                   ? tool_action::menu
                     : read_asked || args.empty() ? tool_action::read
                                                  : tool_action::describe;
    return {options, {}};
}

// The text up to the exit statuses is wrapped by hand and repeats figures held in code, such as
// the 6 unseen readings and the limit of 32767. Change them together. The driver's name is joined
// in at compile time, so its macro must be a quoted string.
std::string usage_text() {
    std::string text =
        "utilisation : vardelo-host [OPTIONS] [BIBLIOTHÈQUE]\n"
        "              vardelo-host [--port PORT] --charge-programme [FICHIER.hex]\n"
        "              vardelo-host [--port PORT] --tare N | --etalonne N MASSE |\n"
        "                           --zero auto|fixe | --reglages\n"
        "\n"
        "Charge un pilote de balance (bibliothèque .dll ou .so de l'interface\n"
        "ea/ead/titre...), affiche son titre, son détail et ses voies, et peut lire\n"
        "les masses. Au premier appel, le pilote cherche les ports série et demande\n"
        "celui de la balance. Sans BIBLIOTHÈQUE, l'outil prend\n" VARDELO_DRIVER_FILE_NAME
        " dans son propre dossier. Sans rien du tout\n"
        "(double-clic sur l'outil), il demande quoi faire : charger le programme de la\n"
        "carte, vérifier la balance, tarer ou étalonner une voie, voir ses réglages ;\n"
        "sans personne pour répondre, il lit les masses.\n"
        "\n"
        "  -l, --list          affiche seulement la description (par défaut)\n"
        "  -r, --read [VOIES]  lit les voies ead données (par exemple 0,2 ; par défaut\n"
        "                      toutes les voies du pilote), une voie après l'autre,\n"
        "                      jusqu'à Ctrl-C. Chaque lecture vient 1,1 s après la fin\n"
        "                      de la précédente, car le pilote n'interroge la balance\n"
        "                      que plus d'une seconde après sa dernière mesure : avec\n"
        "                      le délai de 300 ms, une lecture toutes les 1,4 s environ\n"
        "  -n, --count N       avec --read : s'arrête après N lectures\n"
        "  -w, --wait MS       fixe le délai d'attente de la réponse (la sortie sad 0\n"
        "                      du pilote), en millisecondes, et le relit\n"
        "  -j, --journal FICHIER\n"
        "                      garde le journal du pilote dans FICHIER (ajouté à la\n"
        "                      fin), pour la personne qui vous aide\n"
        "  -m, --menu          demande quoi faire, comme après un double-clic\n"
        "  -h, --help          affiche cette aide\n"
        "  -V, --version       affiche la version\n"
        "\n"
        "Régler la balance, sans pilote ni logiciel Arduino : l'outil parle lui-même\n"
        "au programme balance_sen0160 de la carte (fermez d'abord le moniteur série\n"
        "et le logiciel d'acquisition, qui occupent le port) :\n"
        "  -p, --port PORT     le port de la carte (COM3, /dev/ttyACM0) ; sans lui,\n"
        "                      l'outil cherche les ports comme le pilote et propose\n"
        "                      le seul trouvé\n"
        "      --tare N        tare la voie N (0 : contacts 0-1, 1 : 2-3, 2 : 4-5) :\n"
        "                      ce qui est posé dessus compte pour zéro\n"
        "      --etalonne N MASSE\n"
        "                      étalonne la voie N avec la masse connue posée dessus,\n"
        "                      en grammes (500, ou 12.5)\n"
        "      --zero auto|fixe\n"
        "                      le zéro au démarrage de la carte : pris sur les\n"
        "                      premières mesures (auto, plateau vide), ou celui de la\n"
        "                      dernière tare (fixe, balance qui reste chargée)\n"
        "      --reglages      montre les mesures et les réglages de chaque voie\n"
        "L'ouverture du port fait redémarrer la carte : l'outil attend qu'elle\n"
        "réponde (environ 1,5 s), puis affiche sa réponse.\n"
        "\n"
        "Charger le programme de la carte, sans logiciel Arduino (une carte neuve, ou\n"
        "pour le remettre) :\n"
        "      --charge-programme [FICHIER.hex]\n"
        "                      écrit le programme dans la carte par son chargeur de\n"
        "                      démarrage (Uno : optiboot à 115200 bauds ; Nano à\n"
        "                      ancien chargeur : 57600 bauds), relit chaque page,\n"
        "                      puis demande sa version au programme. Sans FICHIER :\n"
        "                      balance_sen0160.hex, à côté de l'outil ou dans le\n"
        "                      dossier au-dessus\n"
        "\n"
        "Une lecture -777.77 est une erreur : l'outil dit pourquoi, d'après le journal\n"
        "que le pilote écrit dans le fichier de --journal ou de VARDELO_JOURNAL (sinon\n"
        "dans un fichier temporaire de l'outil, effacé à la fin).\n"
        "Sans terminal (lancé d'un gestionnaire de fichiers), la lecture s'arrête\n"
        "après 6 lectures, à moins que --count n'en donne le nombre.\n"
        "\n"
        "État de sortie :\n";
    // "    4  the meaning", wrapped to the usage's width under its first word.
    for (const auto& [status, meaning] : exit_statuses()) {
        const std::string code = std::to_string(status_code(status));
        // Right-aligns the code in five columns: "4" gets four spaces before it and two after, so
        // head is 7 wide and the meaning has 72 columns. The subtraction is unsigned, so a code
        // must not exceed five characters.
        std::string head = std::string(5 - code.size(), ' ') + code + "  ";
        for (const auto& piece : wrapped_lines(meaning, 80 - 1 - head.size())) {
            text += head + piece + "\n";
            // Later pieces get blanks of the same width, which lines them up under the first word.
            head = std::string(head.size(), ' ');
        }
    }
    return text;
}

// Adjacent literals are joined by the compiler, so the version macro must be a quoted string too.
std::string version_text() { return "vardelo-host " VARDELO_HOST_VERSION "\n"; }

}  // namespace vardelo_host
