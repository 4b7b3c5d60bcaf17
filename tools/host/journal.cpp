/*
 * Reads the driver's French journal and works out why a reading failed. parse_journal_line splits
 * a line into category and message, and take_lines sorts the messages by category. What concerns
 * the port builds up in JournalFacts across calls, while each call returns a new ReadingEvidence
 * for its own lines. explain_failure combines the two into a short and a long text for the user,
 * and decimal_comma_warning looks at the reply alone. Recognition rests on the exact wording of
 * the messages, so a prefix changed here must still match what the driver writes.
 */
#include "journal.h"

#include <algorithm>

namespace vardelo_host {
namespace {

// In UTF-8 these marks take two bytes each, so the code below steps over them with size() and not
// by one character.
constexpr std::string_view opening_quote = "\u00AB";  // «
constexpr std::string_view closing_quote = "\u00BB";  // »
constexpr std::string_view no_break_space = "\u00A0";

// Used by explain_failure when the facts hold no journal line at all, so nothing more precise can
// be said.
constexpr std::string_view generic_brief = "pas de réponse de la balance (port ? câble ?)";
constexpr std::string_view generic_detail =
    "erreur de lecture, la balance n'a pas répondu (port choisi au chargement, câble, programme de la carte ?)";

// Quotes are written with a space inside them; a no-break space is taken too.
std::string_view without_leading_space(std::string_view text) {
  // One space at most is removed, so further spaces inside the quotes stay part of the text.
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
  // A quote opened but not closed gives an empty rest, so take_port_line matches no state from a
  // truncated line.
  if (close == std::string_view::npos) return {};
  return message.substr(close + closing_quote.size());
}

// "(absent)" out of "... ne s'ouvre pas (absent)"; "" when there is none.
std::string parenthesised_reason(std::string_view text) {
  const auto open = text.find('(');
  // The first "(" is paired with the last ")", so inner parentheses are kept: "(erreur (5))" gives
  // "erreur (5)".
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

// Later lines override earlier ones, so link holds the latest known state. A message that fits
// none of the forms leaves the facts unchanged.
void take_port_line(JournalFacts& facts, std::string_view message) {
  if (message.starts_with("aucun nom")) {
    facts.link = LinkState::no_name;
    facts.port.clear();
    return;
  }
  if (message.starts_with("liaison perdue")) {
    // Unlike the no-name case, this keeps port, which still names the last port.
    facts.link = LinkState::lost;
    return;
  }
  const auto name = quoted_text(message);
  if (!name) return;
  const std::string_view rest = without_leading_space(after_quote(message));
  // For "« COM3 » ouvert" the rest is "ouvert" and the name "COM3". "rouvert" needs its own test
  // because the match is on the start of the text. Opening also clears the reason left by an
  // earlier failure.
  if (rest.starts_with("ouvert") || rest.starts_with("rouvert")) {
    facts.link = LinkState::open;
    facts.port = *name;
    facts.open_failure.clear();
  } else if (rest.starts_with("ne s'ouvre pas")) {
    facts.link = LinkState::failed_to_open;
    facts.port = *name;
    facts.open_failure = parenthesised_reason(rest);
  }
}

// The fixed openings are tried first and the ", annulée" ending last, since that ending follows
// free text. An unrecognised message leaves the outcome as it was.
void take_question_line(JournalFacts& facts, std::string_view message) {
  if (message.starts_with("réponse")) {
    facts.question = QuestionOutcome::answered;
    facts.answer = quoted_text(message).value_or("");
  } else if (message.starts_with("annulée")) {
    facts.question = QuestionOutcome::cancelled;
  } else if (message.starts_with("ni affichage ni terminal")) {
    facts.question = QuestionOutcome::nobody_to_ask;
  } else if (message.starts_with("processus en arrière-plan")) {
    facts.question = QuestionOutcome::background;
  } else if (message.ends_with(", annulée")) {
    // The window could not be made, the display went away, the terminal
    // failed: the driver says which, before ", annulée".
    facts.question = QuestionOutcome::failed;
    // The ending is cut off to keep the cause: "terminal fermé, annulée" gives "terminal fermé".
    facts.question_failure = std::string(message.substr(0, message.size() - std::string_view(", annulée").size()));
  }
}

// Fills the evidence from one exchange message. When several lines set end, the last one wins, so
// lines must come in journal order.
void take_exchange_line(ReadingEvidence& evidence, std::string_view message) {
  const struct {
    std::string_view prefix;
    ExchangeEnd end;
  } failures[] = {
      {"pas de liaison", ExchangeEnd::no_link},
      {"pas de réponse", ExchangeEnd::no_reply},
      {"réponse inutilisable", ExchangeEnd::unusable_reply},
      {"réponse coupée", ExchangeEnd::endless_reply},
      {"appareil disparu", ExchangeEnd::device_gone},
  };
  for (const auto& failure : failures) {
    if (message.starts_with(failure.prefix)) {
      evidence.end = failure.end;
      // This message may quote the reply itself. Without a complete quote, the text from an
      // earlier "reçu" line is kept.
      if (failure.end == ExchangeEnd::unusable_reply) {
        if (const auto reply = quoted_text(message)) {
          evidence.received = *reply;
          evidence.received_seen = true;
        }
      }
      return;
    }
  }
  if (message.starts_with("voie ")) {
    evidence.sent = quoted_text(message).value_or("");
  } else if (message.starts_with("reçu")) {
    evidence.received = quoted_text(message).value_or("");
    // Set even when the quote is empty or absent, so a reply that was seen but is blank can be
    // told from no reply line.
    evidence.received_seen = true;
  } else if (message.starts_with("lecture ")) {
    evidence.end = ExchangeEnd::reading;
  }
}

// Each port is preceded by a space, giving "… au chargement : COM3 COM4".
std::string ports_found(const JournalFacts& facts) {
  if (facts.listed_ports.empty()) return "aucun port trouvé au chargement";
  std::string text = "ports trouvés au chargement :";
  for (const auto& port : facts.listed_ports) text += " " + port;
  return text;
}

std::string channel_list(std::span<const std::int32_t> channels) {
  std::string text;
  // The comma goes before each number but the first: 0, 1 and 2 give "0, 1, 2", and no channels
  // give "".
  for (const auto channel : channels) text += (text.empty() ? "" : ", ") + std::to_string(channel);
  return text;
}

// The link state is looked at first, because a lost or refused port is a more direct cause than
// the question. For the other states, the outcome of the port question decides.
FailureExplanation explain_missing_link(const JournalFacts& facts) {
  switch (facts.link) {
    case LinkState::lost:
      return {"liaison perdue", "la liaison avec la balance s'est perdue (câble débranché, carte éteinte ?) : "
                                "rebranchez la carte"};
    case LinkState::failed_to_open: {
      std::string detail = "aucun port ouvert : le port « " + facts.port + " » tapé au chargement ne s'ouvre pas";
      if (!facts.open_failure.empty()) detail += " (" + facts.open_failure + ")";
      return {"le port tapé ne s'ouvre pas",
              detail + " ; " + ports_found(facts) + " ; relancez et tapez le port de la balance"};
    }
    case LinkState::unknown:
    case LinkState::no_name:
    case LinkState::open:
      break;
  }
  switch (facts.question) {
    case QuestionOutcome::cancelled:
      return {"question du port annulée",
              "aucun port ouvert : la question du port a été annulée (Échap, fenêtre fermée, Ctrl-D ou case vide) ; " +
                  ports_found(facts) + " ; relancez et tapez le port de la balance"};
    case QuestionOutcome::nobody_to_ask:
      return {"personne pour choisir le port",
              "aucun port ouvert : la question du port n'a pu être posée à personne (ni affichage graphique ni "
              "terminal) ; lancez l'outil depuis un terminal ou une session graphique"};
    case QuestionOutcome::background:
      return {"question du port en arrière-plan",
              "aucun port ouvert : l'outil tournait en arrière-plan du terminal, la question du port n'a pas été "
              "posée ; relancez-le au premier plan (sans « & »)"};
    case QuestionOutcome::failed:
      return {"question du port impossible",
              "aucun port ouvert : la question du port n'a pas pu aboutir (" + facts.question_failure +
                  ") ; lancez l'outil depuis un terminal ou une session graphique"};
    // Neither outcome explains the missing link, so the general text below is used, with the ports
    // found.
    case QuestionOutcome::not_seen:
    case QuestionOutcome::answered:
      break;
  }
  return {"aucun port ouvert", "aucun port ouvert : le pilote n'a pas de liaison avec la balance ; " +
                                   ports_found(facts)};
}

}  // namespace

// Expects "date time category : message" and returns nullopt for other shapes. Splitting at the
// first " : " lets the message contain that sequence too; the colons in the time have no spaces
// around them.
std::optional<JournalLine> parse_journal_line(std::string_view line) {
  // The newline goes first and the carriage return second, so both "\n" and "\r\n" endings are
  // removed.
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
  // The head must hold exactly two spaces, with a word after the second. A third space would mean
  // the separator found belongs to some other text.
  if (category.empty() || category.find(' ') != std::string_view::npos) return std::nullopt;
  return JournalLine{std::string(category), std::string(line.substr(separator + 3))};
}

// Takes the first quoted part, less one space on each side. nullopt means no complete quote, while
// "« »" gives an empty string, a difference that take_port_line and take_exchange_line rely on.
std::optional<std::string> quoted_text(std::string_view message) {
  const auto open = message.find(opening_quote);
  if (open == std::string_view::npos) return std::nullopt;
  const auto start = open + opening_quote.size();
  const auto close = message.find(closing_quote, start);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(without_trailing_space(without_leading_space(message.substr(start, close - start))));
}

// Feed the lines in journal order and keep the same facts from one call to the next: the port
// lines of an earlier batch explain later failures. A category not handled here still sets
// any_line.
ReadingEvidence take_lines(JournalFacts& facts, std::span<const JournalLine> lines) {
  ReadingEvidence evidence;
  for (const auto& line : lines) {
    facts.any_line = true;
    const std::string_view message = line.message;
    if (line.category == "sonde") {
      constexpr std::string_view listed = " listé";
      // " non listé" also ends with " listé", so it has to be excluded. "COM3 listé" adds "COM3".
      if (message.ends_with(listed) && !message.ends_with(" non listé")) {
        facts.listed_ports.emplace_back(message.substr(0, message.size() - listed.size()));
      }
    } else if (line.category == "question") {
      take_question_line(facts, message);
    } else if (line.category == "port") {
      take_port_line(facts, message);
    } else if (line.category == "échange") {
      take_exchange_line(evidence, message);
    } else if (line.category == "refus") {
      // Decided by the category alone, whatever the message says.
      evidence.end = ExchangeEnd::refused_channel;
    }
  }
  return evidence;
}

// The last end recorded in the evidence picks the text; the facts add the port and the state of
// the link. declared_channels serves only the refused-channel case, where an empty span leaves out
// the list.
FailureExplanation explain_failure(const JournalFacts& facts, const ReadingEvidence& evidence, std::int32_t channel,
                                   std::span<const std::int32_t> declared_channels) {
  // Built with its leading space, as in " sur « COM3 »", so it can be inserted as it is or vanish
  // when no port is known.
  const std::string port = facts.port.empty() ? std::string() : " sur « " + facts.port + " »";
  switch (evidence.end) {
    case ExchangeEnd::refused_channel:
      return {"voie " + std::to_string(channel) + " inexistante",
              "le pilote n'a pas de voie ead " + std::to_string(channel) +
                  (declared_channels.empty() ? std::string()
                                             : " (voies déclarées : " + channel_list(declared_channels) + ")") +
                  " : il rend -777.77 sans interroger la balance"};
    case ExchangeEnd::no_link:
      return explain_missing_link(facts);
    case ExchangeEnd::no_reply:
      return {"pas de réponse", "la balance n'a rien répondu" +
                                    (evidence.sent.empty() ? std::string() : " à « " + evidence.sent + " »") + port +
                                    " dans le délai d'attente : est-ce le port de la carte, le câble est-il branché, "
                                    "son programme répond-il (moniteur série à 9600 bauds) ?"};
    case ExchangeEnd::unusable_reply:
      return {"réponse inutilisable", "la réponse « " + evidence.received +
                                          " » de la balance a moins de deux caractères de nombre : la carte doit "
                                          "envoyer la masse avec au moins deux chiffres, comme « A:7.00 g »"};
    case ExchangeEnd::endless_reply:
      return {"réponse sans fin", "la balance envoie sans s'arrêter (plus de 1024 octets ou de 100 ms d'affilée) : "
                                  "son programme doit répondre une ligne par lettre reçue, et rien d'autre"};
    case ExchangeEnd::device_gone:
      return {"balance disparue", "la balance a disparu pendant la mesure (câble débranché, carte redémarrée ?) : "
                                  "rebranchez-la"};
    case ExchangeEnd::none:
    case ExchangeEnd::reading:
      break;
  }
  // any_line covers all the batches taken into these facts. If it is set and no failure was
  // recorded, the driver is taken to have repeated its previous reading.
  if (!facts.any_line) return {std::string(generic_brief), std::string(generic_detail)};
  return {"lecture redonnée par le pilote",
          "le pilote a redonné sa lecture précédente sans interroger la balance (moins d'une seconde depuis sa "
          "dernière mesure)"};
}

std::optional<std::string> decimal_comma_warning(const ReadingEvidence& evidence) {
  const std::string& reply = evidence.received;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // Starting at 1 and stopping before the last byte gives each comma tested a neighbour on both
  // sides. Writing i + 1 < size() also avoids the wrap that size() - 1 would cause on an empty
  // reply.
  for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
    if (reply[i] != ',' || !is_digit(reply[i - 1]) || !is_digit(reply[i + 1])) continue;
    // In "A:7,25 g" the comma is at 3; start moves back to 2 and end forward to 6, so with_comma
    // is "7,25".
    std::size_t start = i;
    while (start > 0 && is_digit(reply[start - 1])) --start;
    std::size_t end = i + 1;
    while (end < reply.size() && is_digit(reply[end])) ++end;
    const std::string with_comma = reply.substr(start, end - start);
    std::string with_point = with_comma;
    std::replace(with_point.begin(), with_point.end(), ',', '.');
    std::string digits_only = with_comma;
    // From "7,25" this leaves "725", shown beside "7.25" so the user sees the size of the error.
    // The first comma between two digits ends the search.
    digits_only.erase(std::remove(digits_only.begin(), digits_only.end(), ','), digits_only.end());
    return "attention : la balance a répondu « " + reply + " », avec une virgule ; le pilote ne garde que les "
           "chiffres et lit " + digits_only + " au lieu de " + with_point +
           " : le programme de la carte doit écrire un point (" + with_point + ")";
  }
  return std::nullopt;
}

}  // namespace vardelo_host
