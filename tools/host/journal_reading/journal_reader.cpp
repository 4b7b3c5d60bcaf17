/*
 * Turns journal lines into a French explanation of a reading that failed. take_lines has each line
 * read by journal::read_line, and line_taker writes what it tells into facts, which last for the
 * run, or into evidence, which covers one reading. explain_failure then weighs both: the evidence
 * says how the exchange ended, the facts supply what earlier batches taught, such as refused
 * channels or why no port opened. Batches must therefore be taken in order, with the same facts
 * object, before an explanation is asked for.
 */
#include "journal_reading/journal_reader.h"

#include <algorithm>

#include "base/escaped_bytes.h"

namespace vardelo_host {
namespace {

namespace journal = vardelo::journal;

constexpr std::string_view generic_brief = "pas de réponse de la balance (port ? câble ?)";
constexpr std::string_view generic_detail =
    "erreur de lecture, la balance n'a pas répondu (port choisi au lancement, câble, programme de la carte ?)";

// What each line tells: about the load and the link, which last for the
// whole run, or about the reading whose lines these are.
struct line_taker {
    // Both are borrowed, so the taker must not outlive them; take_lines builds one per batch. A
    // kind of line with nothing to tell still needs its empty overload, since take_line
    // instantiates a call for every index of the variant.
    journal_facts& facts;
    reading_evidence& evidence;

    void operator()(const journal::library_loaded&) {}  // who wrote the journal: nothing to explain with
    void operator()(const journal::library_unloaded&) {}
    void operator()(const journal::port_listed& line) { facts.listed_ports.push_back(line.name); }
    void operator()(const journal::port_not_listed&) {}
    void operator()(const journal::candidates_absent&) {}
    void operator()(const journal::question_asked&) {}
    void operator()(const journal::question_answered& line) {
        facts.question = question_outcome::answered;
        facts.answer = line.name;
    }
    void operator()(const journal::question_cancelled&) { facts.question = question_outcome::cancelled; }
    void operator()(const journal::question_ended& line) {
        switch (line.why) {
            case journal::question_end::nobody_to_ask: facts.question = question_outcome::nobody_to_ask; return;
            case journal::question_end::in_the_background: facts.question = question_outcome::background; return;
            // These four share the outcome failed and differ in the words kept below. The two
            // cases above return early and leave question_failure alone.
            case journal::question_end::display_lost:
            case journal::question_end::window_impossible:
            case journal::question_end::terminal_unusable:
            case journal::question_end::quit_requested: break;
        }
        // The window could not be made, the display went away, the terminal
        // failed: the driver says which.
        facts.question = question_outcome::failed;
        facts.question_failure = std::string(journal::question_end_words(line.why));
    }
    void operator()(const journal::port_opening& line) {
        switch (line.outcome) {
            case journal::opening::opened:
            case journal::opening::reopened:
                facts.link = link_state::open;
                facts.open_failure.clear();
                break;
            case journal::opening::not_opened:
            case journal::opening::not_reopened:
                // A name typed at load that does not open, or no longer does:
                // the driver tries it again at each reading.
                if (line.outcome == journal::opening::not_opened || facts.link != link_state::lost) {
                    // After link_lost, a failed reopening leaves the state at lost, so the user is
                    // still told to plug the board back in. From another state it becomes
                    // failed_to_open, and not_opened does so even after a loss.
                    facts.link = link_state::failed_to_open;
                }
                facts.open_failure = line.detail;
                break;
        }
        facts.port = line.name;
    }
    void operator()(const journal::no_port_name&) {
        // The port is cleared as well, because explain_failure adds " sur « … »" to its sentences
        // whenever a name is left in facts.
        facts.link = link_state::no_name;
        facts.port.clear();
    }
    void operator()(const journal::link_lost&) { facts.link = link_state::lost; }
    void operator()(const journal::blanks_removed&) {}
    void operator()(const journal::command_sent& line) {
        // take_lines works back from this letter to the channel. A second command in the same
        // batch replaces both values, so the evidence describes the latest one.
        evidence.sent = journal::letter_of_channel(line.channel);
        evidence.stale_bytes = static_cast<long>(line.stale_bytes);
    }
    void operator()(const journal::reply_received& line) { received(line.bytes); }
    void operator()(const journal::reading_given&) { evidence.end = exchange_end::reading; }
    // The exchange may have been made for another channel than the one asked; explain_failure
    // compares the two and then sets this ending aside.
    void operator()(const journal::turn_given& line) { evidence.turn_of = static_cast<std::int32_t>(line.channel); }
    void operator()(const journal::no_link_reading&) { evidence.end = exchange_end::no_link; }
    void operator()(const journal::no_reply_reading&) { evidence.end = exchange_end::no_reply; }
    void operator()(const journal::device_gone_reading&) { evidence.end = exchange_end::device_gone; }
    void operator()(const journal::cut_reply_reading&) { evidence.end = exchange_end::endless_reply; }
    void operator()(const journal::line_on_its_way_reading& line) { ended(exchange_end::line_on_its_way, line.reply); }
    void operator()(const journal::interrupted_reply_reading& line) {
        ended(exchange_end::interrupted_reply, line.reply);
    }
    void operator()(const journal::other_channel_reading& line) { ended(exchange_end::other_channel, line.reply); }
    void operator()(const journal::unusable_reply_reading& line) {
        ended(exchange_end::unusable_reply, line.reply);
        // The journal's reasons are copied one by one into the tool's own enum, so a new reason
        // has to be added here as well before explain_unusable_reply can choose a text by it.
        switch (line.why) {
            case journal::unusable_why::too_few_number_characters:
                evidence.unusable = unusable_why::too_few_number_characters;
                break;
            case journal::unusable_why::several_numbers: evidence.unusable = unusable_why::several_numbers; break;
            case journal::unusable_why::noise_in_number: evidence.unusable = unusable_why::noise_in_number; break;
            case journal::unusable_why::no_digit: evidence.unusable = unusable_why::no_digit; break;
        }
    }
    void operator()(const journal::not_measured_yet& line) {
        // Only noted here. take_lines adds it to facts after the whole batch, so that a command
        // sent for that channel in the same batch can still take it off the list.
        evidence.unmeasured = static_cast<std::int32_t>(line.channel);
        evidence.end = exchange_end::not_measured_yet;
    }
    void operator()(const journal::channel_refused& line) {
        // Kept for the run, because a later batch may say nothing of the refusal and the failure
        // must still be explained by it. Duplicates do no harm: the list is only searched.
        facts.refused_channels.push_back(static_cast<std::int32_t>(line.channel));
        evidence.end = exchange_end::refused_channel;
    }

