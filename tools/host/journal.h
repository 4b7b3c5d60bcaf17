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

namespace vardelo_host {

inline constexpr std::string_view journal_variable = "VARDELO_JOURNAL";

// "AAAA-MM-JJ HH:MM:SS.mmm <catégorie> : <message>"
struct JournalLine {
  std::string category;
  std::string message;
};

// nullopt for a line that does not have the layout.
std::optional<JournalLine> parse_journal_line(std::string_view line);

// The text between the first "« " and the " »" after it, as the journal
// quotes what came from outside; nullopt when there is none.
std::optional<std::string> quoted_text(std::string_view message);

enum class QuestionOutcome {
  not_seen,       // no "question" line (yet)
  answered,       // the user typed a name
  cancelled,      // Escape, close box, Ctrl-D or an empty field
  nobody_to_ask,  // no display and no controlling terminal
  background,     // the terminal exists but the process is not in its foreground
  failed,         // the question could not be shown or ended by itself (why: question_failure)
};

enum class LinkState { unknown, open, no_name, failed_to_open, lost };

// What the lines so far say about the load and the link: kept for the whole
// run, since a reading without a link writes only "pas de liaison" and the
// reason lies in the lines of the load.
struct JournalFacts {
  bool any_line = false;  // the driver keeps a journal
  std::vector<std::string> listed_ports;
  QuestionOutcome question = QuestionOutcome::not_seen;
  std::string answer;            // as typed
  std::string question_failure;  // what ended the question, when it failed
  LinkState link = LinkState::unknown;
  std::string port;              // the port named in the latest "port" line
  std::string open_failure;      // why it did not open, when it did not
};

// How the exchange of one reading ended, from the lines written during it.
enum class ExchangeEnd {
  none,             // no exchange line: answered from the driver's cache
  reading,          // "lecture 12.35"
  refused_channel,  // "refus : voie 7 inexistante"
  no_link,
  no_reply,
  unusable_reply,
  endless_reply,
  device_gone,
};

struct ReadingEvidence {
  ExchangeEnd end = ExchangeEnd::none;
  std::string sent;      // the command letter, when the exchange began
  std::string received;  // the reply bytes as the journal shows them (\r, \n, \xHH)
  bool received_seen = false;
};

// Folds a batch of lines (those written since the previous reading) into
// the lasting facts and returns what they say about this reading.
ReadingEvidence take_lines(JournalFacts& facts, std::span<const JournalLine> lines);

struct FailureExplanation {
  std::string brief;   // a few words, for the live table's row
  std::string detail;  // one sentence: what happened and what to check
};

// Why a reading gave -777.77. channel is the one asked; declared_channels
// lists those the driver names, for the refused-channel case.
FailureExplanation explain_failure(const JournalFacts& facts, const ReadingEvidence& evidence, std::int32_t channel,
                                   std::span<const std::int32_t> declared_channels);

// A warning when the reply had a comma between two digits: the driver keeps
// the digits and drops the comma, so "12,35" reads 1235.
std::optional<std::string> decimal_comma_warning(const ReadingEvidence& evidence);

}  // namespace vardelo_host
