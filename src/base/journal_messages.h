// The words of the diagnostics journal, in one place: the library writes its
// lines with them and vardelo-host reads the lines back with them to tell a
// teacher why a reading failed. A phrase changed here changes both sides at
// once; the tool's tests read this file too.
//
// Each line is "<category> : <message>" after its timestamp; the comments
// give the message's layout, « » quoting a text from outside.
// One constant per line, a plain literal on it (the tests parse them).
#pragma once

#include <string_view>

namespace vardelo::journal_text {

// Categories.
inline constexpr std::string_view load_category = "chargement";
inline constexpr std::string_view probe_category = "sonde";
inline constexpr std::string_view question_category = "question";
inline constexpr std::string_view port_category = "port";
inline constexpr std::string_view exchange_category = "échange";
inline constexpr std::string_view refusal_category = "refus";
inline constexpr std::string_view unload_category = "déchargement";

// "chargement : vardelo_arduino_SEN0160 1.0.0, 32 bits, fichier <path>,
// programme <path>, processus <id>"
inline constexpr std::string_view library_file = "fichier";
inline constexpr std::string_view host_program = "programme";
inline constexpr std::string_view process_word = "processus";

// "sonde : <name> listé", "sonde : <name> non listé (<why>)",
// "sonde : <n> candidats absents (<names>)" at the probe's end.
inline constexpr std::string_view listed = "listé";
inline constexpr std::string_view not_listed = "non listé";
inline constexpr std::string_view absent_candidates = "candidats absents";

// "question : posée <where> (« <message> »)", "question : réponse « <name> »",
// "question : annulée", "question : <why>, annulée".
inline constexpr std::string_view asked = "posée";
inline constexpr std::string_view asked_in_a_window = "dans une fenêtre";
inline constexpr std::string_view asked_on_the_terminal = "sur le terminal";
inline constexpr std::string_view answer = "réponse";
inline constexpr std::string_view cancelled = "annulée";
inline constexpr std::string_view nobody_to_ask = "ni affichage ni terminal";
inline constexpr std::string_view in_the_background = "processus en arrière-plan du terminal";
inline constexpr std::string_view display_lost = "liaison avec l'affichage perdue";
inline constexpr std::string_view window_impossible = "fenêtre impossible à créer";
inline constexpr std::string_view terminal_unusable = "terminal inutilisable";
inline constexpr std::string_view quit_requested = "fin du programme demandée (WM_QUIT)";

// "port : « <name> » ouvert (<settings>)", "port : « <name> » ne s'ouvre pas
// (<why>)", the same with "rouvert" and "ne se rouvre pas" for a reading
// that opens the typed name again, "port : aucun nom, pas de liaison",
// "port : liaison perdue (appareil disparu)",
// "port : blancs autour du nom enlevés : « <name> »".
inline constexpr std::string_view opened = "ouvert";
inline constexpr std::string_view not_opened = "ne s'ouvre pas";
inline constexpr std::string_view reopened = "rouvert";
inline constexpr std::string_view not_reopened = "ne se rouvre pas";
inline constexpr std::string_view no_name = "aucun nom, pas de liaison";
inline constexpr std::string_view link_lost = "liaison perdue";
inline constexpr std::string_view blanks_removed = "blancs autour du nom enlevés";

// "échange : voie <n>, commande « A » envoyée, attente <ms> ms[, <k> octets
// en attente jetés avant]", "échange : reçu « <bytes> » (<k> octets, ...)",
// "échange : lecture <text>", "échange : tour de la voie <n>, ...";
// a failed reading: "échange : <why>, lecture -777.77 (<details>)", where
// <why> is one of the reasons below, an unusable reply's quoted after it
// ("réponse inutilisable « <bytes> »", the same for a reply interrupted
// before its line end and a reply of another channel) and its <details>
// one of the four kinds below; a channel not measured since the load says
// so once: "échange : pas encore de mesure de la voie <n>, lecture -777.77
// (...)".
inline constexpr std::string_view channel_word = "voie";
inline constexpr std::string_view command_sent = "envoyée";
inline constexpr std::string_view stale_bytes_thrown = "octets en attente jetés avant";
inline constexpr std::string_view received = "reçu";
inline constexpr std::string_view line_on_its_way = "ligne en cours à l'envoi de la commande";
inline constexpr std::string_view reading = "lecture";
inline constexpr std::string_view turn_of_channel = "tour de la voie";
inline constexpr std::string_view no_link = "pas de liaison";
inline constexpr std::string_view no_reply = "pas de réponse";
inline constexpr std::string_view unusable_reply = "réponse inutilisable";
inline constexpr std::string_view cut_reply = "réponse coupée";
inline constexpr std::string_view device_gone = "appareil disparu";
inline constexpr std::string_view interrupted_reply = "réponse interrompue avant sa fin de ligne";
inline constexpr std::string_view other_channel_reply = "réponse d'une autre voie";
inline constexpr std::string_view not_measured_yet = "pas encore de mesure de la voie";
inline constexpr std::string_view too_few_number_characters = "moins de deux caractères de nombre";
inline constexpr std::string_view several_numbers = "plusieurs nombres";
inline constexpr std::string_view noise_in_number = "bruit dans le nombre";
inline constexpr std::string_view no_digit = "aucun chiffre";

// "refus : voie <n> inexistante (voies 0, 1, 2), lecture -777.77"
inline constexpr std::string_view no_such_channel = "inexistante";

}  // namespace vardelo::journal_text
