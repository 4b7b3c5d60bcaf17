// The driver's diagnostics journal, as the tool reads it: the lines a driver
// appends to the file named by VARDELO_JOURNAL, what they tell about the
// load (which ports were seen, what the user answered, which port opened)
// and about each exchange, and the plain-French explanation of a failed
// reading that follows from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_console/board_words.h"
#include "journal/journal_lines.h"

namespace vardelo_host {

inline constexpr std::string_view journal_variable = "VARDELO_JOURNAL";

// A line of the driver's journal, its category and its message
// (journal/journal_lines.h reads the frame and the message).
using journal_line = vardelo::journal::line_text;

// The lines the driver has added to its journal since the previous call.
class journal_source {
  public:
    virtual ~journal_source() = default;
    virtual std::vector<journal_line> new_lines() = 0;
};

enum class question_outcome {
    not_seen,       // no "question" line (yet)
    answered,       // the user typed a name
    cancelled,      // Escape, close box, Ctrl-D or an empty field
    nobody_to_ask,  // no display and no controlling terminal
    background,     // the terminal exists but the process is not in its foreground
    failed,         // the question could not be shown or ended by itself (why: question_failure)
};

enum class link_state { unknown, open, no_name, failed_to_open, lost };

// What the lines so far say about the load and the link: kept for the whole
// run, since a reading without a link writes only "pas de liaison" and the
// reason lies in the lines of the load.
struct journal_facts {
    bool any_line = false;  // the driver keeps a journal
    std::vector<std::string> listed_ports;
    question_outcome question = question_outcome::not_seen;
    std::string answer;            // as typed
    std::string question_failure;  // what ended the question, when it failed
    link_state link = link_state::unknown;
    std::string port;                            // the port named in the latest "port" line
    std::string open_failure;                    // why it did not open, when it did not
    std::vector<std::int32_t> refused_channels;  // the driver refuses them, and says so once
    std::vector<std::int32_t> unmeasured;        // said not measured yet (once), and not asked since
    bool last_exchange_unanswered = false;       // the latest exchange got no reply
};

// How the exchange of one reading ended, from the lines written during it.
enum class exchange_end {
    none,             // no exchange line: answered from the driver's cache
    reading,          // "lecture 12.35"
    refused_channel,  // "refus : voie 7 inexistante"
    no_link,
    no_reply,
    unusable_reply,
    endless_reply,
    device_gone,
    interrupted_reply,  // silent before its line end, from a board that sends one
    other_channel,      // labelled with another channel's letter
    line_on_its_way,    // the board was sending a line as the command went out
    not_measured_yet,   // the channel has had no exchange since the load
};

// Why a reply was unusable, as the driver says in parentheses.
enum class unusable_why { not_said, too_few_number_characters, several_numbers, noise_in_number, no_digit };

struct reading_evidence {
    exchange_end end = exchange_end::none;
    unusable_why unusable = unusable_why::not_said;
    std::string sent;      // the command letter, when the exchange began
    std::string received;  // the reply bytes as the journal shows them (\r, \n, \xHH)
    bool received_seen = false;
    long stale_bytes = 0;                    // thrown away before the command: they came after an earlier exchange
    bool after_no_reply = false;             // the driver's previous exchange got no reply
    std::optional<std::int32_t> turn_of;     // the exchange went to this other channel
    std::optional<std::int32_t> unmeasured;  // this channel is said not measured yet
    std::vector<std::string> unknown_lines;  // "category : message" lines the tool does not know
};

// Folds a batch of lines (those written since the previous reading) into
// the lasting facts and returns what they say about this reading.
reading_evidence take_lines(journal_facts& facts, std::span<const journal_line> lines);

struct failure_explanation {
    std::string brief;   // a few words, for the live table's row
    std::string detail;  // one sentence: what happened and what to check
};

// Why a reading gave -777.77. channel is the one asked; declared_channels
// lists those the driver names, for the refused-channel case.
failure_explanation explain_failure(const journal_facts& facts, const reading_evidence& evidence, std::int32_t channel,
                                    std::span<const std::int32_t> declared_channels);

// A warning when the reply of a good reading had a comma between two
// digits: a driver that keeps the digits and drops the comma reads "12,35"
// as 1235.
std::optional<std::string> decimal_comma_warning(const reading_evidence& evidence);

// True when no reading can come any more: no port was named at load, and
// the driver only opens the name typed then.
bool no_port_for_good(const journal_facts& facts, const reading_evidence& evidence);

}  // namespace vardelo_host