    // The reply as the journal shows it.
    void received(const std::string& bytes) {
        // Everything after this works on escaped text: a carriage return is the two characters \r,
        // which is why the helpers below search for "\\n" and remove two characters at a time.
        evidence.received = vardelo::text::escaped_bytes(bytes);
        evidence.received_seen = true;
    }
    // A failed reading that quotes its reply.
    void ended(exchange_end end, const std::string& reply) {
        received(reply);
        evidence.end = end;
    }
};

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
    // The link is looked at first, because a lost link or a port that does not open is a more
    // direct cause than the question. The other link states do not say why there is no port, so
    // the outcome of the question decides. When that tells nothing either, the last return gives
    // the ports found.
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

namespace {

// The line given to the taker's overload of its kind (std::visit would cost
// the 32-bit tool a table of calls it has no room for).
template <std::size_t... kinds>
void take_line(line_taker& take, const journal::line& line, std::index_sequence<kinds...>) {
    (void)((line.index() == kinds && (take(*std::get_if<kinds>(&line)), true)) || ...);
}

}  // namespace

reading_evidence take_lines(journal_facts& facts, std::span<const journal_line> lines) {
    reading_evidence evidence;
    // Copied before the update at the end of this function: after_no_reply must speak of the
    // previous exchange, not of this one.
    evidence.after_no_reply = facts.last_exchange_unanswered;
    line_taker take{facts, evidence};
    for (const auto& line : lines) {
        facts.any_line = true;
        if (const auto read = journal::read_line(line.category, line.message)) {
            take_line(take, *read, std::make_index_sequence<std::variant_size_v<journal::line>>());
        } else {
            // A line that read_line does not recognise is kept as text, and explain_failure quotes
            // the first of them when no ending explains the failure.
            evidence.unknown_lines.push_back(line.category + " : " + line.message);
        }
    }
    // A channel said not measured yet stays so until a command asks for it.
    if (evidence.unmeasured) facts.unmeasured.push_back(*evidence.unmeasured);
    // Turns the letter back into a channel: 'B' - 'A' is 1, and every entry for 1 goes. This comes
    // after the push above, so a channel both reported as not measured and asked for in one batch
    // ends up off the list. The size test keeps the index valid when nothing was sent.
    if (evidence.sent.size() == 1) std::erase(facts.unmeasured, evidence.sent[0] - 'A');
    // These three endings involve no exchange with the board and leave the memory as it was:
    // no_reply, then a cached answer, then no_reply still counts as twice in a row. Another
    // ending, no_link included, sets it or clears it.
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
    // The bounds make sure that both neighbours of the comma exist. Written as i + 1 < size, the
    // test also holds for an empty reply, where size - 1 would wrap around.
    for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
        if (reply[i] != ',' || !is_digit(reply[i - 1]) || !is_digit(reply[i + 1])) continue;
        // Widens from the comma over digits alone: in "A:12,35 g" the comma is at 4, start falls
        // to 2 and end rises to 7, which gives "12,35". A further comma stops it, so "1,2,3" gives
        // "1,2".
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
        // An escape is one unit: four characters for \xHH, two for the others. With "abc\x1F" and
        // a limit of 5, end reaches 3, the next step would lead to 7, and 3 is returned, so that
        // no half escape is shown.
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
        // The \r goes only when a \n follows it; one left alone at the end stays visible. "A:7.00
        // g\r\nB:8.00 g\r\n" comes out as « A:7.00 g » puis « B:8.00 g ».
        if (line.ends_with("\\r") && end != std::string_view::npos) line.remove_suffix(2);
        if (!line.empty()) lines.push_back(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        shown += (i == 0 ? "« " : " puis « ") + std::string(lines[i]) + (i + 1 == lines.size() && cut ? "… »" : " »");
    }
    // No line is left for an empty reply or for one made of line ends alone; the ellipsis still
    // shows when such a reply was cut.
    return shown.empty() ? (cut ? "« … »" : "« »") : shown;
}

failure_explanation explain_unusable_reply(const reading_evidence& evidence) {
    const std::string reply = shown_reply(evidence.received);
    // A comma is looked for inside this case, because "12,35" counts as two numbers for the
    // driver; the advice is then to write 12.35. Without such a comma, the numbers are taken as
    // sent unasked.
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
    // Looked up before the no_digit case: a word such as "absent" holds no digit and would
    // otherwise get the general text instead of its own brief and detail.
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
    // Reached for too_few_number_characters, and when no reason was noted.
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

// Settles which ending applies to the channel asked, then words it. Call it for a reading known to
// have failed: nothing here checks the value, and some text comes back whatever the evidence
// holds.
failure_explanation explain_failure(const journal_facts& facts, const reading_evidence& evidence, std::int32_t channel,
                                    std::span<const std::int32_t> declared_channels) {
    const std::string port = facts.port.empty() ? std::string() : " sur « " + facts.port + " »";
    const bool refused = std::find(facts.refused_channels.begin(), facts.refused_channels.end(), channel) !=
                         facts.refused_channels.end();
    exchange_end end = evidence.end;
    // The driver answered from its cache, after an exchange for another channel.
    if (evidence.turn_of && *evidence.turn_of != channel) end = exchange_end::none;
    // Example: channel 2 is asked, the batch reports it as not measured yet, and the turn went to
    // channel 0. The turn test resets end to none, no refusal is found here, and the next test
    // finds 2 in facts.unmeasured and restores not_measured_yet. A channel on both lists is
    // explained as refused, since this test comes first.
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
            // Both conditions are needed: stale bytes alone do not show that an earlier command
            // went unanswered, and a missed reply alone does not show that the board answered
            // late.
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
            // What remains is a second exchange in a row without a reply and with no late bytes
            // thrown away, so the text can say "deux fois de suite" and point to the port, the
            // cable and the program.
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
        // This reply is quoted whole, as evidence.received holds it, while line_on_its_way goes
        // through shown_reply, which drops line ends and shortens long text.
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
    // The order matters. A line the tool could not read may hold the real reason, so it comes
    // first. No line in the whole run means there is no journal to explain with, hence the generic
    // text. With a journal but no telling line, the driver is taken to have repeated its earlier
    // reading.
    if (!evidence.unknown_lines.empty()) return explain_unknown(evidence.unknown_lines.front());
    if (!facts.any_line) return {std::string(generic_brief), std::string(generic_detail)};
    return {"lecture redonnée par le pilote",
            "le pilote a redonné sa lecture précédente sans interroger la balance (moins d'une seconde depuis sa "
            "dernière mesure)"};
}

// Needs both: this reading found no link, and no port name was given. failed_to_open does not
// count, since the driver tries a named port again at each reading, and neither does lost, which
// plugging the board back in may end.
bool no_port_for_good(const journal_facts& facts, const reading_evidence& evidence) {
    return evidence.end == exchange_end::no_link && facts.link == link_state::no_name;
}

std::optional<std::string> decimal_comma_warning(const reading_evidence& evidence) {
    const auto comma = number_with_comma(evidence.received);
    if (!comma) return std::nullopt;
    std::string digits_only = *comma;
    // For "A:7,50 g", comma holds "7,50": digits_only becomes "750", the value the driver reads,
    // and with_point gives "7.50", the one to write.
    digits_only.erase(std::remove(digits_only.begin(), digits_only.end(), ','), digits_only.end());
    return "attention : la balance a répondu " + shown_reply(evidence.received) +
           ", avec une virgule ; le pilote ne garde que "
           "les chiffres et lit " +
           digits_only + " au lieu de " + with_point(*comma) + " : le programme de la carte doit écrire un point (" +
           with_point(*comma) + ")";
}

}  // namespace vardelo_host
