// The exchange with the scale and the one-second cache, against a fake link
// and a fake clock: no device, no real time.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "device/measurement.h"
#include "device/reply.h"
#include "journal_fixture.h"

namespace vardelo {
namespace {

// 9600 baud, 8 data bits, one start and one stop bit.
constexpr double line_ms_per_byte = 10.0 / 9.6;

// Plays the scale on a line whose bytes arrive over time: each command byte
// queues its canned reply, `reply_delay_ms` after the command, one byte every
// `ms_per_byte` (0: all at once), or in bursts every `burst_ms` as a USB
// adapter passes them on; a reply may pause `pause_ms` after its first
// `pause_after` bytes. Time moves only when the code under test sleeps,
// reads or waits for input.
struct fake_scale final : exchange_port {
    double now = 0.0;
    double ms_per_read = 0.0;
    double reply_delay_ms = 0.0;
    double ms_per_byte = 0.0;
    double burst_ms = 0.0;
    std::size_t pause_after = 0;
    double pause_ms = 0.0;
    bool line_end = false;  // a reply has ended with a line end since the link was opened
    bool link_present = true;
    bool device_plugged_in = true;  // whether opening the typed name would work
    bool vanishes = false;          // the device is unplugged during the exchange
    bool endless = false;           // a board that never stops sending, faster than any line
    std::string stream;             // sent unasked, again and again, at `ms_per_byte` from time 0
    std::map<char, std::string> replies;
    std::deque<std::pair<double, unsigned char>> line;  // (arrival time, byte)
    double streamed_until = 0.0;
    std::size_t streamed = 0;
    std::string commands;
    std::string events;  // "o" reopened, "d" dropped, "x" input discarded, a command letter
    std::vector<std::string> reopened_names;
    std::vector<int> sleeps;
    std::vector<int> first_byte_timeouts;

    void queue_bytes(std::string_view bytes, double from = -1.0, std::size_t paused_after = 0, double pause = 0.0) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            double at =
                from + ms_per_byte * static_cast<double>(i + 1) + (paused_after > 0 && i >= paused_after ? pause : 0.0);
            if (burst_ms > 0.0) at = from + burst_ms * std::ceil((at - from) / burst_ms);
            line.emplace_back(from < 0.0 ? now : at, static_cast<unsigned char>(bytes[i]));
        }
    }
    // The stream's bytes that have left the board by `until`.
    void stream_until(double until) {
        if (stream.empty()) return;
        while (ms_per_byte * static_cast<double>(streamed + 1) <= until) {
            line.emplace_back(ms_per_byte * static_cast<double>(streamed + 1), stream[streamed % stream.size()]);
            ++streamed;
        }
    }
    int arrived() {
        stream_until(now);
        int count = 0;
        for (const auto& [at, byte] : line) count += at <= now ? 1 : 0;
        return count;
    }

    double now_ms() override { return now; }
    void sleep_ms(int ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    bool link_open() override { return link_present; }
    serial::open_failure reopen_link(const std::string& name) override {
        reopened_names.push_back(name);
        if (!device_plugged_in) return serial::open_failure::absent;
        events += 'o';
        link_present = true;
        line_end = false;
        return serial::open_failure::none;
    }
    void drop_link() override {
        events += 'd';
        link_present = false;
    }
    stale_input discard_input() override {
        events += 'x';
        const int discarded = arrived();
        std::string bytes;
        for (int i = 0; i < discarded; ++i)
            bytes.push_back(static_cast<char>(line[static_cast<std::size_t>(i)].second));
        line.erase(line.begin(), line.begin() + discarded);
        return {discarded, stops_inside_a_line(bytes), bytes.find('\n') != std::string::npos};
    }
    void write_command(char command) override {
        if (!link_present) return;
        commands.push_back(command);
        events.push_back(command);
        queue_bytes(replies[command], now + reply_delay_ms, pause_after, pause_ms);
    }
    serial::input_state wait_for_input(int timeout_ms) override {
        first_byte_timeouts.push_back(timeout_ms);
        if (!link_present || vanishes) return serial::input_state::gone;
        if (endless || arrived() > 0) return serial::input_state::ready;
        stream_until(now + timeout_ms);
        if (!line.empty() && line.front().first <= now + timeout_ms) {
            now = line.front().first;
            return serial::input_state::ready;
        }
        now += timeout_ms;
        return serial::input_state::timed_out;
    }
    int waiting_input() override { return endless ? 1000 : arrived(); }
    int read_byte() override {
        now += ms_per_read;
        if (endless) return '1';
        if (arrived() == 0) return -1;
        const unsigned char byte = line.front().second;
        line.pop_front();
        return byte;
    }
    bool line_end_seen() override { return line_end; }
    void saw_line_end() override { line_end = true; }
};

// The reply table (tests/data/reply_table.tsv), shared with the end-to-end
// tests, compiled in as text.
constexpr const char* reply_table_text =
#include "reply_table.inc"
    ;

struct reply_case {
    std::string reply;
    std::string text;
    double grams;
    int16_t decigrams;
    std::string meaning;
};

// The escapes of the table: \r \n \t \\ \xHH.
std::string unescaped(std::string_view field) {
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            bytes += field[i];
            continue;
        }
        const char kind = field[++i];
        if (kind == 'r')
            bytes += '\r';
        else if (kind == 'n')
            bytes += '\n';
        else if (kind == 't')
            bytes += '\t';
        else if (kind == 'x' && i + 2 < field.size()) {
            int value = 0;
            std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
            bytes += static_cast<char>(value);
            i += 2;
        } else
            bytes += kind;
    }
    return bytes;
}

template <typename Number>
Number number_of(std::string_view field) {
    Number value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    EXPECT_TRUE(error == std::errc{} && end == field.data() + field.size()) << "not a number: " << field;
    return value;
}

std::vector<reply_case> reply_cases() {
    std::vector<reply_case> cases;
    std::string_view rest = reply_table_text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        EXPECT_EQ(fields.size(), 5u) << "a line of the reply table: " << line;
        if (fields.size() != 5) continue;
        cases.push_back({unescaped(fields[0]), std::string(fields[1]), number_of<double>(fields[2]),
                         number_of<int16_t>(fields[3]), std::string(fields[4])});
    }
    return cases;
}

// The table's board has ended an earlier reply with a line end.
TEST(Exchange, ReplyTable) {
    const std::vector<reply_case> cases = reply_cases();
    ASSERT_GE(cases.size(), 10u) << "the reply table did not come through";
    for (const reply_case& c : cases) {
        fake_scale scale;
        scale.line_end = true;
        scale.replies['A'] = c.reply;
        EXPECT_EQ(exchange(scale, "", 300, 'A').text, c.text) << c.meaning;
        EXPECT_EQ(scale.commands, "A") << c.meaning;
    }
}

