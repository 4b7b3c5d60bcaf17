// libFuzzer target for the reply path: arbitrary bytes, split into pieces
// that arrive at arbitrary times, before and after the command, through the
// exchange over a fake link and clock, then through the reading's value.
// Properties checked, whatever arrives and when:
//  - nothing that waited before the command reaches the reply, and a
//    reply after a line on its way when the command went out is no reading
//    (on a board that ends its lines with a line feed);
//  - the text is "-777.77" or two to 1024 number characters ("-", ".", "/",
//    digits), and "-777.77" whenever the bounds cut the reply or the reply
//    held more than one number, a number without a digit, or noise between
//    two number characters; on a link that has seen a reply end with a line
//    end, whenever the reply did not end with one; and whenever its label
//    names another channel;
//  - the exchange ends within the wait, the first byte's 500 ms, the
//    reply's 100 ms and one silence, and reads at most 1024 bytes;
//  - the value of the text is never NaN, and the cache asks the scale at
//    most once a second.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "device/measurement.h"
#include "device/reply.h"

namespace {

using namespace vardelo;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "reply path property broken: %s\n  %s\n", what, detail.c_str());
    std::abort();
}

// Reads the fuzzer's bytes front to back; 0 once they run out.
struct input_reader {
    const uint8_t* data;
    size_t size;
    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

struct piece {
    double arrives_at;  // ms after the command
    std::string bytes;
};

struct fuzzed_link final : exchange_port {
    double now = 0.0;
    double command_at = -1.0;
    double read_cost_ms = 0.0;
    bool open = true;
    bool plugged_in = true;
    bool line_end = false;
    bool vanishes = false;
    std::vector<piece> pieces;  // in arrival order
    std::deque<char> arrived;   // arrived, not yet read
    size_t next_piece = 0;
    int bytes_read = 0;
    std::string read_bytes;
    bool discarded_since_last_command = false;
    std::string stale;  // what waited before the command

    // Pieces due by the time given join the driver's queue; none before
    // the command goes out.
    void deliver_until(double t) {
        if (command_at < 0) return;
        while (next_piece < pieces.size() && command_at + pieces[next_piece].arrives_at <= t) {
            for (char c : pieces[next_piece].bytes) arrived.push_back(c);
            ++next_piece;
        }
    }
    double next_arrival() const {
        if (next_piece >= pieces.size() || command_at < 0) return -1.0;
        return command_at + pieces[next_piece].arrives_at;
    }

