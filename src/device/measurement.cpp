#include "device/measurement.h"

#include <algorithm>

#include "base/clock.h"
#include "base/rounding.h"
#include "base/windows1252.h"
#include "device/connect.h"
#include "device/reply.h"
#include "journal/journal.h"

namespace vardelo {

namespace {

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

// After the command and the wait: the reply, or why there is none. The
// link of a vanished device is let go, so that the next exchange opens the
// typed name again.
void receive_reply(exchange_port& port, exchange_result& r, double sent_at, bool line_on_its_way) {
    switch (port.wait_for_input(first_byte_timeout_ms)) {
        case serial::input_state::ready: break;
        case serial::input_state::timed_out: r.outcome = exchange_outcome::no_reply; return;
        case serial::input_state::gone:
            port.drop_link();
            r.outcome = exchange_outcome::device_gone;
            return;
    }
    r.reply_came = true;
    r.first_byte_ms = port.now_ms() - sent_at;
    received reply = read_to_the_end(port);
    r.bytes = std::move(reply.bytes);
    r.byte_count = reply.count;
    r.last_byte_ms = reply.last_at - sent_at;
    switch (reply.end) {
        case reply_end::complete: break;
        case reply_end::cut: r.outcome = exchange_outcome::cut_reply; return;
        case reply_end::gone:
            port.drop_link();
            r.outcome = exchange_outcome::device_gone;
            return;
    }
    // A board that ends its replies with a line end and falls silent before
    // one has cut its reply short; one that never sends one ends its
    // replies with the silence.
    const bool ended_a_line = ends_a_line(r.bytes);
    const bool cut_short = !ended_a_line && port.line_end_seen();
    if (ended_a_line) port.saw_line_end();
    const exchange_result judged = judge_reply(r.bytes, r.command, line_on_its_way, cut_short);
    r.outcome = judged.outcome;
    r.text = judged.text;
    r.unusable = judged.unusable;
    r.named_channel = judged.named_channel;
}

journal::unusable_why journal_why(reply_kind kind) {
    switch (kind) {
        case reply_kind::several_numbers: return journal::unusable_why::several_numbers;
        case reply_kind::noise_in_number: return journal::unusable_why::noise_in_number;
        case reply_kind::no_digit: return journal::unusable_why::no_digit;
        case reply_kind::one_number:
        case reply_kind::too_few_characters: break;
    }
    return journal::unusable_why::too_few_number_characters;
}

// A channel the scale has not been asked for since the load reads -777.77,
// not a mass: said once per channel.
void note_not_measured_yet(device_state& s, int16_t channel) {
    const auto slot = static_cast<std::size_t>(channel);
    if (!journal::enabled() || s.unmeasured_logged[slot]) return;
    s.unmeasured_logged[slot] = true;
    journal::write(journal::not_measured_yet{channel});
}

void write_lines(const std::vector<journal::line_text>& lines) {
    for (const journal::line_text& line : lines) journal::write(line);
}

// At namespace scope: a function static's first-use guard would leave a lock
// of the C++ runtime behind at each unload.
working_link the_working_link;

}  // namespace

exchange_port& working_link_port() { return the_working_link; }

exchange_result judge_reply(std::string_view bytes, char command, bool line_on_its_way, bool cut_short) {
    exchange_result judged;
    // A line was on its way as the command went out: the board speaks
    // unasked, or answers an earlier command late. The rest of that line
    // ("50.00 g" of "B:250.00 g") would read as a mass, and what follows may
    // be any line of such a board.
    if (line_on_its_way) {
        judged.outcome = exchange_outcome::line_on_its_way;
        return judged;
    }
    // A pause inside a reply ("A:12", then ".35 g" too late) must not read as 12.
    if (cut_short) {
        judged.outcome = exchange_outcome::interrupted_reply;
        return judged;
    }
    // A board answering late, or unasked, may have sent another channel's
    // line: its label says whose mass it is.
    const auto asked = static_cast<int16_t>(command - 'A');
    if (const int16_t named = labelled_channel(bytes); named >= 0 && named != asked) {
        judged.outcome = exchange_outcome::other_channel;
        judged.named_channel = named;
        return judged;
    }
    reply_reading reading = read_reply(bytes);
    judged.unusable = reading.kind;
    judged.outcome =
        reading.kind == reply_kind::one_number ? exchange_outcome::reading : exchange_outcome::unusable_reply;
    judged.text = std::move(reading.text);
    return judged;
}

exchange_result exchange(exchange_port& port, const std::string& port_name, int16_t wait_ms, char command) {
    exchange_result r;
    r.command = command;
    // A wait whose low 16 bits read negative is taken as no wait at all.
    r.wait_ms = std::max<int>(wait_ms, 0);

    // A scale unplugged and plugged in again, or a port another program
    // held at load and has let go of since: the typed name may open now.
    if (!port.link_open() && !port_name.empty()) r.reopening = port.reopen_link(port_name);
    if (!port.link_open()) {
        if (journal::enabled()) write_lines(command_lines(r, port_name));
        port.sleep_ms(r.wait_ms);
        if (journal::enabled()) write_lines(end_lines(r));
        return r;
    }

    // A late tail of an earlier reply, a banner, noise: nothing that came
    // before the command belongs to its reply.
    r.stale = port.discard_input();
    // Only a board that ends its lines with a line feed shows where a line
    // ends; one that never does ends its replies with the silence.
    const bool line_on_its_way = r.stale.inside_a_line && (port.line_end_seen() || r.stale.holds_line_feed);
    port.write_command(command);
    const double sent_at = port.now_ms();
    r.command_sent = true;
    r.outcome = exchange_outcome::no_reply;  // until a reply comes
    if (journal::enabled()) write_lines(command_lines(r, port_name));
    port.sleep_ms(r.wait_ms);
    receive_reply(port, r, sent_at, line_on_its_way);
    if (journal::enabled()) write_lines(end_lines(r));
    return r;
}

std::vector<journal::line_text> command_lines(const exchange_result& r, const std::string& port_name) {
    using journal::text_of;
    std::vector<journal::line_text> lines;
    if (r.reopening) {
        const bool opened = *r.reopening == serial::open_failure::none;
        lines.push_back(text_of(journal::port_opening{
            text::windows1252_to_utf8(port_name), opened ? journal::opening::reopened : journal::opening::not_reopened,
            opened ? working_settings_text : serial::open_failure_text(*r.reopening)}));
    }
    if (r.command_sent) lines.push_back(text_of(journal::command_sent{r.command - 'A', r.wait_ms, r.stale.count}));
    return lines;
}

std::vector<journal::line_text> end_lines(const exchange_result& r) {
    using journal::text_of;
    std::vector<journal::line_text> lines;
    if (r.reply_came) {
        lines.push_back(text_of(journal::reply_received{r.bytes, r.byte_count, r.first_byte_ms, r.last_byte_ms}));
    }
    const std::int64_t channel = r.command - 'A';
    switch (r.outcome) {
        case exchange_outcome::reading: lines.push_back(text_of(journal::reading_given{r.text})); break;
        case exchange_outcome::no_link: lines.push_back(text_of(journal::no_link_reading{channel})); break;
        case exchange_outcome::no_reply:
            lines.push_back(text_of(journal::no_reply_reading{first_byte_timeout_ms}));
            break;
        case exchange_outcome::device_gone:
            lines.push_back(text_of(journal::link_lost{}));
            lines.push_back(text_of(journal::device_gone_reading{}));
            break;
        case exchange_outcome::cut_reply:
            lines.push_back(text_of(journal::cut_reply_reading{reply_max_bytes, reply_max_ms}));
            break;
        case exchange_outcome::line_on_its_way:
            lines.push_back(text_of(journal::line_on_its_way_reading{r.bytes, r.stale.count}));
            break;
        case exchange_outcome::interrupted_reply:
            lines.push_back(text_of(journal::interrupted_reply_reading{r.bytes, reply_gap_ms}));
            break;
        case exchange_outcome::other_channel:
            lines.push_back(text_of(journal::other_channel_reading{r.bytes, r.named_channel, channel}));
            break;
        case exchange_outcome::unusable_reply:
            lines.push_back(text_of(journal::unusable_reply_reading{r.bytes, journal_why(r.unusable)}));
            break;
    }
    return lines;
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
            journal::write(journal::channel_refused{channel});
        }
        return reading_value(error_reading);
    }

    const double asked_at = port.now_ms();
    // While the load runs (a host window procedure called during the port
    // question), the scale is not asked.
    if (s.stage != load_stage::loading && asked_at - s.last_exchange_ms > refresh_interval_ms) {
        const int16_t turn = channel_whose_turn(s, channel, asked_at);
        if (turn != channel) journal::write(journal::turn_given{turn, channel});
        const auto slot = static_cast<std::size_t>(turn);
        std::string text = exchange(port, s.port_name, s.measurement_wait_ms, command_for_channel(turn)).text;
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
