#include "journal_reading/journal_reader.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "screen/number_text.h"

namespace vardelo_host {
namespace {

namespace words = vardelo::journal_text;

constexpr std::string_view opening_quote = "\u00AB";  // «
constexpr std::string_view closing_quote = "\u00BB";  // »
constexpr std::string_view no_break_space = "\u00A0";

constexpr std::string_view generic_brief = "pas de réponse de la balance (port ? câble ?)";
constexpr std::string_view generic_detail =
    "erreur de lecture, la balance n'a pas répondu (port choisi au lancement, câble, programme de la carte ?)";

// Quotes are written with a space inside them; a no-break space is taken too.
std::string_view without_leading_space(std::string_view text) {
    if (text.starts_with(' ')) return text.substr(1);
    if (text.starts_with(no_break_space)) return text.substr(no_break_space.size());
    return text;
}

std::string_view without_trailing_space(std::string_view text) {
    if (text.ends_with(' ')) return text.substr(0, text.size() - 1);
    if (text.ends_with(no_break_space)) return text.substr(0, text.size() - no_break_space.size());
    return text;
}

// The text after the closing quote of the first quoted part, or the whole
// message when there is none.
std::string_view after_quote(std::string_view message) {
    const auto open = message.find(opening_quote);
    if (open == std::string_view::npos) return message;
    const auto close = message.find(closing_quote, open + opening_quote.size());
    if (close == std::string_view::npos) return {};
    return message.substr(close + closing_quote.size());
}

// "(absent)" out of "... ne s'ouvre pas (absent)"; "" when there is none.
std::string parenthesised_reason(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}

std::string text_of(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text.append(part);
    return text;
}

// "message" starts with the word, followed by nothing or a blank or a comma.
bool starts_with_word(std::string_view message, std::string_view word) {
    if (!message.starts_with(word)) return false;
    const std::string_view rest = message.substr(word.size());
    return rest.empty() || rest.starts_with(' ') || rest.starts_with(',');
}

// A whole number at the start of text; nullopt when there is none.
std::optional<long> leading_number(std::string_view text) {
    const auto value = leading_whole_number(text);
    if (!value || *value < std::numeric_limits<long>::min() || *value > std::numeric_limits<long>::max())
        return std::nullopt;
    return static_cast<long>(*value);
}

// Each take_*_line returns false for a message it does not know.
bool take_probe_line(journal_facts& facts, std::string_view message) {
    const std::string listed = text_of({" ", words::listed});
    const std::string not_listed = text_of({" ", words::not_listed, " ("});
    if (message.ends_with(listed) && !message.ends_with(text_of({" ", words::not_listed}))) {
        facts.listed_ports.emplace_back(message.substr(0, message.size() - listed.size()));
        return true;
    }
    if (message.find(not_listed) != std::string_view::npos) return true;
    const auto count = leading_number(message);
    return count && message.find(text_of({" ", words::absent_candidates, " ("})) != std::string_view::npos;
}

bool take_port_line(journal_facts& facts, std::string_view message) {
    if (message == words::no_name) {
        facts.link = link_state::no_name;
        facts.port.clear();
        return true;
    }
    if (starts_with_word(message, words::link_lost)) {
        facts.link = link_state::lost;
        return true;
    }
    if (message.starts_with(words::blanks_removed)) return true;
    const auto name = quoted_text(message);
    if (!name) return false;
    const std::string_view rest = without_leading_space(after_quote(message));
    if (starts_with_word(rest, words::opened) || starts_with_word(rest, words::reopened)) {
        facts.link = link_state::open;
        facts.port = *name;
        facts.open_failure.clear();
        return true;
    }
    if (starts_with_word(rest, words::not_opened) || starts_with_word(rest, words::not_reopened)) {
        // A name typed at load that does not open, or no longer does: the
        // driver tries it again at each reading.
        if (starts_with_word(rest, words::not_opened) || facts.link != link_state::lost) {
            facts.link = link_state::failed_to_open;
        }
        facts.port = *name;
        facts.open_failure = parenthesised_reason(rest);
        return true;
    }
    return false;
}

bool take_question_line(journal_facts& facts, std::string_view message) {
    const std::string ended = text_of({", ", words::cancelled});
    if (starts_with_word(message, words::asked)) return true;
    if (starts_with_word(message, words::answer)) {
        facts.question = question_outcome::answered;
        facts.answer = quoted_text(message).value_or("");
    } else if (message == words::cancelled) {
        facts.question = question_outcome::cancelled;
    } else if (message == text_of({words::nobody_to_ask, ended})) {
        facts.question = question_outcome::nobody_to_ask;
    } else if (message == text_of({words::in_the_background, ended})) {
        facts.question = question_outcome::background;
    } else if (message.ends_with(ended)) {
        // The window could not be made, the display went away, the terminal
        // failed: the driver says which, before ", annulée".
        facts.question = question_outcome::failed;
        facts.question_failure = std::string(message.substr(0, message.size() - ended.size()));
    } else {
        return false;
    }
    return true;
}

// "<why>, lecture -777.77 (<details>)": the details, nullopt when the
// message is not a failed reading.
std::optional<std::string_view> failure_details(std::string_view message) {
    const std::string marker = text_of({", ", words::reading, " -777.77"});
    const auto at = message.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = message.substr(at + marker.size());
    if (rest.starts_with(" (") && rest.ends_with(')')) return rest.substr(2, rest.size() - 3);
    return std::string_view();
}

bool take_exchange_line(reading_evidence& evidence, std::string_view message) {
    const struct {
        std::string_view why;
        exchange_end end;
    } failures[] = {
        {words::no_link, exchange_end::no_link},
        {words::no_reply, exchange_end::no_reply},
        {words::unusable_reply, exchange_end::unusable_reply},
        {words::cut_reply, exchange_end::endless_reply},
        {words::device_gone, exchange_end::device_gone},
        {words::interrupted_reply, exchange_end::interrupted_reply},
        {words::other_channel_reply, exchange_end::other_channel},
        {words::line_on_its_way, exchange_end::line_on_its_way},
        {words::not_measured_yet, exchange_end::not_measured_yet},
    };
    if (const auto details = failure_details(message)) {
        for (const auto& failure : failures) {
            if (!starts_with_word(message, failure.why)) continue;
            if (failure.end == exchange_end::not_measured_yet) {
                evidence.unmeasured = leading_number(message.substr(failure.why.size() + 1));
                if (!evidence.unmeasured) return false;
            }
            if (failure.end == exchange_end::interrupted_reply || failure.end == exchange_end::other_channel ||
                failure.end == exchange_end::line_on_its_way) {
                evidence.received = quoted_text(message).value_or("");
                evidence.received_seen = true;
            }
            if (failure.end != exchange_end::unusable_reply) {
                evidence.end = failure.end;
                return true;
            }
            const auto reply = quoted_text(message);
            const struct {
                std::string_view details;
                unusable_why why;
            } reasons[] = {
                {words::too_few_number_characters, unusable_why::too_few_number_characters},
                {words::several_numbers, unusable_why::several_numbers},
                {words::noise_in_number, unusable_why::noise_in_number},
                {words::no_digit, unusable_why::no_digit},
            };
            const auto known = std::find_if(std::begin(reasons), std::end(reasons),
                                            [&](const auto& reason) { return *details == reason.details; });
            if (known == std::end(reasons)) return false;  // a reason the tool does not know: not guessed
            evidence.unusable = known->why;
            evidence.end = exchange_end::unusable_reply;
            if (reply) {
                evidence.received = *reply;
                evidence.received_seen = true;
            }
            return true;
        }
        return false;
    }
    if (starts_with_word(message, words::channel_word) && message.find(words::command_sent) != std::string_view::npos) {
        evidence.sent = quoted_text(message).value_or("");
        const std::string stale = text_of({" ", words::stale_bytes_thrown});
        if (const auto at = message.find(stale); at != std::string_view::npos) {
            const auto comma = message.rfind(", ", at);
            if (comma != std::string_view::npos)
                evidence.stale_bytes = leading_number(message.substr(comma + 2)).value_or(0);
        }
        return true;
    }
    if (starts_with_word(message, words::received)) {
        evidence.received = quoted_text(message).value_or("");
        evidence.received_seen = true;
        return true;
    }
    if (starts_with_word(message, words::turn_of_channel)) {
        if (const auto channel = leading_number(message.substr(words::turn_of_channel.size() + 1))) {
            evidence.turn_of = static_cast<std::int32_t>(*channel);
        }
        return true;
    }
    if (starts_with_word(message, words::reading) && message.size() > words::reading.size()) {
        evidence.end = exchange_end::reading;
        return true;
    }
    return false;
}

bool take_refusal_line(journal_facts& facts, reading_evidence& evidence, std::string_view message) {
    if (!starts_with_word(message, words::channel_word)) return false;
    const auto channel = leading_number(message.substr(words::channel_word.size() + 1));
    if (!channel || message.find(text_of({" ", words::no_such_channel})) == std::string_view::npos) return false;
    facts.refused_channels.push_back(static_cast<std::int32_t>(*channel));
    evidence.end = exchange_end::refused_channel;
    return true;
}

std::string ports_found(const journal_facts& facts) {
    if (facts.listed_ports.empty()) return "aucun port trouvé au lancement";
    std::string text = "ports trouvés au lancement :";
    for (const auto& port : facts.listed_ports) text += " " + port;
    return text;
}

std::string channel_list(std::span<const std::int32_t> channels) {
    std::string text;
    for (const auto channel : channels) text += (text.empty() ? "" : ", ") + std::to_string(channel);
    return text;
}

failure_explanation explain_missing_link(const journal_facts& facts) {
    switch (facts.link) {
        case link_state::lost:
            return {"liaison perdue",
                    "la liaison avec la balance s'est perdue (câble débranché, carte éteinte ?) : "
                    "rebranchez la carte"};
        case link_state::failed_to_open: {
            std::string detail =
                "aucun port ouvert : le port « " + facts.port + " » choisi au lancement ne s'ouvre pas";
            if (!facts.open_failure.empty()) detail += " (" + facts.open_failure + ")";
            return {"le port choisi ne s'ouvre pas",
                    detail + " ; " + ports_found(facts) + " ; relancez et choisissez le port de la balance"};
        }
        case link_state::unknown:
        case link_state::no_name:
        case link_state::open: break;
    }
    switch (facts.question) {
        case question_outcome::cancelled:
            return {"question du port annulée",
                    "aucun port ouvert : la question du port a été annulée (Échap, fenêtre fermée, Ctrl-D ou case "
                    "vide) ; " +
                        ports_found(facts) + " ; relancez et choisissez le port de la balance"};
        case question_outcome::nobody_to_ask:
            return {"personne pour choisir le port",
                    "aucun port ouvert : la question du port n'a pu être posée à personne (ni affichage graphique ni "
                    "terminal) ; lancez l'outil depuis un terminal ou une session graphique"};
        case question_outcome::background:
            return {"question du port en arrière-plan",
                    "aucun port ouvert : l'outil tournait en arrière-plan du terminal, la question du port n'a pas été "
                    "posée ; relancez-le au premier plan (sans « & »)"};
        case question_outcome::failed:
            return {"question du port impossible",
                    "aucun port ouvert : la question du port n'a pas pu aboutir (" + facts.question_failure +
                        ") ; lancez l'outil depuis un terminal ou une session graphique"};
        case question_outcome::not_seen:
        case question_outcome::answered: break;
    }
    return {"aucun port ouvert",
            "aucun port ouvert : le pilote n'a pas de liaison avec la balance ; " + ports_found(facts)};
}

}  // namespace

std::optional<journal_line> parse_journal_line(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto separator = line.find(" : ");
    if (separator == std::string_view::npos) return std::nullopt;
    // Before the separator: the date, the time, then the category word.
    const std::string_view head = line.substr(0, separator);
    const auto first_space = head.find(' ');
    if (first_space == std::string_view::npos) return std::nullopt;
    const auto second_space = head.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) return std::nullopt;
    const std::string_view category = head.substr(second_space + 1);
    if (category.empty() || category.find(' ') != std::string_view::npos) return std::nullopt;
    return journal_line{std::string(category), std::string(line.substr(separator + 3))};
}

