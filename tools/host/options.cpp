#include "options.h"

#include <algorithm>
#include <limits>

#include "screen/number_text.h"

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
constexpr std::int32_t highest_channel = 32767;

bool is_channel_list(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; });
}

std::optional<std::vector<std::int32_t>> channel_list(std::string_view text, std::string& error) {
    std::vector<std::int32_t> channels;
    while (true) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        const auto channel = whole_number(item);
        if (!channel || *channel < 0 || *channel > highest_channel) {
            error = "liste de voies incorrecte pour --read : « " + std::string(item) +
                    " » (attendu : numéros de 0 à 32767 séparés par des virgules, comme 0,2)";
            return std::nullopt;
        }
        const auto number = static_cast<std::int32_t>(*channel);
        if (std::find(channels.begin(), channels.end(), number) == channels.end()) channels.push_back(number);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return channels;
}

}  // namespace

parsed_options parse_options(std::span<const std::string> args) {
    tool_options options;
    bool list_asked = false;
    bool read_asked = false;
    bool options_ended = false;
    std::vector<std::string> positional;
    parsed_options failed;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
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
        std::optional<std::string_view> inline_value;
        if (arg.starts_with("--")) {
            if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                inline_value = arg.substr(equals + 1);
            }
        }
        const auto take_value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            if (i + 1 < args.size()) return std::string_view(args[++i]);
            return std::nullopt;
        };
        const auto refuse_value = [&]() {
            if (!inline_value) return false;
            failed.error = "l'option " + std::string(name) + " ne prend pas de valeur";
            return true;
        };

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
            list_asked = true;
        } else if (name == "--read" || name == "-r") {
            read_asked = true;
            // The list is optional: the next argument is taken only if it is one.
            std::optional<std::string_view> list = inline_value;
            if (!list && i + 1 < args.size() && is_channel_list(args[i + 1])) list = args[++i];
            if (list) {
                auto channels = channel_list(*list, failed.error);
                if (!channels) return failed;
                options.read_channels = std::move(*channels);
            } else {
                options.read_channels.clear();
            }
        } else if (name == "--count" || name == "-n") {
            const auto value = take_value();
            // 0 stands for a text that is no whole number: refused as well.
            const std::int64_t count = value ? whole_number(*value).value_or(0) : 0;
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
            if (!(wait >= 0 && wait <= longest_wait_ms)) {
                failed.error = value ? "délai incorrect pour " + std::string(name) + " : « " + std::string(*value) +
                                           " » (attendu : des millisecondes, de 0 à 32767)"
                                     : "l'option " + std::string(name) + " attend un délai en millisecondes";
                return failed;
            }
            options.wait_ms = wait;
        } else if (name == "--journal" || name == "-j") {
            const auto value = take_value();
            if (!value || value->empty()) {
                failed.error = "l'option " + std::string(name) + " attend un nom de fichier";
                return failed;
            }
            options.journal_path = std::string(*value);
        } else {
            failed.error = "option inconnue : " + std::string(arg);
            return failed;
        }
    }

    if (positional.size() > 1) {
        failed.error = "un seul fichier de bibliothèque à la fois (reçu aussi « " + positional[1] + " »)";
        return failed;
    }
    if (list_asked && read_asked) {
        failed.error = "--list et --read ne vont pas ensemble";
        return failed;
    }
    if (options.count && !read_asked) {
        failed.error = "--count ne sert qu'avec --read";
        return failed;
    }
    if (!positional.empty()) options.library_path = positional.front();
    // Nothing at all on the command line is a double-click: read the scale.
    options.action = read_asked || args.empty() ? tool_action::read : tool_action::describe;
    return {options, {}};
}

std::string usage_text() {
    return "utilisation : vardelo-host [OPTIONS] [BIBLIOTHÈQUE]\n"
           "\n"
           "Charge un pilote de balance (bibliothèque .dll ou .so de l'interface\n"
           "ea/ead/titre...), affiche son titre, son détail et ses voies déclarées, et\n"
           "peut lire les masses. Au premier appel, le pilote cherche les ports série et\n"
           "demande celui de la balance. Sans BIBLIOTHÈQUE, l'outil prend\n" VARDELO_DRIVER_FILE_NAME
           " dans son propre dossier ; sans rien du tout\n"
           "(double-clic sur l'outil), il lit les masses jusqu'à Ctrl-C.\n"
           "\n"
           "  -l, --list          affiche seulement la description (par défaut)\n"
           "  -r, --read [VOIES]  lit les voies ead données (par exemple 0,2 ; par défaut\n"
           "                      toutes les voies déclarées), une voie après l'autre,\n"
           "                      jusqu'à Ctrl-C. Chaque lecture vient 1,1 s après la fin\n"
           "                      de la précédente, car le pilote n'interroge la balance\n"
           "                      que plus d'une seconde après sa dernière mesure : avec\n"
           "                      le délai de 300 ms, une lecture toutes les 1,4 s environ\n"
           "  -n, --count N       avec --read : s'arrête après N lectures\n"
           "  -w, --wait MS       fixe le délai entre commande et réponse par sad(0, MS),\n"
           "                      en millisecondes, et affiche ce que rsad(0) rend\n"
           "  -j, --journal FICHIER\n"
           "                      garde le journal du pilote dans FICHIER (ajouté à la\n"
           "                      fin), pour la personne qui vous aide\n"
           "  -h, --help          affiche cette aide\n"
           "  -V, --version       affiche la version\n"
           "\n"
           "Une lecture -777.77 est une erreur : l'outil dit pourquoi, d'après le journal\n"
           "que le pilote écrit dans le fichier de --journal ou de VARDELO_JOURNAL (sinon\n"
           "dans un fichier temporaire de l'outil, effacé à la fin).\n"
           "Sans terminal (lancé d'un gestionnaire de fichiers), la lecture s'arrête\n"
           "après 6 lectures, à moins que --count n'en donne le nombre.\n"
           "État de sortie : 0 si tout va bien, 1 si la bibliothèque ne convient pas,\n"
           "2 si la ligne de commande est incorrecte, 3 si aucune lecture n'a réussi,\n"
           "130 après Ctrl-C.\n";
}

std::string version_text() { return "vardelo-host " VARDELO_HOST_VERSION "\n"; }

}  // namespace vardelo_host
