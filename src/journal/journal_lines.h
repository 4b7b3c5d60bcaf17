// The diagnostics journal's lines: one contract for the library, which
// writes them, and vardelo-host, which reads them back to tell a teacher why
// a reading failed. Each kind of line is a struct of typed fields below;
// text_of builds its words from them and read_line reads the words back
// into the same struct, both from the one layout of that kind
// (journal_layout.h), so that the two never drift. Nothing else assembles
// or parses a journal phrase. The words are French prose, for the person
// who reads the journal; a line is
//     <date> <time> <category> : <message>
// each kind's layout is written above it, « » quoting a text from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vardelo::journal {

// ---- chargement, déchargement ----------------------------------------------

// "chargement : vardelo_arduino_SEN0160 <version>, <bits> bits, fichier
// <library file>, programme <host program>, processus <id>"
struct library_loaded {
    std::string version;
    std::int64_t bits = 0;
    std::string library_file;  // UTF-8
    std::string host_program;  // UTF-8
    std::int64_t process = 0;
    bool operator==(const library_loaded&) const = default;
};

// "déchargement : ports fermés"
struct library_unloaded {
    bool operator==(const library_unloaded&) const = default;
};

// ---- sonde: the probe of the candidate ports ---------------------------------

// "sonde : <name> listé"
struct port_listed {
    std::string name;
    bool operator==(const port_listed&) const = default;
};

// "sonde : <name> non listé (<why>)"
struct port_not_listed {
    std::string name;
    std::string why;
    bool operator==(const port_not_listed&) const = default;
};

// "sonde : <count> candidats absents (<names in ranges>)", at the probe's end
struct candidates_absent {
    std::int64_t count = 0;
    std::string names;  // "/dev/ttyS0-20, /dev/ttyUSB1-20"
    bool operator==(const candidates_absent&) const = default;
};

// ---- question: the port question ----------------------------------------------

enum class question_place { window, terminal };

// "question : posée dans une fenêtre|sur le terminal (« <message> »)"
struct question_asked {
    question_place place = question_place::window;
    std::string message;  // UTF-8
    bool operator==(const question_asked&) const = default;
};

// "question : réponse « <name> »"
struct question_answered {
    std::string name;  // UTF-8, as typed
    bool operator==(const question_answered&) const = default;
};

// "question : annulée": Escape, the close box, Ctrl-D or an empty field
struct question_cancelled {
    bool operator==(const question_cancelled&) const = default;
};

// Why the question ended before anyone answered.
enum class question_end {
    nobody_to_ask,      // no display and no terminal
    in_the_background,  // the host in the background of its terminal
    display_lost,       // the X connection went away
    window_impossible,  // the window could not be made
    terminal_unusable,  // the terminal failed
    quit_requested,     // WM_QUIT reached the question's loop
};

// "question : <why>, annulée"
struct question_ended {
    question_end why = question_end::nobody_to_ask;
    bool operator==(const question_ended&) const = default;
};

// The words of a question_end, as the line gives them.
std::string_view question_end_words(question_end why);

// ---- port: the working link -----------------------------------------------------

// How an opening of the typed name went: at the load, or again for a reading.
enum class opening { opened, not_opened, reopened, not_reopened };

// "port : « <name> » ouvert (<settings>)", "... ne s'ouvre pas (<why>)",
// "... rouvert (<settings>)", "... ne se rouvre pas (<why>)"
struct port_opening {
    std::string name;  // UTF-8
    opening outcome = opening::opened;
    std::string detail;  // the line's settings once open, else why not
    bool operator==(const port_opening&) const = default;
};

// "port : aucun nom, pas de liaison"
struct no_port_name {
    bool operator==(const no_port_name&) const = default;
};

// "port : liaison perdue (appareil disparu)"
struct link_lost {
    bool operator==(const link_lost&) const = default;
};

// "port : blancs autour du nom enlevés : « <name> »"
struct blanks_removed {
    std::string name;  // UTF-8, less its blanks
    bool operator==(const blanks_removed&) const = default;
};

// ---- échange: one command and its reply ---------------------------------------

// "échange : voie <channel>, commande « <letter> » envoyée, attente <ms> ms"
// then, when bytes waited and were thrown away, ", <count> octets en attente
// jetés avant"; the letter is the channel's ("A" for 0).
struct command_sent {
    std::int64_t channel = 0;
    std::int64_t wait_ms = 0;
    std::int64_t stale_bytes = 0;
    bool operator==(const command_sent&) const = default;
};

// "échange : reçu « <bytes> » (<count> octets, premier à +<ms> ms, dernier à
// +<ms> ms)", the times from the command, to a tenth of a millisecond
struct reply_received {
    std::string bytes;
    std::int64_t count = 0;  // bytes read, a 0 byte included
    double first_ms = 0.0;
    double last_ms = 0.0;
    bool operator==(const reply_received&) const = default;
};

// "échange : lecture <text>"
struct reading_given {
    std::string text;
    bool operator==(const reading_given&) const = default;
};

// "échange : tour de la voie <channel>, dont la lecture est la plus
// ancienne, demandée avant la voie <asked>"
struct turn_given {
    std::int64_t channel = 0;
    std::int64_t asked_channel = 0;
    bool operator==(const turn_given&) const = default;
};