std::optional<std::string> quoted_text(std::string_view message) {
    const auto open = message.find(opening_quote);
    if (open == std::string_view::npos) return std::nullopt;
    const auto start = open + opening_quote.size();
    const auto close = message.find(closing_quote, start);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(without_trailing_space(without_leading_space(message.substr(start, close - start))));
}

reading_evidence take_lines(journal_facts& facts, std::span<const journal_line> lines) {
    reading_evidence evidence;
    evidence.after_no_reply = facts.last_exchange_unanswered;
    for (const auto& line : lines) {
        facts.any_line = true;
        const std::string_view category = line.category;
        const std::string_view message = line.message;
        bool known = false;
        if (category == words::load_category || category == words::unload_category) {
            known = true;  // who wrote the journal: nothing to explain with
        } else if (category == words::probe_category) {
            known = take_probe_line(facts, message);
        } else if (category == words::question_category) {
            known = take_question_line(facts, message);
        } else if (category == words::port_category) {
            known = take_port_line(facts, message);
        } else if (category == words::exchange_category) {
            known = take_exchange_line(evidence, message);
        } else if (category == words::refusal_category) {
            known = take_refusal_line(facts, evidence, message);
        }
        if (!known) evidence.unknown_lines.push_back(line.category + " : " + line.message);
    }
    // A channel said not measured yet stays so until a command asks for it.
    if (evidence.unmeasured) facts.unmeasured.push_back(*evidence.unmeasured);
    if (evidence.sent.size() == 1) std::erase(facts.unmeasured, evidence.sent[0] - 'A');
    if (evidence.end != exchange_end::none && evidence.end != exchange_end::refused_channel &&
        evidence.end != exchange_end::not_measured_yet) {
        facts.last_exchange_unanswered = evidence.end == exchange_end::no_reply;
    }
    return evidence;
}

