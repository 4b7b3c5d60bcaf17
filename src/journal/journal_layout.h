// The layout of each kind of journal line, written once and run both ways:
// by a writer, which turns the fields into words (journal_lines.cpp), and by
// a reader, which takes the words apart into the fields again
// (journal_reader.cpp); journal_fields.cpp walks the same layouts for the
// fields alone. A layout is a sequence of steps on `f`:
//   f.category(c)        the line's category, first
//   f.word(w)            fixed words
//   f.text(s)            free text, up to the first place the next words
//                        stand (the end of the message, for the last ones)
//   f.name(s)            « s », a name or a message from outside, UTF-8
//   f.bytes(s)           « s », bytes with the escapes of base/escaped_bytes
//   f.number(n)          a whole number: "-" for a negative, no zero in front
//   f.milliseconds(ms)   a decimal with one digit after the point
//   f.choice(e, words)   the words of an enumerator, from a table
//   f.letter(c)          « A », the letter of channel c's command
//   f.agree(same)        for the reader, whether what it took so far agrees
//                        (a letter and the channel named after it)
// Each step but present and agree gives `f` back, so that a layout reads
// as its line does.
//   f.present(p, lead)   whether an optional part follows: p for the writer;
//                        for the reader, whether the rest starts with lead
// Only this file and the two that run it know the journal's words.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "journal/journal_lines.h"