    double now_ms() override { return now; }
    void sleep_ms(int ms) override { now += ms; }
    bool link_open() override { return open; }
    serial::open_failure reopen_link(const std::string&) override {
        if (!plugged_in) return serial::open_failure::absent;
        open = true;
        line_end = false;
        return serial::open_failure::none;
    }
    void drop_link() override { open = false; }
    stale_input discard_input() override {
        deliver_until(now);
        stale.assign(arrived.begin(), arrived.end());
        const int count = static_cast<int>(arrived.size());
        arrived.clear();
        discarded_since_last_command = true;
        return {count, stops_inside_a_line(stale), stale.find('\n') != std::string::npos};
    }
    void write_command(char) override {
        if (!open) return;
        if (!discarded_since_last_command) fail("a command went out before the line was emptied", "");
        discarded_since_last_command = false;
        command_at = now;
    }
    serial::input_state wait_for_input(int timeout_ms) override {
        if (!open || vanishes) return serial::input_state::gone;
        deliver_until(now);
        if (!arrived.empty()) return serial::input_state::ready;
        const double arrival = next_arrival();
        if (arrival >= 0 && arrival <= now + timeout_ms) {
            now = arrival > now ? arrival : now;
            deliver_until(now);
            return serial::input_state::ready;
        }
        now += timeout_ms;
        return serial::input_state::timed_out;
    }
    int waiting_input() override {
        deliver_until(now);
        return static_cast<int>(arrived.size());
    }
    int read_byte() override {
        now += read_cost_ms;
        deliver_until(now);
        if (arrived.empty()) return -1;
        const char c = arrived.front();
        arrived.pop_front();
        ++bytes_read;
        read_bytes.push_back(c);
        return static_cast<unsigned char>(c);
    }
    bool line_end_seen() override { return line_end; }
    void saw_line_end() override { line_end = true; }
};

bool is_number_character(char c) { return c == '-' || c == '.' || c == '/' || (c >= '0' && c <= '9'); }

// Groups of number characters, told apart by text; line noise (bytes from
// 0x80, control bytes but tab, CR and LF) is in no group and parts none.
bool separates(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n'; }

int number_groups(const std::string& bytes) {
    int groups = 0;
    bool in_group = false;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (is_number_character(c)) {
            groups += in_group ? 0 : 1;
            in_group = true;
        } else if (separates(b)) {
            in_group = false;
        }
    }
    return groups;
}

// The reply as the library builds it: the bytes read, less the 0 bytes.
std::string reply_of(const std::string& read_bytes) {
    std::string reply;
    for (char c : read_bytes) {
        if (c != 0) reply += c;
    }
    return reply;
}

// A noise byte with number characters on both sides, nothing else between.
bool noise_between_number_characters(const std::string& reply) {
    bool after_number = false;
    bool noise = false;
    for (char c : reply) {
        const auto b = static_cast<unsigned char>(c);
        if (is_number_character(c)) {
            if (after_number && noise) return true;
            after_number = true;
            noise = false;
        } else if (separates(b)) {
            after_number = false;
            noise = false;
        } else {
            noise = after_number;
        }
    }
    return false;
}

// The first two printable characters, when they are a letter and ":".
char label_of(const std::string& reply) {
    std::string first;
    for (char c : reply) {
        if (c > ' ' && c < 0x7F) first += c;
        if (first.size() == 2) break;
    }
    return first.size() == 2 && first[1] == ':' && first[0] >= 'A' && first[0] <= 'C' ? first[0] : 0;
}

void check_exchange(input_reader& in) {
    fuzzed_link link;
    const int16_t wait = static_cast<int16_t>(in.next() | (in.next() << 8));
    const uint8_t flags = in.next();
    link.open = (flags & 1) != 0;
    link.plugged_in = (flags & 2) != 0;
    link.vanishes = (flags & 4) != 0;
    const std::string port_name = (flags & 8) != 0 ? "COM3" : "";
    link.line_end = (flags & 16) != 0;       // a reply ended with a line end on this link before
    link.read_cost_ms = (flags >> 5) / 4.0;  // 0 to 1.75 ms a byte

    // Pieces: the first ones wait before the command, the others come after.
    const int stale_pieces = in.next() % 4;
    double at = 0.0;
    for (int i = 0; in.size > 0 && i < 64; ++i) {
        piece p;
        const uint8_t delay = in.next();
        const size_t length = in.next() % 64 + (in.next() == 0xFF ? 1024 : 0);
        for (size_t k = 0; k < length && in.size > 0; ++k) p.bytes += static_cast<char>(in.next());
        if (i < stale_pieces) {
            for (char c : p.bytes) link.arrived.push_back(c);  // waiting before the command
        } else {
            at += delay * 4.0;  // up to about a second apart
            p.arrives_at = at;
            link.pieces.push_back(p);
        }
    }

    const double started = link.now;
    const bool line_end_known = link.line_end && link.open;  // a link opened again has seen nothing
    const std::string text = exchange(link, port_name, wait, 'A').text;
    const double took = link.now - started;
    const std::string read_bytes = link.read_bytes;
    // A line on its way as the command went out, on a board that ends its
    // lines with a line feed, is no reading.
    if (text != error_reading && stops_inside_a_line(link.stale) &&
        (line_end_known || link.stale.find('\n') != std::string::npos)) {
        fail("a reply after a line on its way gave a reading", text);
    }
    const std::string reply = reply_of(read_bytes);

    if (text != error_reading) {
        if (text.size() < 2 || text.size() > static_cast<size_t>(reply_max_bytes)) {
            fail("a reading of the wrong length", text);
        }
        for (char c : text) {
            if (!is_number_character(c)) fail("a reading with other characters than a number's", text);
        }
        if (link.waiting_input() > 0 && link.bytes_read >= reply_max_bytes) {
            fail("a reply cut by the size bound gave a reading", text);
        }
        if (number_groups(read_bytes) != 1) fail("a reply of several numbers gave a reading", text);
        if (text.find_first_of("0123456789") == std::string::npos)
            fail("a number without a digit gave a reading", text);
        if (noise_between_number_characters(reply)) fail("noise inside the number gave a reading", text);
        if (line_end_known && !(reply.ends_with('\r') || reply.ends_with('\n'))) {
            fail("a reply cut before its line end gave a reading", text);
        }
        if (const char label = label_of(reply); label != 0 && label != 'A') {
            fail("another channel's reply gave a reading", text);
        }
    }
    const bool ended_a_line = reply.ends_with('\r') || reply.ends_with('\n');
    if (text != error_reading && !link.line_end && ended_a_line) fail("a line end not remembered", text);
    const double bound =
        (wait > 0 ? wait : 0) + first_byte_timeout_ms + reply_max_ms + reply_gap_ms + 2 * link.read_cost_ms + 1.0;
    if (took > bound) fail("the exchange took longer than its bounds", std::to_string(took) + " ms");
    if (link.bytes_read > reply_max_bytes) fail("more bytes read than the size bound", std::to_string(link.bytes_read));

    if (link.command_at < 0 && text != error_reading) fail("a reading without a command", text);

    if (std::isnan(reading_value(text))) fail("a reading whose value is NaN", text);
}

void check_cache(input_reader& in) {
    // Calls at arbitrary moments: at most one exchange per second.
    device_state s;
    fuzzed_link link;
    link.pieces.push_back({0.0, "A:12.35 g\r\n"});
    s.last_exchange_ms = 0.0;
    double last_command = -1.0e9;
    for (int i = 0; i < 32 && in.size > 0; ++i) {
        link.now += in.next() * 8.0;
        const int16_t channel = static_cast<int16_t>(static_cast<int8_t>(in.next()) % 4);
        const double before = link.command_at;
        const double grams = read_grams(s, link, channel);
        if (link.command_at != before) {
            if (link.command_at - last_command <= refresh_interval_ms) {
                fail("two exchanges within a second", std::to_string(link.command_at - last_command) + " ms");
            }
            last_command = link.command_at;
        }
        if (std::isnan(grams)) fail("a NaN mass", "");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input_reader in{data, size};
    if (in.next() & 1) {
        check_cache(in);
    } else {
        check_exchange(in);
    }
    return 0;
}