namespace {

// "B:absent\r\n", as the journal quotes it → the board word "absent",
// when the reply is one of them.
const board_word* board_word_in_reply(std::string_view reply) {
    while (reply.ends_with("\\r") || reply.ends_with("\\n")) reply.remove_suffix(2);
    return board_word_of(reply);
}

// "12,35" out of a reply with a comma between two digits.
std::optional<std::string> number_with_comma(const std::string& reply) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
        if (reply[i] != ',' || !is_digit(reply[i - 1]) || !is_digit(reply[i + 1])) continue;
        std::size_t start = i;
        while (start > 0 && is_digit(reply[start - 1])) --start;
        std::size_t end = i + 1;
        while (end < reply.size() && is_digit(reply[end])) ++end;
        return reply.substr(start, end - start);
    }
    return std::nullopt;
}

std::string with_point(std::string number) {
    std::replace(number.begin(), number.end(), ',', '.');
    return number;
}

// The start of a text the journal quotes, cut at a whole escape (\r, \\,
// \xHH, as the journal writes them in ASCII) before `longest` characters.
std::size_t whole_escapes_within(std::string_view text, std::size_t longest) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + 1;
        if (text[end] == '\\') next = end + (end + 1 < text.size() && text[end + 1] == 'x' ? 4 : 2);
        if (next > longest) break;
        end = next;
    }
    return end;
}