TEST(Measurement, ReplyTableThroughGramsAndDecigrams) {
    for (const reply_case& c : reply_cases()) {
        device_state s;
        fake_scale scale;
        scale.line_end = true;
        scale.replies['A'] = c.reply;
        scale.now = 5000.0;
        EXPECT_DOUBLE_EQ(read_grams(s, scale, 0), c.grams) << c.meaning;
        scale.now += 1001.0;  // each through an exchange of its own
        EXPECT_EQ(read_decigrams(s, scale, 0), c.decigrams) << c.meaning;
        EXPECT_EQ(scale.commands, "AA") << c.meaning;
    }
}

struct value_case {
    const char* text;
    double expected;
};

TEST(ReadingValue, LongestLeadingNumber) {
    const value_case cases[] = {
        {"12.5", 12.5}, {"1.2.3", 1.2},       {"12/5", 12.0}, {"--5", 0.0},  {"-", 0.0},  {".", 0.0},      {"", 0.0},
        {"0", 0.0},     {"-777.77", -777.77}, {".5", 0.5},    {"-.5", -0.5}, {"5.", 5.0}, {"12.3-", 12.3}, {"/12", 0.0},
    };
    for (const value_case& c : cases) EXPECT_DOUBLE_EQ(reading_value(c.text), c.expected) << c.text;
    EXPECT_EQ(reading_value(error_reading), error_reading_value) << "the error reading's value, bit for bit";
}

// As the C library converts: beyond the largest double an infinity, never 0;
// below the smallest, zero.
TEST(ReadingValue, NumbersBeyondADoubleAreInfinite) {
    const std::string huge(400, '9');
    EXPECT_EQ(reading_value(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(reading_value("-" + huge + ".5"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(reading_value(std::string(1024, '1')), std::numeric_limits<double>::infinity());
    EXPECT_EQ(reading_value("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(Exchange, WritesOneCommandByteThenSleepsTheWait) {
    fake_scale scale;
    scale.replies['C'] = "C:1.00 g\r\n";
    (void)exchange(scale, "", 250, 'C');
    EXPECT_EQ(scale.commands, "C");
    ASSERT_EQ(scale.sleeps.size(), 1u);
    EXPECT_EQ(scale.sleeps[0], 250);
}

TEST(Exchange, NegativeWaitDoesNotSleep) {
    for (int16_t wait : {int16_t{-5}, int16_t{-25536}, int16_t{-32768}}) {
        fake_scale scale;
        scale.replies['A'] = "12.35";
        EXPECT_EQ(exchange(scale, "", wait, 'A').text, "12.35");
        ASSERT_EQ(scale.sleeps.size(), 1u);
        EXPECT_EQ(scale.sleeps[0], 0) << wait;
    }
}

TEST(Exchange, FirstByteIsAwaitedForABoundedTime) {
    fake_scale scale;  // answers nothing
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "-777.77");
    ASSERT_EQ(scale.first_byte_timeouts.size(), 1u);
    EXPECT_EQ(scale.first_byte_timeouts[0], first_byte_timeout_ms);
    EXPECT_LE(scale.now, 300.0 + first_byte_timeout_ms);
}

TEST(Exchange, AbsentLinkSleepsThenGivesTheErrorReading) {
    fake_scale scale;
    scale.link_present = false;
    scale.replies['A'] = "12.35";
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "-777.77");
    EXPECT_EQ(scale.commands, "");
    EXPECT_EQ(scale.sleeps, std::vector<int>{300});
}

// An endless digit stream, cut by the size bound (a fast link) or by the
// time bound (a slow one): no reading, however many digits it held.
TEST(Exchange, AReplyTheBoundsHadToCutIsNoReply) {
    for (const double ms_per_read : {0.0, 1.0}) {
        fake_scale scale;
        scale.endless = true;
        scale.ms_per_read = ms_per_read;
        EXPECT_EQ(exchange(scale, "", 0, 'A').text, "-777.77") << ms_per_read << " ms per byte";
        EXPECT_LE(scale.now, reply_max_ms + 2.0) << "the reply was read past its time bound";
    }
}

// A reply that happens to end with the last byte the bounds allow was not
// cut: nothing else waits.
TEST(Exchange, AReplyEndingRightAtTheSizeBoundIsKept) {
    fake_scale scale;
    scale.replies['A'] = std::string(reply_max_bytes - 2, ' ') + "12";
    EXPECT_EQ(exchange(scale, "", 0, 'A').text, "12");
}

// A late tail of the previous reply, a start-up banner, noise: whatever
// waits on the line before the command is thrown away first, so that it
// never joins the reply.
TEST(Exchange, WhatWaitsOnTheLineBeforeTheCommandIsDiscarded) {
    const struct {
        const char* waiting;
        const char* meaning;
    } cases[] = {
        {"5 g\r\n", "the tail of a reply that came late"},
        {"HX711 v2 ok\r\n", "a start-up banner"},
        {"35250", "digits of an earlier reply"},
    };
    for (const auto& c : cases) {
        fake_scale scale;
        scale.queue_bytes(c.waiting);
        scale.replies['A'] = "A:12.35 g\r\n";
        EXPECT_EQ(exchange(scale, "", 300, 'A').text, "12.35") << c.meaning;
        EXPECT_EQ(scale.events, "xA") << "discard, then the command";
    }
}

// A board's line on its way as the command goes out (an unasked or a late
// line, "B:250.00 g" CR LF): the part thrown away before the command leaves
// its rest, "50.00 g" CR LF, to come first, and what follows may be any line
// of such a board. That is no reading, whatever the wait and the pace.
TEST(Exchange, ALineOnItsWayAsTheCommandGoesOutGivesNoReading) {
    const struct {
        const char* waiting;  // thrown away before the command
        bool line_end_seen;
        const char* after;  // what comes after the command
        const char* expected;
        const char* meaning;
    } cases[] = {
        {"B:2", true, "50.00 g\r\n", "-777.77", "the rest of a line alone"},
        {"B:2", true, "50.00 g\r\nA:12.35 g\r\n", "-777.77", "the rest of a line, then a reply"},
        {"A:12.35 g\r\nB:2", false, "50.00 g\r\n", "-777.77",
         "the first exchange of a link, its board's line feeds seen in what waited"},
        {"B:2", false, "50.00 g\r\n", "50.00", "no line feed ever seen: its replies end with the silence"},
        {"B:250.00 g\r\n", true, "A:12.35 g\r\n", "12.35", "a whole line waited: nothing was on its way"},
        {"B:250.00 g\r\n\xff", true, "A:12.35 g\r\n", "12.35", "noise after a line is no line on its way"},
        {"B:250.00 g\r\n  ", true, "A:12.35 g\r\n", "12.35", "blanks after a line are no line on its way"},
    };
    for (const auto& c : cases) {
        for (const int16_t wait : {int16_t{0}, int16_t{300}}) {
            for (const double pace : {0.0, line_ms_per_byte}) {
                fake_scale scale;
                scale.line_end = c.line_end_seen;
                scale.ms_per_byte = pace;
                scale.queue_bytes(c.waiting);
                scale.replies['A'] = c.after;
                EXPECT_EQ(exchange(scale, "", wait, 'A').text, c.expected)
                    << c.meaning << ", wait " << wait << ", " << (pace > 0 ? "line pace" : "at once");
                EXPECT_EQ(scale.commands, "A");
            }
        }
    }
}

TEST(Exchange, ALostLinkIsOpenedAgainOnTheTypedNameOncePerExchange) {
    fake_scale scale;
    scale.link_present = false;
    scale.device_plugged_in = false;
    scale.replies['A'] = "A:12.35 g\r\n";
    EXPECT_EQ(exchange(scale, "/dev/ttyUSB0", 300, 'A').text, "-777.77") << "still unplugged";
    EXPECT_EQ(scale.reopened_names, std::vector<std::string>{"/dev/ttyUSB0"}) << "one attempt per exchange";
    EXPECT_EQ(scale.sleeps, std::vector<int>{300}) << "an absent link still costs the wait";

    scale.device_plugged_in = true;
    EXPECT_EQ(exchange(scale, "/dev/ttyUSB0", 300, 'A').text, "12.35") << "plugged in again";
    EXPECT_EQ(scale.reopened_names.size(), 2u);
    EXPECT_EQ(scale.events, "oxA");

    EXPECT_EQ(exchange(scale, "/dev/ttyUSB0", 300, 'A').text, "12.35");
    EXPECT_EQ(scale.reopened_names.size(), 2u) << "an open link is not opened again";
}

TEST(Exchange, NothingIsOpenedWhenNoNameWasTyped) {
    fake_scale scale;
    scale.link_present = false;
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "-777.77");
    EXPECT_TRUE(scale.reopened_names.empty());
}

TEST(Exchange, AVanishedDeviceIsLetGoAndOpenedAgainNextTime) {
    fake_scale scale;
    scale.replies['B'] = "B:1.5 g\r\n";
    scale.vanishes = true;
    EXPECT_EQ(exchange(scale, "COM3", 300, 'B').text, "-777.77");
    EXPECT_FALSE(scale.link_present) << "the link of a vanished device is kept";
    EXPECT_EQ(scale.events, "xBd");

    scale.vanishes = false;
    EXPECT_EQ(exchange(scale, "COM3", 300, 'B').text, "1.5");
    EXPECT_EQ(scale.events, "xBdoxB");
}

// No mass was measured yet: the error reading, not a 0 g nobody weighed.
TEST(Cache, FirstSecondAfterLoadAnswersTheErrorReadingWithoutTraffic) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "12.35";
    scale.now = 10000.0;
    s.last_exchange_ms = scale.now;  // the end of load
    for (int16_t channel = 0; channel < 3; ++channel) EXPECT_EQ(read_grams(s, scale, channel), -777.77);
    scale.now += 1000.0;  // exactly one second: still the cache
    EXPECT_EQ(read_grams(s, scale, 0), -777.77);
    EXPECT_EQ(read_decigrams(s, scale, 0), -7778);
    EXPECT_EQ(scale.commands, "");
}

// The value is read from the text once, when the reply comes; a cached
// call hands it back as it is.
TEST(Cache, KeepsTheReadingsValueBesideItsText) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:12.35 g\r\n";
    scale.now = 1001.0;
    EXPECT_EQ(read_grams(s, scale, 0), 12.35);
    EXPECT_EQ(s.reading_cache[0].text, "12.35");
    EXPECT_EQ(s.reading_cache[0].value, 12.35);
    s.reading_cache[0].text = "99";  // not read again: only the value counts
    scale.now += 10.0;
    EXPECT_EQ(read_grams(s, scale, 0), 12.35);
    EXPECT_EQ(read_decigrams(s, scale, 0), 124);
    EXPECT_EQ(scale.commands, "A");
}

TEST(Cache, AtMostOneExchangePerSecondWhateverTheChannel) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:1.5 g";
    scale.replies['B'] = "B:2.5 g";
    scale.replies['C'] = "C:3.5 g";
    scale.now = 1001.0;
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_EQ(read_grams(s, scale, 1), -777.77) << "channel 1 answers its cache: not measured yet";
    EXPECT_EQ(read_grams(s, scale, 2), -777.77);
    EXPECT_EQ(scale.commands, "A");
    EXPECT_EQ(s.last_exchange_ms, scale.now) << "stamped right after the exchange";

    scale.now += 1000.5;
    EXPECT_EQ(read_grams(s, scale, 1), 2.5);
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_EQ(scale.commands, "AB");
    EXPECT_EQ(s.reading_cache[0].text, "1.5");
    EXPECT_EQ(s.reading_cache[1].text, "2.5");
    EXPECT_EQ(s.reading_cache[2].text, "-777.77");
}