namespace vardelo::journal::layout {

// A layout takes its line's fields, const for the writer.
template <typename fields, typename kind>
concept fields_of = std::same_as<std::remove_const_t<fields>, kind>;

// Categories.
inline constexpr std::string_view load_category = "chargement";
inline constexpr std::string_view probe_category = "sonde";
inline constexpr std::string_view question_category = "question";
inline constexpr std::string_view port_category = "port";
inline constexpr std::string_view exchange_category = "échange";
inline constexpr std::string_view refusal_category = "refus";
inline constexpr std::string_view unload_category = "déchargement";

// An enumerator, its name (as journal_fields gives it) and its words.
template <typename enumeration>
struct word_of {
    enumeration value;
    std::string_view name;
    std::string_view words;
};

inline constexpr word_of<question_place> question_places[] = {
    {question_place::window, "window", "dans une fenêtre"},
    {question_place::terminal, "terminal", "sur le terminal"},
};

inline constexpr word_of<question_end> question_ends[] = {
    {question_end::nobody_to_ask, "nobody_to_ask", "ni affichage ni terminal"},
    {question_end::in_the_background, "in_the_background", "processus en arrière-plan du terminal"},
    {question_end::display_lost, "display_lost", "liaison avec l'affichage perdue"},
    {question_end::window_impossible, "window_impossible", "fenêtre impossible à créer"},
    {question_end::terminal_unusable, "terminal_unusable", "terminal inutilisable"},
    {question_end::quit_requested, "quit_requested", "fin du programme demandée (WM_QUIT)"},
};

inline constexpr word_of<opening> openings[] = {
    {opening::opened, "opened", "ouvert"},
    {opening::not_opened, "not_opened", "ne s'ouvre pas"},
    {opening::reopened, "reopened", "rouvert"},
    {opening::not_reopened, "not_reopened", "ne se rouvre pas"},
};

inline constexpr word_of<unusable_why> unusable_whys[] = {
    {unusable_why::too_few_number_characters, "too_few_number_characters", "moins de deux caractères de nombre"},
    {unusable_why::several_numbers, "several_numbers", "plusieurs nombres"},
    {unusable_why::noise_in_number, "noise_in_number", "bruit dans le nombre"},
    {unusable_why::no_digit, "no_digit", "aucun chiffre"},
};

// ", lecture -777.77 (": what every failed reading's line says after its why.
auto& failed_head(auto& f) { return f.word(", lecture ").word(failed_reading).word(" ("); }

// "<why> « <reply> », lecture -777.77 (": the head of a failed reading that
// quotes its reply.
auto& failed_reply_head(auto& f, const char* why, auto& reply) { return failed_head(f.word(why).bytes(reply)); }

// A letter of a channel's command ("« A »") is taken into `lettered`, a
// copy of the channel for the writer; the reader, which may meet the letter
// before the channel, checks that they agree once both are read.

// ---- each kind's layout, its category first ------------------------------------

void layout_of(auto& f, fields_of<library_loaded> auto& x) {
    f.category(load_category)
        .word("vardelo_arduino_SEN0160 ")
        .text(x.version)
        .word(", ")
        .number(x.bits)
        .word(" bits, fichier ")
        .text(x.library_file)
        .word(", programme ")
        .text(x.host_program)
        .word(", processus ")
        .number(x.process);
}

void layout_of(auto& f, fields_of<library_unloaded> auto&) { f.category(unload_category).word("ports fermés"); }

void layout_of(auto& f, fields_of<port_listed> auto& x) { f.category(probe_category).text(x.name).word(" listé"); }

void layout_of(auto& f, fields_of<port_not_listed> auto& x) {
    f.category(probe_category).text(x.name).word(" non listé (").text(x.why).word(")");
}

void layout_of(auto& f, fields_of<candidates_absent> auto& x) {
    f.category(probe_category).number(x.count).word(" candidats absents (").text(x.names).word(")");
}

void layout_of(auto& f, fields_of<question_asked> auto& x) {
    f.category(question_category).word("posée ").choice(x.place, question_places).word(" (").name(x.message).word(")");
}

void layout_of(auto& f, fields_of<question_answered> auto& x) {
    f.category(question_category).word("réponse ").name(x.name);
}

void layout_of(auto& f, fields_of<question_cancelled> auto&) { f.category(question_category).word("annulée"); }

void layout_of(auto& f, fields_of<question_ended> auto& x) {
    f.category(question_category).choice(x.why, question_ends).word(", annulée");
}

void layout_of(auto& f, fields_of<port_opening> auto& x) {
    f.category(port_category).name(x.name).word(" ").choice(x.outcome, openings).word(" (").text(x.detail).word(")");
}

void layout_of(auto& f, fields_of<no_port_name> auto&) { f.category(port_category).word("aucun nom, pas de liaison"); }

void layout_of(auto& f, fields_of<link_lost> auto&) {
    f.category(port_category).word("liaison perdue (appareil disparu)");
}

void layout_of(auto& f, fields_of<blanks_removed> auto& x) {
    f.category(port_category).word("blancs autour du nom enlevés : ").name(x.name);
}

void layout_of(auto& f, fields_of<command_sent> auto& x) {
    std::int64_t lettered = x.channel;
    f.category(exchange_category).word("voie ").number(x.channel).word(", commande ");
    f.letter(lettered).word(" envoyée, attente ").number(x.wait_ms).word(" ms");
    f.agree(lettered == x.channel);
    if (f.present(x.stale_bytes > 0, ", ")) f.word(", ").number(x.stale_bytes).word(" octets en attente jetés avant");
}

void layout_of(auto& f, fields_of<reply_received> auto& x) {
    f.category(exchange_category)
        .word("reçu ")
        .bytes(x.bytes)
        .word(" (")
        .number(x.count)
        .word(" octets, premier à +")
        .milliseconds(x.first_ms)
        .word(" ms, dernier à +")
        .milliseconds(x.last_ms)
        .word(" ms)");
}

void layout_of(auto& f, fields_of<reading_given> auto& x) {
    f.category(exchange_category).word("lecture ").text(x.text);
}

void layout_of(auto& f, fields_of<turn_given> auto& x) {
    f.category(exchange_category)
        .word("tour de la voie ")
        .number(x.channel)
        .word(", dont la lecture est la plus ancienne, demandée avant la voie ")
        .number(x.asked_channel);
}

void layout_of(auto& f, fields_of<no_link_reading> auto& x) {
    std::int64_t lettered = x.channel;
    failed_head(f.category(exchange_category).word("pas de liaison"))
        .word("voie ")
        .number(x.channel)
        .word(", commande ");
    f.letter(lettered).word(" non envoyée)");
    f.agree(lettered == x.channel);
}

void layout_of(auto& f, fields_of<no_reply_reading> auto& x) {
    failed_head(f.category(exchange_category).word("pas de réponse"))
        .word("rien reçu ")
        .number(x.waited_ms)
        .word(" ms après l'attente)");
}

void layout_of(auto& f, fields_of<device_gone_reading> auto&) {
    failed_head(f.category(exchange_category).word("appareil disparu"))
        .word("le port sera rouvert au prochain échange)");
}

void layout_of(auto& f, fields_of<cut_reply_reading> auto& x) {
    failed_head(f.category(exchange_category).word("réponse coupée"))
        .word("plus de ")
        .number(x.max_bytes)
        .word(" octets ou de ")
        .milliseconds(x.max_ms)
        .word(" ms sans fin de ligne ; la suite sera jetée)");
}

void layout_of(auto& f, fields_of<line_on_its_way_reading> auto& x) {
    failed_reply_head(f.category(exchange_category), "ligne en cours à l'envoi de la commande ", x.reply)
        .number(x.stale_bytes)
        .word(" octets en attente jetés avant la commande, le dernier au milieu d'une ligne)");
}

void layout_of(auto& f, fields_of<interrupted_reply_reading> auto& x) {
    failed_reply_head(f.category(exchange_category), "réponse interrompue avant sa fin de ligne ", x.reply)
        .number(x.silence_ms)
        .word(" ms de silence sans la fin de ligne qui termine les réponses de cette carte ; la suite sera jetée)");
}

void layout_of(auto& f, fields_of<other_channel_reading> auto& x) {
    std::int64_t lettered = x.channel;
    failed_reply_head(f.category(exchange_category), "réponse d'une autre voie ", x.reply)
        .word("voie ")
        .number(x.named_channel)
        .word(" ");
    // The label is the named channel's letter, read back by its number above.
    f.word("« " + letter_of_channel(x.named_channel) + ": »").word(" en réponse à la commande ");
    f.letter(lettered).word(" de la voie ").number(x.channel).word(")");
    f.agree(lettered == x.channel);
}

void layout_of(auto& f, fields_of<unusable_reply_reading> auto& x) {
    failed_reply_head(f.category(exchange_category), "réponse inutilisable ", x.reply)
        .choice(x.why, unusable_whys)
        .word(")");
}

void layout_of(auto& f, fields_of<not_measured_yet> auto& x) {
    failed_head(f.category(exchange_category).word("pas encore de mesure de la voie ").number(x.channel))
        .word(
            "aucun échange pour elle depuis le chargement : la première seconde n'en a aucun, puis chaque voie lue a "
            "son tour)");
}

void layout_of(auto& f, fields_of<channel_refused> auto& x) {
    f.category(refusal_category)
        .word("voie ")
        .number(x.channel)
        .word(" inexistante (voies 0, 1, 2), lecture ")
        .word(failed_reading);
}

}  // namespace vardelo::journal::layout