// The reply as a teacher reads it: each line between « », its line end left
// out, "puis" between two lines; its start only when it is long (a board
// that streams fills the whole wait): the teacher needs its look, not all
// of it.
std::string shown_reply(std::string_view received) {
    constexpr std::size_t longest = 60;
    const std::size_t kept = whole_escapes_within(received, longest);
    const bool cut = kept < received.size();
    std::string_view rest = received.substr(0, kept);
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\\n");
        std::string_view line = rest.substr(0, end);
        if (line.ends_with("\\r") && end != std::string_view::npos) line.remove_suffix(2);
        if (!line.empty()) lines.push_back(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        shown += (i == 0 ? "« " : " puis « ") + std::string(lines[i]) + (i + 1 == lines.size() && cut ? "… »" : " »");
    }
    return shown.empty() ? (cut ? "« … »" : "« »") : shown;
}

failure_explanation explain_unusable_reply(const reading_evidence& evidence) {
    const std::string reply = shown_reply(evidence.received);
    if (evidence.unusable == unusable_why::several_numbers) {
        if (const auto comma = number_with_comma(evidence.received)) {
            return {"virgule dans la réponse", "la balance a répondu " + reply +
                                                   ", avec une virgule : le pilote y voit deux nombres et rend "
                                                   "-777.77 ; le programme de la carte doit écrire un point (" +
                                                   with_point(*comma) + ")"};
        }
        return {"la carte envoie sans qu'on le lui demande",
                "la réponse " + reply +
                    " contient plusieurs nombres : la carte envoie sans qu'on le lui demande (ou "
                    "pour toutes les voies à la fois) ; le programme de la carte balance_sen0160 est-il chargé "
                    "(vardelo-host --reglages le dit) ?"};
    }
    if (const board_word* word = board_word_in_reply(evidence.received)) {
        return {std::string(word->brief), "la carte répond " + reply + " : " + std::string(word->detail)};
    }
    if (evidence.unusable == unusable_why::noise_in_number) {
        return {"bruit sur la ligne", "la réponse " + reply +
                                          " a un octet brouillé au milieu du nombre : le pilote ne devine pas le "
                                          "chiffre et rend -777.77 ; câble trop long ou abîmé, masse mal reliée ?"};
    }
    if (evidence.unusable == unusable_why::no_digit) {
        return {"réponse sans chiffre", "la carte répond " + reply +
                                            ", sans un chiffre : elle n'a pas de masse à donner (pas encore prête ?) ; "
                                            "la lecture suivante dira si cela dure"};
    }
    return {"réponse inutilisable",
            "la réponse " + reply +
                " de la balance n'a pas de masse d'au moins deux chiffres : "
                "la carte doit envoyer la masse avec au moins deux chiffres, comme « A:7.00 g »"};
}