TEST(Cache, ErrorReadingIsCachedLikeAGoodOne) {
    device_state s;
    fake_scale scale;
    scale.now = 2000.0;
    EXPECT_EQ(read_grams(s, scale, 0), -777.77);
    scale.replies['A'] = "A:12.35 g";
    scale.now += 500.0;
    EXPECT_EQ(read_grams(s, scale, 0), -777.77);
    EXPECT_EQ(read_decigrams(s, scale, 0), -7778);
    EXPECT_EQ(scale.commands, "A");
}

TEST(Cache, ChannelOutOfRangeAnswersAtOnceWithoutTraffic) {
    for (int16_t channel : {int16_t{3}, int16_t{5}, int16_t{-1}, int16_t{32767}}) {
        device_state s;
        fake_scale scale;
        scale.now = 99999.0;
        EXPECT_EQ(read_grams(s, scale, channel), -777.77);
        EXPECT_EQ(read_decigrams(s, scale, channel), -7778);
        EXPECT_EQ(scale.commands, "");
        EXPECT_TRUE(scale.sleeps.empty());
        EXPECT_EQ(s.last_exchange_ms, 0.0);
    }
}

// What the journal says of each way an exchange can end: the lines a person
// helping on the phone, and vardelo-host, go by.
TEST(ExchangeJournal, EachOutcomeSaysWhy) {
    const struct {
        const char* meaning;
        void (*set_up)(fake_scale&);
        const char* port_name;
        exchange_outcome outcome;
        std::vector<std::string> expected_starts;
    } cases[] = {
        {"a good reply",
         [](fake_scale& s) { s.replies['A'] = "A:12.35 g\r\n"; },
         "",
         exchange_outcome::reading,
         {"échange : voie 0, commande « A » envoyée, attente 300 ms",
          "échange : reçu « A:12.35 g\\r\\n » (11 octets, premier à +300.0 ms, dernier à +300.0 ms)",
          "échange : lecture 12.35"}},
        {"bytes waiting before the command",
         [](fake_scale& s) {
             s.queue_bytes("5 g\r\n");
             s.replies['A'] = "A:1.5 g";
         },
         "",
         exchange_outcome::reading,
         {"échange : voie 0, commande « A » envoyée, attente 300 ms, 5 octets en attente jetés avant"}},
        {"no reply", [](fake_scale&) {}, "", exchange_outcome::no_reply, {"échange : pas de réponse, lecture -777.77"}},
        {"a single digit",
         [](fake_scale& s) { s.replies['A'] = "A:7\r\n"; },
         "",
         exchange_outcome::unusable_reply,
         {"échange : réponse inutilisable « A:7\\r\\n », lecture -777.77 (moins de deux caractères de nombre)"}},
        {"a pause before the line end of a board that ends its replies with one",
         [](fake_scale& s) {
             s.line_end = true;
             s.replies['A'] = "A:12";
         },
         "",
         exchange_outcome::interrupted_reply,
         {"échange : réponse interrompue avant sa fin de ligne « A:12 », lecture -777.77 (40 ms de silence sans la "
          "fin de ligne qui termine les réponses de cette carte ; la suite sera jetée)"}},
        {"another channel's line",
         [](fake_scale& s) { s.replies['A'] = "B:250.00 g\r\n"; },
         "",
         exchange_outcome::other_channel,
         {"échange : réponse d'une autre voie « B:250.00 g\\r\\n », lecture -777.77 (voie 1 « B: » en réponse à "
          "la commande « A » de la voie 0)"}},
        {"noise inside the number",
         [](fake_scale& s) {
             s.replies['A'] =
                 "A:12\xAE"
                 "35 g\r\n";
         },
         "",
         exchange_outcome::unusable_reply,
         {"échange : réponse inutilisable « A:12\\xAE35 g\\r\\n », lecture -777.77 (bruit dans le nombre)"}},
        {"a placeholder without a digit",
         [](fake_scale& s) { s.replies['A'] = "A:--.-- g\r\n"; },
         "",
         exchange_outcome::unusable_reply,
         {"échange : réponse inutilisable « A:--.-- g\\r\\n », lecture -777.77 (aucun chiffre)"}},
        {"two numbers",
         [](fake_scale& s) { s.replies['A'] = "A:12,35 g\r\n"; },
         "",
         exchange_outcome::unusable_reply,
         {"échange : réponse inutilisable « A:12,35 g\\r\\n », lecture -777.77 (plusieurs nombres)"}},
        {"an endless reply",
         [](fake_scale& s) { s.endless = true; },
         "",
         exchange_outcome::cut_reply,
         {"échange : réponse coupée, lecture -777.77"}},
        {"the device vanishing",
         [](fake_scale& s) { s.vanishes = true; },
         "COM3",
         exchange_outcome::device_gone,
         {"port : liaison perdue", "échange : appareil disparu, lecture -777.77"}},
        {"no link and no name",
         [](fake_scale& s) { s.link_present = false; },
         "",
         exchange_outcome::no_link,
         {"échange : pas de liaison, lecture -777.77"}},
        {"no link, the typed port still unplugged",
         [](fake_scale& s) {
             s.link_present = false;
             s.device_plugged_in = false;
         },
         "COM3",
         exchange_outcome::no_link,
         {"port : « COM3 » ne se rouvre pas (absent)", "échange : pas de liaison, lecture -777.77"}},
        {"no link, the typed port back",
         [](fake_scale& s) {
             s.link_present = false;
             s.replies['A'] = "A:2.5 g";
         },
         "COM3",
         exchange_outcome::reading,
         {"port : « COM3 » rouvert", "échange : lecture 2.5"}},
        {"no link, a typed name in Windows-1252, shown in UTF-8",
         [](fake_scale& s) {
             s.link_present = false;
             s.device_plugged_in = false;
         },
         "Port\xE9",
         exchange_outcome::no_link,
         {"port : « Porté » ne se rouvre pas (absent)"}},
    };
    for (const auto& c : cases) {
        const vardelo_test::journal_file journal("journal_test_exchange.txt");
        fake_scale scale;
        c.set_up(scale);
        EXPECT_EQ(exchange(scale, c.port_name, 300, 'A').outcome, c.outcome) << c.meaning;
        for (const std::string& start : c.expected_starts) {
            EXPECT_TRUE(journal.has_line_starting(start)) << c.meaning << ": no line starting " << start;
        }
    }
}