// A failed reading: "échange : <why>, lecture -777.77 (<details>)", one
// kind for each why.

// "... pas de liaison, lecture -777.77 (voie <channel>, commande « <letter> »
// non envoyée)"
struct no_link_reading {
    std::int64_t channel = 0;
    bool operator==(const no_link_reading&) const = default;
};

// "... pas de réponse, lecture -777.77 (rien reçu <ms> ms après l'attente)"
struct no_reply_reading {
    std::int64_t waited_ms = 0;
    bool operator==(const no_reply_reading&) const = default;
};

// "... appareil disparu, lecture -777.77 (le port sera rouvert au prochain
// échange)"
struct device_gone_reading {
    bool operator==(const device_gone_reading&) const = default;
};

// "... réponse coupée, lecture -777.77 (plus de <bytes> octets ou de <ms> ms
// sans fin de ligne ; la suite sera jetée)"
struct cut_reply_reading {
    std::int64_t max_bytes = 0;
    double max_ms = 0.0;
    bool operator==(const cut_reply_reading&) const = default;
};

// "... ligne en cours à l'envoi de la commande « <reply> », lecture -777.77
// (<count> octets en attente jetés avant la commande, le dernier au milieu
// d'une ligne)"
struct line_on_its_way_reading {
    std::string reply;
    std::int64_t stale_bytes = 0;
    bool operator==(const line_on_its_way_reading&) const = default;
};

// "... réponse interrompue avant sa fin de ligne « <reply> », lecture
// -777.77 (<ms> ms de silence sans la fin de ligne qui termine les réponses
// de cette carte ; la suite sera jetée)"
struct interrupted_reply_reading {
    std::string reply;
    std::int64_t silence_ms = 0;
    bool operator==(const interrupted_reply_reading&) const = default;
};

// "... réponse d'une autre voie « <reply> », lecture -777.77 (voie <named>
// « <its letter>: » en réponse à la commande « <letter> » de la voie
// <channel>)"
struct other_channel_reading {
    std::string reply;
    std::int64_t named_channel = 0;
    std::int64_t channel = 0;
    bool operator==(const other_channel_reading&) const = default;
};

enum class unusable_why { too_few_number_characters, several_numbers, noise_in_number, no_digit };

// "... réponse inutilisable « <reply> », lecture -777.77 (moins de deux
// caractères de nombre|plusieurs nombres|bruit dans le nombre|aucun chiffre)"
struct unusable_reply_reading {
    std::string reply;
    unusable_why why = unusable_why::too_few_number_characters;
    bool operator==(const unusable_reply_reading&) const = default;
};

// "échange : pas encore de mesure de la voie <channel>, lecture -777.77
// (aucun échange pour elle depuis le chargement : la première seconde n'en a
// aucun, puis chaque voie lue a son tour)"
struct not_measured_yet {
    std::int64_t channel = 0;
    bool operator==(const not_measured_yet&) const = default;
};

// ---- refus ------------------------------------------------------------------------

// "refus : voie <channel> inexistante (voies 0, 1, 2), lecture -777.77"
struct channel_refused {
    std::int64_t channel = 0;
    bool operator==(const channel_refused&) const = default;
};

// The letter of a channel's command, as the exchange lines show it: "A"
// for 0, "B" for 1, "C" for 2.
std::string letter_of_channel(std::int64_t channel);

// The reading a failed line gives, the library's error reading.
inline constexpr std::string_view failed_reading = "-777.77";

// Any line of the journal.
using line = std::variant<library_loaded, library_unloaded, port_listed, port_not_listed, candidates_absent,
                          question_asked, question_answered, question_cancelled, question_ended, port_opening,
                          no_port_name, link_lost, blanks_removed, command_sent, reply_received, reading_given,
                          turn_given, no_link_reading, no_reply_reading, device_gone_reading, cut_reply_reading,
                          line_on_its_way_reading, interrupted_reply_reading, other_channel_reading,
                          unusable_reply_reading, not_measured_yet, channel_refused>;

// A line's category and its message, without the time and the line end.
struct line_text {
    std::string category;
    std::string message;
    bool operator==(const line_text&) const = default;
};

// The words of a line, built from its fields.
template <typename kind>
line_text text_of(const kind& fields);
line_text text_of(const line& any);

// The line a category and a message are, read back into its fields;
// nothing when they are no line of the contract.
std::optional<line> read_line(std::string_view category, std::string_view message);

// A text of the tenth of a millisecond: "302.1", as the lines give times.
std::string milliseconds(double ms);

// ---- the time and the frame -------------------------------------------------------

// The local time, to the millisecond.
struct local_time {
    int year, month, day, hour, minute, second, millisecond;
};

// "AAAA-MM-JJ HH:MM:SS.mmm <category> : <message><line end>", written whole.
std::string framed_line(const local_time& at, const line_text& text, std::string_view line_end);

// A line of the journal file (its line end, CR LF or LF, left out or not)
// split into its category and message; nothing when it does not have the
// frame's layout.
std::optional<line_text> read_frame(std::string_view file_line);

}  // namespace vardelo::journal
