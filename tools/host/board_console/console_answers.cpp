/*
 * Turns requests into the board's command text and turns the board's lines back into verdicts,
 * exit statuses and French advice. A typed mass goes through board_grams() before it becomes the
 * grams of a request, since command_line() copies that text unchecked. On the way back,
 * verdict_of() classifies a line, status_of() maps the verdict to an exit status, and
 * refusal_advice() looks at the same line again for its finer wording. The two text searches
 * therefore have to change together when the board's messages change.
 */
#include "board_console/console_answers.h"

#include "board_console/board_words.h"

namespace vardelo_host {
namespace {

bool has(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string channel_name(int channel) {
    // Each channel takes two consecutive contacts: channel 1 gives '2', hence "contacts 2-3". The
    // character arithmetic holds only while the numbers stay single digits.
    const char first = static_cast<char>('0' + 2 * channel);
    return "voie " + std::string(1, static_cast<char>('0' + channel)) + " (contacts " + first + "-" +
           static_cast<char>(first + 1) + ")";
}

char channel_letter(int channel) { return static_cast<char>('A' + channel); }

std::string command_line(const setup_request& request) {
    const std::string channel(1, static_cast<char>('0' + request.channel));
    switch (request.kind) {
        case setup_kind::tare: return "tare " + channel + "\n";
        case setup_kind::calibrate: return "etalonne " + channel + " " + request.grams + "\n";
        case setup_kind::zero_mode: return request.zero_fixed ? "zero fixe\n" : "zero auto\n";
        case setup_kind::settings: break;
    }
    return "reglages\n";
}

// Copies the text while checking it, so "12,5" becomes "12.5" with two whole digits and one
// decimal. ".5" and "5." pass, since one digit on either side is enough; "-" alone, "1.2345" and
// text with blanks do not.
std::optional<std::string> board_grams(std::string_view typed) {
    std::string grams;
    std::size_t at = 0;
    if (typed.starts_with('-')) {
        grams += '-';
        ++at;
    }
    std::size_t whole_digits = 0;
    for (; at < typed.size() && is_digit(typed[at]); ++at, ++whole_digits) grams += typed[at];
    std::size_t decimals = 0;
    if (at < typed.size() && (typed[at] == '.' || typed[at] == ',')) {
        grams += '.';
        for (++at; at < typed.size() && is_digit(typed[at]); ++at, ++decimals) grams += typed[at];
    }
    // Seven whole digits read as a mass too large to be real, which the
    // board refuses; more would not fit its command line.
    if (at != typed.size() || whole_digits + decimals == 0 || decimals > 3 || whole_digits > 7) return std::nullopt;
    return grams;
}

// The confirmation is looked for first and depends on the kind of request; the refusals after the
// switch are common to all kinds. A line that confirms something else falls through to them and
// usually ends as other.
answer_verdict verdict_of(const setup_request& request, std::string_view line) {
    switch (request.kind) {
        case setup_kind::tare:
            if (has(line, "tare faite")) return answer_verdict::confirmed;
            break;
        case setup_kind::calibrate:
            if (has(line, "étalonnage fait avec")) return answer_verdict::confirmed;
            break;
        case setup_kind::zero_mode:
            // The end of the line must name the mode asked for: "(zero auto)" after a request for
            // zero fixe confirms nothing.
            if (line.starts_with("zéro au démarrage : ") &&
                line.ends_with(request.zero_fixed ? "(zero fixe)" : "(zero auto)"))
                return answer_verdict::confirmed;
            break;
        case setup_kind::settings:
            // "voie inconnue" also starts with "voie ", so the zero part is required too before a
            // line counts as settings.
            if (line.starts_with("voie ") && has(line, " ; zéro ")) return answer_verdict::confirmed;
            break;
    }
    // Tested before the general refusals, so a refused calibration keeps its own status even if
    // its line also holds one of their texts.
    if (has(line, "étalonnage refusé")) return answer_verdict::refused_calibration;
    if (has(line, "mesure instable") || has(line, "mise à zéro en cours") || has(line, "déjà en cours"))
        return answer_verdict::asks_again;
    if (has(line, "pas de module") || has(line, "défaut du convertisseur") || has(line, "mesure hors limites"))
        return answer_verdict::no_measure;
    if (line.starts_with("commande inconnue") || line.starts_with("usage :") || line.starts_with("voie inconnue"))
        return answer_verdict::unknown_command;
    if (has(line, " en cours, ne touchez pas")) return answer_verdict::in_progress;
    return answer_verdict::other;
}

exit_status status_of(answer_verdict verdict) {
    switch (verdict) {
        case answer_verdict::confirmed: return exit_status::ok;
        case answer_verdict::asks_again: return exit_status::board_asks_again;
        case answer_verdict::no_measure: return exit_status::no_measure;
        case answer_verdict::refused_calibration: return exit_status::calibration_refused;
        // These share one status: none of them shows that the request was carried out.
        case answer_verdict::in_progress:
        case answer_verdict::unknown_command:
        case answer_verdict::other: break;
    }
    return exit_status::not_confirmed;
}

std::string refusal_advice(std::string_view line) {
    // Takes the table's word without a channel prefix and returns its detail as a copy; a name
    // missing from the table gives empty advice.
    const auto word = [](std::string_view name) {
        for (const auto& known : board_words()) {
            if (known.word == name) return std::string(known.detail);
        }
        return std::string();
    };
    // The tests run from the particular to the general: a line that holds both this text and
    // "étalonnage refusé" must get the advice on the load, not the one on the range of masses.
    if (has(line, "change trop peu"))
        return "la masse posée ne change presque pas la mesure : retirez tout, faites la tare, posez la masse étalon, "
               "attendez qu'elle soit immobile, puis recommencez";
    if (has(line, "étalonnage refusé"))
        return "la masse étalon doit être comprise entre 0,1 g et 50 000 g, écrite en grammes (500 ou 12.5)";
    // Must stay ahead of the plain "mesure instable" test, which would match this line as well and
    // give the loose wire advice instead.
    if (has(line, "mesure instable, recommencez"))
        return "la charge bougeait pendant la mesure : attendez qu'elle soit immobile, ne touchez pas la table, et "
               "recommencez ; si le refus revient alors que tout est immobile : courant d'air sur le plateau, "
               "vibrations, ou fils du capteur qui bougent";
    if (has(line, "mesure instable")) return word("mesure instable");
    if (has(line, "mise à zéro en cours"))
        return "la carte vient de démarrer et fait ses premières mesures : recommencez dans une seconde";
    if (has(line, "déjà en cours"))
        return "une tare ou un étalonnage est déjà en cours sur cette voie : attendez sa fin, puis recommencez";
    if (has(line, "pas de module")) return word("absent");
    if (has(line, "défaut du convertisseur")) return word("defaut convertisseur");
    if (has(line, "mesure hors limites")) return word("hors limites");
    if (line.starts_with("commande inconnue") || line.starts_with("usage :") || line.starts_with("voie inconnue"))
        return "le programme de la carte ne connaît pas cette commande : chargez dans la carte le programme "
               "balance_sen0160 livré avec ce pilote (partie 2 du guide)";
    return {};
}

std::optional<std::string> program_version(std::string_view line) {
    constexpr std::string_view head = "balance_sen0160 version ";
    if (!line.starts_with(head)) return std::nullopt;
    line.remove_prefix(head.size());
    // Ends at the first comma or blank: "2.0, pour le pilote" gives "2.0". With neither, end is
    // npos and the rest of the line is the version.
    const auto end = line.find_first_of(", ");
    const std::string_view version = line.substr(0, end);
    if (version.empty()) return std::nullopt;
    return std::string(version);
}

std::optional<int> letter_answer_channel(std::string_view line) {
    // With three channels the upper bound is 'D', excluded, so "B:12.35 g" gives 1 and "D:1" gives
    // nullopt. What follows the colon is not examined.
    if (line.size() < 2 || line[1] != ':' || line[0] < 'A' || line[0] >= 'A' + board_channel_count) return std::nullopt;
    return line[0] - 'A';
}

std::string reading_words(std::string_view answer) {
    if (const board_word* word = board_word_of(answer))
        return std::string(word->word) + " : " + std::string(word->detail);
    // Here the first two characters are taken to be the letter and its colon: "B:12.35 g" becomes
    // "12.35 g". A shorter answer is returned as it is.
    return std::string(answer.size() >= 2 ? answer.substr(2) : answer);
}

}  // namespace vardelo_host