// An exchange returns what happened: the command, the wait, what was thrown
// away, the reply's bytes, their count and their times from the command.
TEST(ExchangeResult, HoldsWhatHappened) {
    fake_scale scale;
    scale.queue_bytes("5 g\r\n");
    scale.ms_per_byte = line_ms_per_byte;
    scale.ms_per_read = 0.5;
    scale.reply_delay_ms = 5.0;
    scale.replies['B'] = std::string(
        "B:1\0"
        "2.5 g\r\n",
        11);
    const exchange_result r = exchange(scale, "", 300, 'B');
    EXPECT_EQ(r.command, 'B');
    EXPECT_EQ(r.wait_ms, 300);
    EXPECT_FALSE(r.reopening.has_value());
    EXPECT_EQ(r.stale.count, 5);
    EXPECT_TRUE(r.command_sent);
    EXPECT_TRUE(r.reply_came);
    EXPECT_EQ(r.bytes, "B:12.5 g\r\n") << "a 0 byte adds nothing";
    EXPECT_EQ(r.byte_count, 11) << "but it was read";
    EXPECT_DOUBLE_EQ(r.first_byte_ms, 300.0) << "the whole reply came during the wait";
    EXPECT_DOUBLE_EQ(r.last_byte_ms, 300.0 + 11 * 0.5);
    EXPECT_EQ(r.outcome, exchange_outcome::reading);
    EXPECT_EQ(r.text, "12.5");
    EXPECT_EQ(scale.commands, "B") << "the value came from this exchange";

    fake_scale absent;
    absent.link_present = false;
    absent.device_plugged_in = false;
    const exchange_result none = exchange(absent, "COM3", -5, 'C');
    EXPECT_EQ(none.wait_ms, 0) << "a negative wait is no wait";
    EXPECT_EQ(none.reopening, serial::open_failure::absent);
    EXPECT_FALSE(none.command_sent);
    EXPECT_FALSE(none.reply_came);
    EXPECT_EQ(none.outcome, exchange_outcome::no_link);
    EXPECT_EQ(none.text, "-777.77");
}

