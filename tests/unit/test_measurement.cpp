// The exchange with the scale and the one-second cache, against a fake link
// and a fake clock: no device, no real time.
#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "device/measurement.h"
#include "device/reply.h"

namespace vardelo {
namespace {

// Plays the scale: each command byte queues its canned reply. Time moves only
// when the code under test sleeps or reads.
struct fake_scale final : exchange_port {
    double now = 0.0;
    double ms_per_read = 0.0;
    bool link_present = true;
    bool endless = false;  // a board that never stops sending
    std::map<char, std::string> replies;
    std::deque<unsigned char> queue;
    std::string commands;
    std::vector<int> sleeps;
    std::vector<int> first_byte_timeouts;

    double now_ms() override { return now; }
    void sleep_ms(int ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    void write_command(char command) override {
        if (!link_present) return;
        commands.push_back(command);
        for (char c : replies[command]) queue.push_back(static_cast<unsigned char>(c));
    }
    serial::input_state wait_for_input(int timeout_ms) override {
        first_byte_timeouts.push_back(timeout_ms);
        if (!link_present) return serial::input_state::gone;
        if (endless || !queue.empty()) return serial::input_state::ready;
        now += timeout_ms;
        return serial::input_state::timed_out;
    }
    int waiting_input() override { return endless ? 1000 : static_cast<int>(queue.size()); }
    int read_byte() override {
        now += ms_per_read;
        if (endless) return '1';
        if (queue.empty()) return -1;
        const unsigned char byte = queue.front();
        queue.pop_front();
        return byte;
    }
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
        if (kind == 'r') bytes += '\r';
        else if (kind == 'n') bytes += '\n';
        else if (kind == 't') bytes += '\t';
        else if (kind == 'x' && i + 2 < field.size()) {
            int value = 0;
            std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
            bytes += static_cast<char>(value);
            i += 2;
        } else bytes += kind;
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

TEST(Exchange, ReplyTable) {
    const std::vector<reply_case> cases = reply_cases();
    ASSERT_GE(cases.size(), 10u) << "the reply table did not come through";
    for (const reply_case& c : cases) {
        fake_scale scale;
        scale.replies['A'] = c.reply;
        EXPECT_EQ(exchange(scale, 300, 'A'), c.text) << c.meaning;
        EXPECT_EQ(scale.commands, "A") << c.meaning;
    }
}

TEST(Measurement, ReplyTableThroughGramsAndDecigrams) {
    for (const reply_case& c : reply_cases()) {
        device_state s;
        fake_scale scale;
        scale.replies['A'] = c.reply;
        scale.replies['B'] = c.reply;
        scale.now = 5000.0;
        EXPECT_DOUBLE_EQ(read_grams(s, scale, 0), c.grams) << c.meaning;
        scale.now += 1001.0;
        EXPECT_EQ(read_decigrams(s, scale, 1), c.decigrams) << c.meaning;
        EXPECT_EQ(scale.commands, "AB") << c.meaning;
    }
}

struct value_case {
    const char* text;
    double expected;
};

TEST(ReadingValue, LongestLeadingNumber) {
    const value_case cases[] = {
        {"12.5", 12.5}, {"1.2.3", 1.2}, {"12/5", 12.0}, {"--5", 0.0}, {"-", 0.0}, {".", 0.0},
        {"", 0.0},      {"0", 0.0},     {"-777.77", -777.77},        {".5", 0.5}, {"-.5", -0.5},
        {"5.", 5.0},    {"12.3-", 12.3}, {"/12", 0.0},
    };
    for (const value_case& c : cases) EXPECT_DOUBLE_EQ(reading_value(c.text), c.expected) << c.text;
}

TEST(Exchange, WritesOneCommandByteThenSleepsTheWait) {
    fake_scale scale;
    scale.replies['C'] = "C:1.00 g\r\n";
    exchange(scale, 250, 'C');
    EXPECT_EQ(scale.commands, "C");
    ASSERT_EQ(scale.sleeps.size(), 1u);
    EXPECT_EQ(scale.sleeps[0], 250);
}

TEST(Exchange, NegativeWaitDoesNotSleep) {
    for (int16_t wait : {int16_t{-5}, int16_t{-25536}, int16_t{-32768}}) {
        fake_scale scale;
        scale.replies['A'] = "12.35";
        EXPECT_EQ(exchange(scale, wait, 'A'), "12.35");
        ASSERT_EQ(scale.sleeps.size(), 1u);
        EXPECT_EQ(scale.sleeps[0], 0) << wait;
    }
}

TEST(Exchange, FirstByteIsAwaitedForABoundedTime) {
    fake_scale scale;  // answers nothing
    EXPECT_EQ(exchange(scale, 300, 'A'), "-777.77");
    ASSERT_EQ(scale.first_byte_timeouts.size(), 1u);
    EXPECT_EQ(scale.first_byte_timeouts[0], first_byte_timeout_ms);
    EXPECT_LE(scale.now, 300.0 + first_byte_timeout_ms);
}

TEST(Exchange, AbsentLinkSleepsThenGivesTheErrorReading) {
    fake_scale scale;
    scale.link_present = false;
    scale.replies['A'] = "12.35";
    EXPECT_EQ(exchange(scale, 300, 'A'), "-777.77");
    EXPECT_EQ(scale.commands, "");
    EXPECT_EQ(scale.sleeps, std::vector<int>{300});
}

TEST(Exchange, EndlessSenderIsCutOffBySize) {
    fake_scale scale;
    scale.endless = true;
    const std::string text = exchange(scale, 0, 'A');
    EXPECT_EQ(text.size(), static_cast<std::size_t>(reply_max_bytes));
}

TEST(Exchange, EndlessSenderIsCutOffByTime) {
    fake_scale scale;
    scale.endless = true;
    scale.ms_per_read = 1.0;  // a slow link: the time bound comes first
    const std::string text = exchange(scale, 0, 'A');
    EXPECT_LT(text.size(), static_cast<std::size_t>(reply_max_bytes));
    EXPECT_LE(scale.now, reply_max_ms + 2.0);
}

TEST(Exchange, LateTailOfTheLastReplyStartsTheNextOne) {
    fake_scale scale;
    for (char c : std::string("5 g\r\n")) scale.queue.push_back(static_cast<unsigned char>(c));
    scale.replies['A'] = "A:12.35 g\r\n";
    EXPECT_EQ(exchange(scale, 300, 'A'), "512.35");
}

TEST(Cache, FirstSecondAfterLoadAnswersZeroWithoutTraffic) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "12.35";
    scale.now = 10000.0;
    s.last_exchange_ms = scale.now;  // the end of load
    for (int16_t channel = 0; channel < 3; ++channel) EXPECT_EQ(read_grams(s, scale, channel), 0.0);
    scale.now += 1000.0;  // exactly one second: still the cache
    EXPECT_EQ(read_grams(s, scale, 0), 0.0);
    EXPECT_EQ(read_decigrams(s, scale, 0), 0);
    EXPECT_EQ(scale.commands, "");
}

TEST(Cache, AtMostOneExchangePerSecondWhateverTheChannel) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:1.5 g";
    scale.replies['B'] = "B:2.5 g";
    scale.replies['C'] = "C:3.5 g";
    scale.now = 1001.0;
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_EQ(read_grams(s, scale, 1), 0.0) << "channel 1 answers its cached text";
    EXPECT_EQ(read_grams(s, scale, 2), 0.0);
    EXPECT_EQ(scale.commands, "A");
    EXPECT_EQ(s.last_exchange_ms, scale.now) << "stamped right after the exchange";

    scale.now += 1000.5;
    EXPECT_EQ(read_grams(s, scale, 1), 2.5);
    EXPECT_EQ(read_grams(s, scale, 0), 1.5);
    EXPECT_EQ(scale.commands, "AB");
    EXPECT_EQ(s.reading_cache[0], "1.5");
    EXPECT_EQ(s.reading_cache[1], "2.5");
    EXPECT_EQ(s.reading_cache[2], "0");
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

}  // namespace
}  // namespace vardelo
