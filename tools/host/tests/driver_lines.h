// stand_in_journal lines as the driver writes them, made of its own words
// (base/journal_messages.h): a phrase changed in the driver changes here
// too, so that no test keeps a copy that could drift.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/journal_messages.h"

namespace vardelo_host::driver_lines {

namespace words = vardelo::journal_text;

inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text.append(part);
    return text;
}

// "<category> : <parts...>"
inline std::string line(std::string_view category, std::initializer_list<std::string_view> parts) {
    return joined({category, " : ", joined(parts)});
}

// "échange : <why>, lecture -777.77 (<details>)"
inline std::string failed(std::string_view why, std::string_view details) {
    return line(words::exchange_category, {why, ", ", words::reading, " -777.77 (", details, ")"});
}

// "échange : voie <n>, commande « <letter> » envoyée, attente 300 ms[, <stale> octets en attente jetés avant]"
inline std::string sent(std::string_view channel, std::string_view letter, std::string_view stale = {}) {
    const std::string thrown = stale.empty() ? std::string() : joined({", ", stale, " ", words::stale_bytes_thrown});
    return line(words::exchange_category, {words::channel_word, " ", channel, ", commande « ", letter, " » ",
                                           words::command_sent, ", attente 300 ms", thrown});
}

inline std::string received(std::string_view reply) {
    return line(words::exchange_category, {words::received, " « ", reply, " » (11 octets)"});
}

inline std::string unusable(std::string_view reply, std::string_view why) {
    return failed(joined({words::unusable_reply, " « ", reply, " »"}), why);
}

inline std::string good(std::string_view text) { return line(words::exchange_category, {words::reading, " ", text}); }

inline std::string opened(std::string_view port) {
    return line(words::port_category,
                {"« ", port, " » ", words::opened, " (9600 bauds, 8 bits, sans parité, 1 bit d'arrêt)"});
}

inline std::string listed(std::string_view port) { return line(words::probe_category, {port, " ", words::listed}); }

}  // namespace vardelo_host::driver_lines