// What a whole reply gives, as a pure function of its bytes and of what the
// link knew before it.
TEST(ExchangeResult, AReplyIsJudgedFromItsBytes) {
    const struct {
        const char* bytes;
        char command;
        bool on_its_way;
        bool cut_short;
        exchange_outcome outcome;
        const char* text;
        reply_kind unusable;
        int16_t named;
    } cases[] = {
        {"A:12.35 g\r\n", 'A', false, false, exchange_outcome::reading, "12.35", reply_kind::one_number, -1},
        {"12.35", 'B', false, false, exchange_outcome::reading, "12.35", reply_kind::one_number, -1},
        {"A:12.35 g\r\n", 'A', true, false, exchange_outcome::line_on_its_way, "-777.77", reply_kind::one_number, -1},
        {"A:12", 'A', false, true, exchange_outcome::interrupted_reply, "-777.77", reply_kind::one_number, -1},
        {"C:0.50 g\r\n", 'A', false, false, exchange_outcome::other_channel, "-777.77", reply_kind::one_number, 2},
        {"A:7\r\n", 'A', false, false, exchange_outcome::unusable_reply, "-777.77", reply_kind::too_few_characters, -1},
        {"A:1 g 2 g\r\n", 'A', false, false, exchange_outcome::unusable_reply, "-777.77", reply_kind::several_numbers,
         -1},
        {"A:--.--\r\n", 'A', false, false, exchange_outcome::unusable_reply, "-777.77", reply_kind::no_digit, -1},
    };
    for (const auto& c : cases) {
        const exchange_result judged = judge_reply(c.bytes, c.command, c.on_its_way, c.cut_short);
        EXPECT_EQ(judged.outcome, c.outcome) << c.bytes;
        EXPECT_EQ(judged.text, c.text) << c.bytes;
        if (c.outcome == exchange_outcome::unusable_reply) {
            EXPECT_EQ(judged.unusable, c.unusable) << c.bytes;
        }
        EXPECT_EQ(judged.named_channel, c.named) << c.bytes;
    }
}

// One table turns an exchange's value into its journal lines: those of the
// command as it goes out, those of its end.
std::vector<journal::line_text> texts_of(const std::vector<journal::line>& lines) {
    std::vector<journal::line_text> texts;
    for (const journal::line& line : lines) texts.push_back(journal::text_of(line));
    return texts;
}

TEST(ExchangeResult, OneTableGivesItsJournalLines) {
    exchange_result sent;
    sent.command = 'B';
    sent.wait_ms = 300;
    sent.command_sent = true;
    sent.stale.count = 4;
    sent.reopening = serial::open_failure::none;
    EXPECT_EQ(command_lines(sent, "Port\xE9"),
              texts_of({journal::port_opening{"Port\xC3\xA9", journal::opening::reopened,
                                              "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt"},
                        journal::command_sent{1, 300, 4}}));
    exchange_result refused;
    refused.command = 'A';
    refused.reopening = serial::open_failure::busy;
    EXPECT_EQ(
        command_lines(refused, "COM3"),
        texts_of({journal::port_opening{"COM3", journal::opening::not_reopened, "occupé par un autre programme"}}));

    const auto ended = [](exchange_outcome outcome, bool reply_came) {
        exchange_result r;
        r.command = 'A';
        r.command_sent = true;
        r.outcome = outcome;
        r.reply_came = reply_came;
        r.bytes = "B:1\r\n";
        r.byte_count = 5;
        r.first_byte_ms = 300.5;
        r.last_byte_ms = 304.5;
        r.stale.count = 7;
        r.text = outcome == exchange_outcome::reading ? "1" : "-777.77";
        r.unusable = reply_kind::noise_in_number;
        r.named_channel = 1;
        return r;
    };
    const journal::line received = journal::reply_received{"B:1\r\n", 5, 300.5, 304.5};
    const struct {
        exchange_outcome outcome;
        bool reply_came;
        std::vector<journal::line> lines;
    } cases[] = {
        {exchange_outcome::reading, true, {received, journal::reading_given{"1"}}},
        {exchange_outcome::no_link, false, {journal::no_link_reading{0}}},
        {exchange_outcome::no_reply, false, {journal::no_reply_reading{500}}},
        {exchange_outcome::device_gone, false, {journal::link_lost{}, journal::device_gone_reading{}}},
        {exchange_outcome::device_gone, true, {received, journal::link_lost{}, journal::device_gone_reading{}}},
        {exchange_outcome::cut_reply, true, {received, journal::cut_reply_reading{1024, 100.0}}},
        {exchange_outcome::line_on_its_way, true, {received, journal::line_on_its_way_reading{"B:1\r\n", 7}}},
        {exchange_outcome::interrupted_reply, true, {received, journal::interrupted_reply_reading{"B:1\r\n", 40}}},
        {exchange_outcome::other_channel, true, {received, journal::other_channel_reading{"B:1\r\n", 1, 0}}},
        {exchange_outcome::unusable_reply,
         true,
         {received, journal::unusable_reply_reading{"B:1\r\n", journal::unusable_why::noise_in_number}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(end_lines(ended(c.outcome, c.reply_came)), texts_of(c.lines)) << static_cast<int>(c.outcome);
    }
}

TEST(ExchangeJournal, AChannelThatDoesNotExistIsARefusal) {
    const vardelo_test::journal_file journal("journal_test_refusal.txt");
    device_state s;
    fake_scale scale;
    read_grams(s, scale, 7);
    EXPECT_TRUE(journal.has_line_starting("refus : voie 7 inexistante")) << journal.lines().size() << " lines";
}

TEST(ExchangeJournal, ACachedAnswerWritesNothing) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:1.5 g\r\n";
    scale.now = 1001.0;
    read_grams(s, scale, 0);
    const vardelo_test::journal_file journal("journal_test_cache.txt");
    scale.now += 10.0;
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_TRUE(journal.lines().empty());
}

// A host reading a channel the scale was not asked for yet is told why it
// reads -777.77, once per channel: a tight loop writes no flood of lines.
TEST(ExchangeJournal, AChannelNotMeasuredYetIsSaidOnce) {
    const vardelo_test::journal_file journal("journal_test_unmeasured.txt");
    device_state s;
    fake_scale scale;
    scale.now = s.last_exchange_ms + 10.0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(read_grams(s, scale, 2), -777.77);
        EXPECT_EQ(read_decigrams(s, scale, 1), -7778);
    }
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{
                  "échange : pas encore de mesure de la voie 2, lecture -777.77 (aucun échange pour elle depuis le "
                  "chargement : la première seconde n'en a aucun, puis chaque voie lue a son tour)",
                  "échange : pas encore de mesure de la voie 1, lecture -777.77 (aucun échange pour elle depuis le "
                  "chargement : la première seconde n'en a aucun, puis chaque voie lue a son tour)"}));
    EXPECT_EQ(scale.commands, "");
}

