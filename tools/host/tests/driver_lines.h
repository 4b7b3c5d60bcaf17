// Lines as the driver writes them, built by the driver's own contract
// (journal/journal_lines.h): a phrase changed in the driver changes here
// too, so that no test keeps a copy that could drift.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "journal/journal_lines.h"

namespace vardelo_host::driver_lines {

namespace contract = vardelo::journal;

// "<category> : <message>"
inline std::string text(const contract::line& line) {
    const contract::line_text words = contract::text_of(line);
    return words.category + " : " + words.message;
}

// "échange : voie <n>, commande « <letter> » envoyée, attente 300 ms[, <stale> octets en attente jetés avant]"
inline std::string sent(std::int64_t channel, std::int64_t stale = 0) {
    return text(contract::command_sent{channel, 300, stale});
}

// "échange : reçu « <bytes> » (...)", the bytes as the board sent them.
inline std::string received(std::string_view bytes) {
    return text(contract::reply_received{std::string(bytes), static_cast<std::int64_t>(bytes.size()), 300.0, 311.5});
}

inline std::string unusable(std::string_view bytes, contract::unusable_why why) {
    return text(contract::unusable_reply_reading{std::string(bytes), why});
}

inline std::string good(std::string_view reading) { return text(contract::reading_given{std::string(reading)}); }

inline std::string no_reply() { return text(contract::no_reply_reading{500}); }

inline std::string no_link(std::int64_t channel = 0) { return text(contract::no_link_reading{channel}); }

inline std::string opened(std::string_view port) {
    return text(contract::port_opening{std::string(port), contract::opening::opened,
                                       "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt"});
}

inline std::string listed(std::string_view port) { return text(contract::port_listed{std::string(port)}); }

}  // namespace vardelo_host::driver_lines
