#include "device/measurement.h"

#include <algorithm>

#include "base/clock.h"
#include "base/journal.h"
#include "base/rounding.h"
#include "device/connect.h"
#include "device/reply.h"

namespace vardelo {

namespace {

namespace words = journal_text;

struct working_link final : exchange_port {
    double now_ms() override { return clock_ms(); }
    void sleep_ms(int ms) override { vardelo::sleep_ms(ms); }
    bool link_open() override { return state().working_link.is_open(); }
    serial::open_failure reopen_link(const std::string& name) override { return open_working_link(name); }
    void drop_link() override { state().working_link.close(); }
    // Read rather than flushed, so that their last bytes tell whether a line
    // was on its way; a line faster than the reads is flushed at the bound.
    stale_input discard_input() override {
        serial::port& link = state().working_link;
        std::string bytes;
        while (static_cast<int>(bytes.size()) < reply_max_bytes && link.waiting_input() > 0) {
            unsigned char byte = 0;
            if (link.read(&byte, 1) != 1) break;
            bytes.push_back(static_cast<char>(byte));
        }
        stale_input stale{static_cast<int>(bytes.size()), stops_inside_a_line(bytes),
                          bytes.find('\n') != std::string::npos};
        if (const int more = link.waiting_input(); more > 0) {
            link.discard_input();
            stale.count += more;
            stale.inside_a_line = true;
        }
        return stale;
    }
    void write_command(char command) override { state().working_link.write(&command, 1); }
    serial::input_state wait_for_input(int timeout_ms) override {
        return state().working_link.wait_for_input(timeout_ms);
    }
    int waiting_input() override { return state().working_link.waiting_input(); }
    int read_byte() override {
        unsigned char byte = 0;
        if (state().working_link.read(&byte, 1) != 1) return -1;
        return byte;
    }
    bool line_end_seen() override { return state().line_end_seen; }
    void saw_line_end() override { state().line_end_seen = true; }
};

void append_reply_byte(std::string& reply, int byte) {
    if (byte > 0) reply.push_back(static_cast<char>(byte));  // a 0 byte adds nothing
}

// "-777.77", with the reason and its details in the journal.
std::string no_reading(std::string_view why, std::string_view details) {
    journal::write(words::exchange_category,
                   journal::joined({why, ", ", words::reading, " ", error_reading, " (", details, ")"}));
    return error_reading;
}

void reopen_typed_port(exchange_port& port, const std::string& port_name) {
    const serial::open_failure why = port.reopen_link(port_name);
    if (why == serial::open_failure::none) {
        journal::write(words::port_category, journal::joined({journal::quoted_name(port_name), " ", words::reopened,
                                                              " (", working_settings_text, ")"}));
    } else {
        journal::write(words::port_category, journal::joined({journal::quoted_name(port_name), " ", words::not_reopened,
                                                              " (", serial::open_failure_text(why), ")"}));
    }
}

enum class reply_end { complete, cut, gone };

struct received {
    std::string bytes;
    int count = 0;  // bytes read, a 0 byte included
    double last_at = 0.0;
    reply_end end = reply_end::complete;
};

// The reply, once its first byte is waiting: every byte that keeps coming
// at the line's pace, up to a line feed or a silence, within the bounds.
// The end is judged only when nothing more is waiting, so that a board
// that streams lines, or answers with several, is read as it is.
received read_to_the_end(exchange_port& port) {
    received reply;
    const double deadline = port.now_ms() + reply_max_ms;
    for (;;) {
        while (port.waiting_input() > 0) {
            if (reply.count == reply_max_bytes || port.now_ms() >= deadline) {
                reply.end = reply_end::cut;
                return reply;
            }
            append_reply_byte(reply.bytes, port.read_byte());
            ++reply.count;
            reply.last_at = port.now_ms();
        }
        if (ends_with_line_end(reply.bytes)) return reply;
        if (port.now_ms() >= deadline) {  // bytes came up to the bound, and no line end
            reply.end = reply_end::cut;
            return reply;
        }
        switch (port.wait_for_input(reply_gap_ms)) {
            case serial::input_state::ready: break;
            case serial::input_state::timed_out: return reply;  // silent for a gap: all it will say
            case serial::input_state::gone: reply.end = reply_end::gone; return reply;
        }
    }
}

// The link of a vanished device is let go, so that the next exchange opens
// the typed name again.
std::string device_gone(exchange_port& port) {
    port.drop_link();
    journal::write(words::port_category, journal::joined({words::link_lost, " (", words::device_gone, ")"}));
    return no_reading(words::device_gone, "le port sera rouvert au prochain échange");
}

// A channel the scale has not been asked for since the load reads -777.77,
// not a mass: said once per channel.
void note_not_measured_yet(device_state& s, int16_t channel) {
    const auto slot = static_cast<std::size_t>(channel);
    if (!journal::enabled() || s.unmeasured_logged[slot]) return;
    s.unmeasured_logged[slot] = true;
    journal::write(words::exchange_category,
                   journal::joined({words::not_measured_yet, " ", std::to_string(channel), ", ", words::reading, " ",
                                    error_reading, " (aucun échange pour elle depuis le chargement : la première ",
                                    "seconde n'en a aucun, puis chaque voie lue a son tour)"}));
}

// At namespace scope: a function static's first-use guard would leave a lock
// of the C++ runtime behind at each unload.
working_link the_working_link;

}  // namespace

exchange_port& working_link_port() { return the_working_link; }

std::string exchange(exchange_port& port, const std::string& port_name, int16_t wait_ms, char command) {
    // A wait whose low 16 bits read negative is taken as no wait at all.
    const int wait = std::max<int>(wait_ms, 0);
    const std::string channel(1, static_cast<char>('0' + (command - 'A')));
    const std::string letter = journal::quoted_bytes(std::string(1, command));

    // A scale unplugged and plugged in again, or a port another program
    // held at load and has let go of since: the typed name may open now.
    if (!port.link_open() && !port_name.empty()) reopen_typed_port(port, port_name);
    if (!port.link_open()) {
        port.sleep_ms(wait);
        return no_reading(words::no_link,
                          journal::joined({words::channel_word, " ", channel, ", commande ", letter, " non envoyée"}));
    }

    // A late tail of an earlier reply, a banner, noise: nothing that came
    // before the command belongs to its reply.
    const stale_input stale = port.discard_input();
    // Only a board that ends its lines with a line feed shows where a line
    // ends; one that never does ends its replies with the silence.
    const bool line_on_its_way = stale.inside_a_line && (port.line_end_seen() || stale.holds_line_feed);
    port.write_command(command);
    const double sent_at = port.now_ms();
    if (journal::enabled()) {
        std::string line = journal::joined({words::channel_word, " ", channel, ", commande ", letter, " ",
                                            words::command_sent, ", attente ", std::to_string(wait), " ms"});
        if (stale.count > 0) {
            line += journal::joined({", ", std::to_string(stale.count), " ", words::stale_bytes_thrown});
        }
        journal::write(words::exchange_category, line);
    }
    port.sleep_ms(wait);

    switch (port.wait_for_input(first_byte_timeout_ms)) {
        case serial::input_state::ready: break;
        case serial::input_state::timed_out:
            return no_reading(words::no_reply,
                              "rien reçu " + std::to_string(first_byte_timeout_ms) + " ms après l'attente");
        case serial::input_state::gone: return device_gone(port);
    }

    const double first_at = port.now_ms() - sent_at;
    const received reply = read_to_the_end(port);
    if (journal::enabled()) {
        journal::write(words::exchange_category,
                       std::string(words::received) + " " + journal::quoted_bytes(reply.bytes) + " (" +
                           std::to_string(reply.count) + " octets, premier à +" + journal::milliseconds(first_at) +
                           " ms, dernier à +" + journal::milliseconds(reply.last_at - sent_at) + " ms)");
    }
    switch (reply.end) {
        case reply_end::complete: break;
        case reply_end::cut:
            return no_reading(words::cut_reply, "plus de " + std::to_string(reply_max_bytes) + " octets ou de " +
                                                    journal::milliseconds(reply_max_ms) +
                                                    " ms sans fin de ligne ; la suite sera jetée");
        case reply_end::gone: return device_gone(port);
    }

    const std::string quoted_reply = journal::quoted_bytes(reply.bytes);
    const bool ended_a_line = ends_a_line(reply.bytes);
    if (ended_a_line) port.saw_line_end();

    // A line was on its way as the command went out: the board speaks
    // unasked, or answers an earlier command late. The rest of that line
    // ("50.00 g" of "B:250.00 g") would read as a mass, and what follows may
    // be any line of such a board.
    if (line_on_its_way) {
        return no_reading(journal::joined({words::line_on_its_way, " ", quoted_reply}),
                          journal::joined({std::to_string(stale.count), " ", words::stale_bytes_thrown,
                                           " la commande, le dernier au milieu d'une ligne"}));
    }

    // A board that ends its replies with a line end and falls silent before
    // one has been cut short: a pause inside its reply ("A:12", then ".35 g"
    // too late) must not read as 12. A board that never sends one ends its
    // replies with the silence.
    if (!ended_a_line && port.line_end_seen()) {
        return no_reading(journal::joined({words::interrupted_reply, " ", quoted_reply}),
                          journal::joined({std::to_string(reply_gap_ms), " ms de silence sans la fin de ligne ",
                                           "qui termine les réponses de cette carte ; la suite sera jetée"}));
    }

    // A board answering late, or unasked, may have sent another channel's
    // line: its label says whose mass it is.
    const int16_t asked = static_cast<int16_t>(command - 'A');
    if (const int16_t named = labelled_channel(reply.bytes); named >= 0 && named != asked) {
        const std::string label = journal::quoted_bytes(std::string(1, static_cast<char>('A' + named)) + ":");
        return no_reading(
            journal::joined({words::other_channel_reply, " ", quoted_reply}),
            journal::joined({words::channel_word, " ", std::to_string(named), " ", label, " en réponse à la commande ",
                             letter, " de la ", words::channel_word, " ", channel}));
    }

    reply_reading reading = read_reply(reply.bytes);
    const auto unusable = [&](std::string_view why) {
        return no_reading(journal::joined({words::unusable_reply, " ", quoted_reply}), why);
    };
    switch (reading.kind) {
        case reply_kind::one_number: break;
        case reply_kind::too_few_characters: return unusable(words::too_few_number_characters);
        case reply_kind::several_numbers: return unusable(words::several_numbers);
        case reply_kind::noise_in_number: return unusable(words::noise_in_number);
        case reply_kind::no_digit: return unusable(words::no_digit);
    }
    journal::write(words::exchange_category, journal::joined({words::reading, " ", reading.text}));
    return std::move(reading.text);
}

int16_t channel_whose_turn(const device_state& s, int16_t channel, double now_ms) {
    int16_t turn = channel;
    for (int16_t other = 0; other < mass_channel_count; ++other) {
        const auto i = static_cast<std::size_t>(other);
        const bool being_read = s.asked_ms[i] >= s.last_exchange_ms && now_ms - s.asked_ms[i] <= reading_interest_ms;
        if (being_read && s.refreshed_ms[i] < s.refreshed_ms[static_cast<std::size_t>(turn)]) turn = other;
    }
    return turn;
}

double read_grams(device_state& s, exchange_port& port, int16_t channel) {
    const char command = command_for_channel(channel);
    if (command == 0) {
        const auto bit = static_cast<std::size_t>(static_cast<uint16_t>(channel));
        if (journal::enabled() && !s.refusal_logged[bit]) {
            s.refusal_logged[bit] = true;
            journal::write(words::refusal_category, journal::joined({words::channel_word, " ", std::to_string(channel),
                                                                     " ", words::no_such_channel, " (voies 0, 1, 2), ",
                                                                     words::reading, " ", error_reading}));
        }
        return reading_value(error_reading);
    }

    const double asked_at = port.now_ms();
    if (!s.port_question_open && asked_at - s.last_exchange_ms > refresh_interval_ms) {
        const int16_t turn = channel_whose_turn(s, channel, asked_at);
        if (turn != channel) {
            journal::write(words::exchange_category,
                           journal::joined({words::turn_of_channel, " ", std::to_string(turn),
                                            ", dont la lecture est la plus ancienne, demandée avant la voie ",
                                            std::to_string(channel)}));
        }
        const auto slot = static_cast<std::size_t>(turn);
        std::string text = exchange(port, s.port_name, s.measurement_wait_ms, command_for_channel(turn));
        const double value = reading_value(text);
        s.reading_cache[slot] = {std::move(text), value};
        s.last_exchange_ms = port.now_ms();
        s.refreshed_ms[slot] = s.last_exchange_ms;
    }
    const auto slot = static_cast<std::size_t>(channel);
    s.asked_ms[slot] = asked_at;
    if (s.refreshed_ms[slot] == never_ms) note_not_measured_yet(s, channel);
    return s.reading_cache[slot].value;
}

int16_t read_decigrams(device_state& s, exchange_port& port, int16_t channel) {
    return low16(round_channel(read_grams(s, port, channel) * 10.0));
}

}  // namespace vardelo