// A real line: the reply's bytes come one every 1.04 ms (or in a USB
// adapter's bursts), and may still be coming when the wait ends.
TEST(ReplyOnALine, IsReadToItsEnd) {
    const struct {
        const char* meaning;
        std::string reply;
        double delay_ms;  // from the command to the reply's first byte leaving the board
        double burst_ms;
        const char* expected;
    } cases[] = {
        {"all there before the wait ends", "A:12.35 g\r\n", 100, 0, "12.35"},
        {"still coming when the wait ends", "A:12.35 g\r\n", 295, 0, "12.35"},
        {"started 1 ms before the end of the wait", "A:12.35 g\r\n", 299, 0, "12.35"},
        {"a board 350 ms late, within the grace", "A:12.35 g\r\n", 350, 0, "12.35"},
        {"a board 700 ms late, within the grace", "A:12.35 g\r\n", 700, 0, "12.35"},
        {"a board 900 ms late, past the grace", "A:12.35 g\r\n", 900, 0, "-777.77"},
        {"in USB bursts 16 ms apart", "A:12.35 g\r\n", 290, 16, "12.35"},
        {"no line end: the silence ends it", "A:12.35 g", 295, 0, "12.35"},
        {"a CR alone ends it after a silence", "A:12.35 g\r", 295, 0, "12.35"},
        {"all three channels at once", "A:12.35 g\r\nB:250.00 g\r\nC:0.50 g\r\n", 10, 0, "-777.77"},
        {"two numbers on one line", "one reading: 12.3 | average: 12.34\r\n", 10, 0, "-777.77"},
    };
    for (const auto& c : cases) {
        fake_scale scale;
        scale.ms_per_byte = line_ms_per_byte;
        scale.burst_ms = c.burst_ms;
        scale.reply_delay_ms = c.delay_ms;
        scale.replies['A'] = c.reply;
        EXPECT_EQ(exchange(scale, "", 300, 'A').text, c.expected) << c.meaning;
        EXPECT_EQ(scale.commands, "A") << c.meaning;
    }
}

// A good board costs nothing more than its bytes: the exchange ends with the
// line feed, not a silence after it.
TEST(ReplyOnALine, ALineFeedEndsTheReplyAtOnce) {
    fake_scale scale;
    scale.ms_per_byte = line_ms_per_byte;
    scale.reply_delay_ms = 295;
    scale.replies['A'] = "A:12.35 g\r\n";
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "12.35");
    EXPECT_DOUBLE_EQ(scale.now, 295 + 11 * line_ms_per_byte) << "the exchange did not end with the line feed";
}

// Digits that never stop, at the line's pace: the time bound cuts them, and
// a reply so cut is no reading.
TEST(ReplyOnALine, AnEndlessStreamAtLinePaceIsCut) {
    fake_scale scale;
    scale.ms_per_byte = line_ms_per_byte;
    scale.stream = "1234567890";
    scale.now = 5000.0;
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "-777.77");
    EXPECT_LE(scale.now, 5000.0 + 300 + reply_max_ms + reply_gap_ms) << "read past the bounds";
}

// The usual first HX711 sketch prints a reading unasked, again and again:
// whatever the channel and the wait, that is no reading.
TEST(ReplyOnALine, ABoardStreamingUnaskedGivesNoReading) {
    for (const int16_t wait : {int16_t{300}, int16_t{100}, int16_t{20}}) {
        device_state s;
        fake_scale scale;
        scale.ms_per_byte = line_ms_per_byte;
        scale.stream = "Reading: 12.35 g\r\n";
        scale.now = 1001.0;
        s.measurement_wait_ms = wait;
        for (int16_t channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(read_grams(s, scale, channel), -777.77) << "channel " << channel << ", wait " << wait;
            scale.now += 1001.0;
        }
        EXPECT_EQ(scale.commands, "ABC");
    }
}

TEST(Reply, WhatAReplyHolds) {
    const struct {
        const char* reply;
        reply_kind kind;
        const char* text;
    } cases[] = {
        {"A:12.35 g\r\n", reply_kind::one_number, "12.35"},
        {"A:-12.35 g\r\n", reply_kind::one_number, "-12.35"},
        {"A:12/5 g", reply_kind::one_number, "12/5"},
        {"A:1.2.3 g", reply_kind::one_number, "1.2.3"},
        {"\xb1"
         "A:\x01 12.5\xae\x7f g\xe9",
         reply_kind::one_number, "12.5"},
        {"A:1\xb1"
         "2\xae.\xe9"
         "5 g",
         reply_kind::noise_in_number, "-777.77"},
        {"1\x01"
         "2.5",
         reply_kind::noise_in_number, "-777.77"},
        {"12.3\x7f"
         "5",
         reply_kind::noise_in_number, "-777.77"},
        {"A:--.-- g\r\n", reply_kind::no_digit, "-777.77"},
        {"A:-. g", reply_kind::no_digit, "-777.77"},
        {"A://", reply_kind::no_digit, "-777.77"},
        {"--5\r\n", reply_kind::one_number, "--5"},
        {"A:12,35 g\r\n", reply_kind::several_numbers, "-777.77"},
        {"A:12.35 g\r\nB:250.00 g\r\n", reply_kind::several_numbers, "-777.77"},
        {"12.3 | average: 12.34", reply_kind::several_numbers, "-777.77"},
        {"12\t34", reply_kind::several_numbers, "-777.77"},
        {"12 3", reply_kind::several_numbers, "-777.77"},
        {"7\r\n", reply_kind::too_few_characters, "-777.77"},
        {"B:absent\r\n", reply_kind::too_few_characters, "-777.77"},
        {"", reply_kind::too_few_characters, "-777.77"},
    };
    for (const auto& c : cases) {
        const reply_reading reading = read_reply(c.reply);
        EXPECT_EQ(reading.kind, c.kind) << c.reply;
        EXPECT_EQ(reading.text, c.text) << c.reply;
    }
}