failure_explanation explain_unknown(const std::string& line) {
    return {"ligne inconnue du journal",
            "l'outil ne connaît pas cette ligne du journal du pilote : « " + line +
                " » ; gardez le journal (--journal FICHIER) pour la personne qui vous aide"};
}

}  // namespace

failure_explanation explain_failure(const journal_facts& facts, const reading_evidence& evidence, std::int32_t channel,
                                    std::span<const std::int32_t> declared_channels) {
    const std::string port = facts.port.empty() ? std::string() : " sur « " + facts.port + " »";
    const bool refused = std::find(facts.refused_channels.begin(), facts.refused_channels.end(), channel) !=
                         facts.refused_channels.end();
    exchange_end end = evidence.end;
    // The driver answered from its cache, after an exchange for another channel.
    if (evidence.turn_of && *evidence.turn_of != channel) end = exchange_end::none;
    if (end == exchange_end::none && refused) end = exchange_end::refused_channel;
    const bool unmeasured =
        std::find(facts.unmeasured.begin(), facts.unmeasured.end(), channel) != facts.unmeasured.end();
    if (end == exchange_end::none && unmeasured) end = exchange_end::not_measured_yet;
    switch (end) {
        case exchange_end::refused_channel:
            return {"voie " + std::to_string(channel) + " inexistante",
                    "le pilote n'a pas de voie " + std::to_string(channel) +
                        (declared_channels.empty() ? std::string()
                                                   : " (ses voies : " + channel_list(declared_channels) + ")") +
                        " : il rend -777.77 sans interroger la balance"};
        case exchange_end::no_link: return explain_missing_link(facts);
        case exchange_end::no_reply: {
            // " à « A » sur « COM3 »": the letter sent and the port.
            const std::string asked_on =
                (evidence.sent.empty() ? std::string() : " à « " + evidence.sent + " »") + port;
            if (evidence.after_no_reply && evidence.stale_bytes > 0) {
                // The reply missed by the previous exchange came afterwards, and was
                // thrown away before this command: the board is slow, not silent.
                return {"la balance répond trop tard",
                        "la balance répond trop tard" + port +
                            " : sa réponse arrive après la fin du délai d'attente, et le pilote ne la prend pas ; "
                            "allongez le délai (--wait 1000 par exemple ; dans le logiciel d'acquisition, la sortie "
                            "sad 0)"};
            }
            if (!evidence.after_no_reply) {
                // Once only, the tool cannot tell a board that answers too late
                // (or is still restarting) from one that does not answer: the
                // next reading will.
                return {"pas encore de réponse",
                        "pas encore de réponse de la balance" + asked_on +
                            " dans le délai d'attente : une carte qui redémarre ou qui répond trop tard se verra à la "
                            "lecture suivante"};
            }
            return {"pas de réponse",
                    "la balance n'a rien répondu" + asked_on +
                        " dans le délai d'attente, deux fois de suite : est-ce le port de la carte, le câble est-il "
                        "branché, son programme répond-il (vardelo-host --reglages le dit) ?"};
        }
        case exchange_end::unusable_reply: return explain_unusable_reply(evidence);
        case exchange_end::endless_reply:
            return {"réponse sans fin",
                    "la balance envoie sans s'arrêter, sans finir sa ligne : son programme doit répondre une seule "
                    "ligne à chaque lettre reçue, et rien d'autre"};
        case exchange_end::device_gone:
            return {"balance disparue",
                    "la balance a disparu pendant la mesure (câble débranché, carte redémarrée ?) : "
                    "rebranchez-la"};
        case exchange_end::interrupted_reply:
            return {"réponse interrompue",
                    "la réponse « " + evidence.received +
                        " » s'est arrêtée avant sa fin de ligne (plus de 40 ms de silence) : le pilote ne lit pas un "
                        "nombre coupé ; la carte doit envoyer sa réponse d'un trait (carte trop occupée, câble ?)"};
        case exchange_end::other_channel:
            return {"réponse d'une autre voie",
                    "la balance a répondu « " + evidence.received + " », la ligne d'une autre voie" + port +
                        " : elle répond trop tard, ou envoie sans qu'on le lui demande ; allongez le délai d'attente "
                        "(--wait) ; le programme de la carte balance_sen0160 est-il chargé ?"};
        case exchange_end::line_on_its_way:
            return {"ligne déjà en route",
                    "la balance envoyait déjà une ligne quand le pilote lui a posé sa question" + port +
                        " (la réponse " + shown_reply(evidence.received) +
                        " commence par sa fin) : elle envoie sans qu'on le lui demande, ou répond trop tard ; le "
                        "programme de la carte balance_sen0160 est-il chargé (vardelo-host --reglages le dit) ? s'il "
                        "répond trop tard, allongez le délai d'attente (--wait)"};
        case exchange_end::not_measured_yet:
            return {"voie pas encore mesurée",
                    "la voie " + std::to_string(channel) +
                        " n'a pas encore été mesurée depuis le chargement du pilote (aucun échange la première "
                        "seconde, puis chaque voie lue a son tour) : la lecture suivante interrogera la balance"};
        case exchange_end::none:
        case exchange_end::reading: break;
    }
    if (!evidence.unknown_lines.empty()) return explain_unknown(evidence.unknown_lines.front());
    if (!facts.any_line) return {std::string(generic_brief), std::string(generic_detail)};
    return {"lecture redonnée par le pilote",
            "le pilote a redonné sa lecture précédente sans interroger la balance (moins d'une seconde depuis sa "
            "dernière mesure)"};
}

bool no_port_for_good(const journal_facts& facts, const reading_evidence& evidence) {
    return evidence.end == exchange_end::no_link && facts.link == link_state::no_name;
}

std::optional<std::string> decimal_comma_warning(const reading_evidence& evidence) {
    const auto comma = number_with_comma(evidence.received);
    if (!comma) return std::nullopt;
    std::string digits_only = *comma;
    digits_only.erase(std::remove(digits_only.begin(), digits_only.end(), ','), digits_only.end());
    return "attention : la balance a répondu " + shown_reply(evidence.received) +
           ", avec une virgule ; le pilote ne garde que "
           "les chiffres et lit " +
           digits_only + " au lieu de " + with_point(*comma) + " : le programme de la carte doit écrire un point (" +
           with_point(*comma) + ")";
}

}  // namespace vardelo_host