// A host reading channels 0, 1 and 2, one call each, every `tick_ms`: each
// channel's reading is refreshed in turn, each by its own exchange, and none
// is older than three exchanges.
TEST(Turns, AHostPollingEveryChannelOnATimerSeesEachRefreshed) {
    for (const double tick_ms : {1000.0, 250.0, 3000.0}) {
        device_state s;
        fake_scale scale;
        scale.replies = {{'A', "A:1.5 g\r\n"}, {'B', "B:2.5 g\r\n"}, {'C', "C:3.5 g\r\n"}};
        const double expected[] = {1.5, 2.5, 3.5};
        s.last_exchange_ms = 0.0;  // the end of load
        double worst_age = 0.0;
        for (double tick = tick_ms; tick < 60000.0; tick += tick_ms) {
            scale.now = std::max(scale.now, tick);
            for (int16_t channel = 0; channel < 3; ++channel) {
                const double grams = read_grams(s, scale, channel);
                const auto i = static_cast<std::size_t>(channel);
                if (s.refreshed_ms[i] != never_ms) {
                    EXPECT_EQ(grams, expected[i]) << "channel " << channel << " at " << scale.now;
                    worst_age = std::max(worst_age, scale.now - s.refreshed_ms[i]);
                }
            }
        }
        ASSERT_GE(scale.commands.size(), 6u) << tick_ms;
        for (std::size_t i = 0; i < scale.commands.size(); ++i) {
            EXPECT_EQ(scale.commands[i], "ABC"[i % 3])
                << "exchange " << i << " of " << scale.commands << ", tick " << tick_ms;
        }
        const double per_exchange = std::max(refresh_interval_ms, tick_ms * std::ceil(1300.0 / tick_ms));
        EXPECT_LE(worst_age, 3 * per_exchange + 300.0) << "tick " << tick_ms;
    }
}

TEST(Turns, AHostReadingOneChannelIsServedAsBefore) {
    device_state s;
    fake_scale scale;
    scale.replies['B'] = "B:2.5 g\r\n";
    s.last_exchange_ms = 0.0;
    for (int i = 0; i < 9; ++i) {
        scale.now = s.last_exchange_ms + 1001.0;
        EXPECT_EQ(read_grams(s, scale, 1), 2.5);
    }
    EXPECT_EQ(scale.commands, std::string(9, 'B'));
}

// Calls (time, channel) after the load; the first exchange is channel 0's
// at 1001 ms and ends 300 ms later.
TEST(Turns, TheTurnGoesToTheOldestReadingAmongTheChannelsBeingRead) {
    const struct {
        const char* meaning;
        std::vector<std::pair<double, int16_t>> calls;
        std::string expected_commands;
    } cases[] = {
        {"channel 1 asked after the exchange: its turn, in channel 0's call", {{1001, 0}, {1500, 1}, {2400, 0}}, "AB"},
        {"channel 1 asked before the exchange: a glance, not its turn", {{500, 1}, {1001, 0}, {2400, 0}}, "AA"},
        {"channel 1 asked after the exchange, but long ago", {{1001, 0}, {1500, 1}, {7000, 0}}, "AA"},
        {"channels 2 and 1 asked: the lower of the two oldest", {{1001, 0}, {1500, 2}, {1600, 1}, {2400, 0}}, "AB"},
        {"a tie between never-read channels goes to the asking one", {{500, 1}, {600, 2}, {1001, 2}}, "C"},
    };
    for (const auto& c : cases) {
        device_state s;
        fake_scale scale;
        scale.replies = {{'A', "A:1.5 g\r\n"}, {'B', "B:2.5 g\r\n"}, {'C', "C:3.5 g\r\n"}};
        s.last_exchange_ms = 0.0;
        for (const auto& [at, channel] : c.calls) {
            scale.now = std::max(scale.now, at);
            read_grams(s, scale, channel);
        }
        EXPECT_EQ(scale.commands, c.expected_commands) << c.meaning;
    }
}

// The asking channel answers from its cache when the turn went to another;
// that channel's next call answers from the fresh exchange without one.
TEST(Turns, APassedTurnAnswersFromTheCacheAndTheOtherChannelIsFresh) {
    device_state s;
    fake_scale scale;
    scale.replies = {{'A', "A:1.5 g\r\n"}, {'B', "B:2.5 g\r\n"}};
    s.last_exchange_ms = 0.0;
    scale.now = 1001.0;
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_EQ(read_grams(s, scale, 1), -777.77) << "within the second: the cache, not measured yet";
    scale.now += 1001.0;
    EXPECT_EQ(read_grams(s, scale, 0), 1.5) << "channel 1's turn: channel 0 answers from its cache";
    EXPECT_EQ(read_grams(s, scale, 1), 2.5) << "fresh from the exchange made in channel 0's call";
    EXPECT_EQ(scale.commands, "AB");
}

// A host window procedure calling while the port question is open: the
// cache answers at once, the scale is not asked.
TEST(Cache, NoExchangeWhileThePortQuestionIsOpen) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:1.5 g\r\n";
    s.stage = load_stage::loading;
    scale.now = 50000.0;
    EXPECT_EQ(read_grams(s, scale, 0), -777.77);
    EXPECT_EQ(scale.commands, "");
    EXPECT_TRUE(scale.sleeps.empty());
}

TEST(ExchangeJournal, ARefusalIsWrittenOncePerChannel) {
    const vardelo_test::journal_file journal("journal_test_refusals.txt");
    device_state s;
    fake_scale scale;
    for (int i = 0; i < 100; ++i) {
        read_grams(s, scale, 5);
        read_grams(s, scale, -1);
    }
    EXPECT_EQ(journal.lines().size(), 2u);
    EXPECT_TRUE(journal.has_line_starting("refus : voie 5 inexistante"));
    EXPECT_TRUE(journal.has_line_starting("refus : voie -1 inexistante"));
}

// Whether a board ends its replies with a line end is learnt from its
// replies on the link, from the opening of the link on.
TEST(LineEnds, ABoardThatNeverSentOneEndsItsRepliesWithTheSilence) {
    fake_scale scale;
    scale.replies['A'] = "A:12.35 g";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange(scale, "", 300, 'A').text, "12.35") << "reply " << i;
    EXPECT_FALSE(scale.line_end);
    scale.replies['A'] = "A:12";  // a pause too long: what came is all it says, as before
    EXPECT_EQ(exchange(scale, "", 300, 'A').text, "12");
}

TEST(LineEnds, AReplyEndedByALineEndMakesTheLaterSilencesCuts) {
    const struct {
        const char* first_reply;
        bool learnt;
        const char* meaning;
    } cases[] = {
        {"A:12.35 g\r\n", true, "CR LF"},     {"A:12.35 g\r", true, "a CR alone"},
        {"A:12.35 g\n", true, "an LF alone"}, {"B:absent\r\n", true, "an unusable reply with a line end"},
        {"A:12.35 g", false, "no line end"},  {"", false, "no reply"},
    };
    for (const auto& c : cases) {
        fake_scale scale;
        scale.replies['A'] = c.first_reply;
        (void)exchange(scale, "", 300, 'A');
        EXPECT_EQ(scale.line_end, c.learnt) << c.meaning;
        scale.replies['A'] = "A:12.35 g";
        EXPECT_EQ(exchange(scale, "", 300, 'A').text, c.learnt ? "-777.77" : "12.35") << c.meaning;
    }
}

// Another board may be plugged in: a link opened again has seen nothing.
TEST(LineEnds, ALinkOpenedAgainStartsAfresh) {
    fake_scale scale;
    scale.line_end = true;
    scale.link_present = false;
    scale.replies['A'] = "A:12.35 g";
    EXPECT_EQ(exchange(scale, "/dev/ttyUSB0", 300, 'A').text, "12.35");
    EXPECT_EQ(scale.events, "oxA");
}

// "A:12", a pause, then ".35 g" CR LF: the pause straddles the end of the
// 300 ms wait, on a 9600-baud line or in a USB adapter's 16 ms bursts. A
// pause the 40 ms of silence cover is read through; a longer one cuts the
// reply, and a board that ends its replies with a line end then reads no
// mass instead of 12 (a board that never sent one keeps the 12).
TEST(LineEnds, APauseInsideTheReplyNeverReadsAsAShorterNumber) {
    const struct {
        double pause_ms;
        double burst_ms;
        double delay_ms;  // the head's first byte leaves the board
        bool line_end_seen;
        const char* expected;
    } cases[] = {
        // At the line's pace "A:12" is through at 295.7 ms; the rest comes
        // pause_ms after its last byte.
        {30, 0, 291.5, true, "12.35"},
        {45, 0, 291.5, true, "-777.77"},
        {60, 0, 291.5, true, "-777.77"},
        {30, 0, 291.5, false, "12.35"},
        {45, 0, 291.5, false, "12"},
        {60, 0, 291.5, false, "12"},
        // In bursts "A:12" arrives at 296 ms, the rest at 328, 344, 360.
        {30, 16, 280, true, "12.35"},
        {45, 16, 280, true, "-777.77"},
        {60, 16, 280, true, "-777.77"},
        {30, 16, 280, false, "12.35"},
        {45, 16, 280, false, "12"},
        {60, 16, 280, false, "12"},
    };
    for (const auto& c : cases) {
        fake_scale scale;
        scale.ms_per_byte = line_ms_per_byte;
        scale.burst_ms = c.burst_ms;
        scale.reply_delay_ms = c.delay_ms;
        scale.pause_after = 4;
        scale.pause_ms = c.pause_ms;
        scale.line_end = c.line_end_seen;
        scale.replies['A'] = "A:12.35 g\r\n";
        const std::string meaning = std::to_string(static_cast<int>(c.pause_ms)) + " ms pause" +
                                    (c.burst_ms > 0 ? " in bursts" : " at line pace") +
                                    (c.line_end_seen ? "" : ", no line end seen yet");
        EXPECT_EQ(exchange(scale, "", 300, 'A').text, c.expected) << meaning;
        EXPECT_EQ(scale.commands, "A") << meaning;
        EXPECT_FALSE(scale.line.empty() && std::string(c.expected) == "-777.77")
            << meaning << ": the tail of a cut reply waits on the line, to be thrown away";
    }
}

TEST(Reply, ItsLabelNamesAChannel) {
    const struct {
        const char* reply;
        int16_t channel;
    } cases[] = {
        {"A:12.35 g\r\n", 0},
        {"B:250.00 g\r\n", 1},
        {"C:0.50 g\r\n", 2},
        {" \t\r\nB:1", 1},
        {"\x80\xE9"
         "C:1",
         2},
        {"B\xFF:250", 1},
        {"D:12.35", -1},
        {"a:12.35", -1},
        {"A 12.35", -1},
        {"Reading: 12.35 g", -1},
        {"12.35 A:", -1},
        {"A", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(labelled_channel(c.reply), c.channel) << c.reply;
}

// A board answering long after the wait (1.85 s, 2 s): its line for one
// channel arrives during the next exchange, which asks for another. A host
// reading channels 0 and 1 as fast as it can reads no mass at all, never
// one channel's for the other's.
TEST(Labels, ALateBoardsLineIsNeverTakenForTheNextChannel) {
    for (const double late_ms : {1850.0, 2000.0}) {
        device_state s;
        fake_scale scale;
        scale.ms_per_byte = line_ms_per_byte;
        scale.reply_delay_ms = late_ms;
        scale.replies = {{'A', "A:12.35 g\r\n"}, {'B', "B:250.00 g\r\n"}};
        s.last_exchange_ms = 0.0;
        scale.now = 1001.0;
        const vardelo_test::journal_file journal("journal_test_late_labels.txt");
        for (int call = 0; scale.now < 20000.0; ++call) {
            const int16_t channel = static_cast<int16_t>(call % 2);
            EXPECT_EQ(read_grams(s, scale, channel), -777.77) << "channel " << channel << " at " << scale.now;
            scale.now += 10.0;
        }
        EXPECT_GE(scale.commands.size(), 10u) << late_ms;
        for (std::size_t i = 0; i < scale.commands.size(); ++i) EXPECT_EQ(scale.commands[i], "AB"[i % 2]) << i;
        int other_channel_lines = 0;
        for (const std::string& line : journal.lines()) {
            other_channel_lines += line.starts_with("échange : réponse d'une autre voie") ? 1 : 0;
        }
        EXPECT_GE(other_channel_lines, 5) << late_ms << " ms: the late lines were not told by their label";
    }
}

// A board printing "A:…", "B:…", "C:…" in turn, unasked, a whole line every
// 400 ms: each exchange reads one line, and only the asked channel's own
// line gives a reading.
TEST(Labels, AStreamOfEveryChannelsLinesGivesEachChannelOnlyItsOwn) {
    device_state s;
    fake_scale scale;
    const char* lines[] = {"A:12.35 g\r\n", "B:250.00 g\r\n", "C:0.50 g\r\n"};
    for (int i = 0; i < 100; ++i) scale.queue_bytes(lines[i % 3], 3.0 + 400.0 * i);
    s.last_exchange_ms = 0.0;
    scale.now = 1001.0;
    const double masses[] = {12.35, 250.0};
    int read[] = {0, 0};
    for (int call = 0; scale.now < 38000.0; ++call) {
        const int16_t channel = static_cast<int16_t>(call % 2);
        const double grams = read_grams(s, scale, channel);
        if (grams != -777.77) {
            EXPECT_EQ(grams, masses[channel]) << "channel " << channel << " at " << scale.now;
            ++read[channel];
        }
        scale.now += 10.0;
    }
    EXPECT_GT(read[0], 0) << "channel 0 never read its own line";
    EXPECT_GT(read[1], 0) << "channel 1 never read its own line";
    EXPECT_GE(scale.commands.size(), 20u);
}

}  // namespace
}  // namespace vardelo
