// The exchange with the scale and the one-second cache, against a fake link
// and a fake clock: no device, no real time.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "scale/measurement.h"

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

struct reply_case {
    std::string reply;
    const char* meaning;
    const char* text;
    double grams;
    int16_t decigrams;
};

const reply_case reply_cases[] = {
    {"A:12.35 g\r\n", "the usual reply", "12.35", 12.35, 124},
    {"7\r\n", "a single digit is no usable reply", "-777.77", -777.77, -7778},
    {"", "no reply", "-777.77", -777.77, -7778},
    {"-12.3 g\r\n", "negative mass", "-12.3", -12.3, -123},
    {"12.3-\r\n", "a trailing minus is ignored", "12.3-", 12.3, 123},
    {"1.2.3\r\n", "a second point ends the number", "1.2.3", 1.2, 12},
    {"12/5\r\n", "a slash ends the number", "12/5", 12.0, 120},
    {"--5\r\n", "two minus signs make no number", "--5", 0.0, 0},
    {std::string("\x80\xE9" "A: 1\xFF" "2.5\xC0 g\r\n"), "bytes from 0x80 up are dropped", "12.5", 12.5, 125},
    {std::string("1\0" "2", 3), "a 0 byte adds nothing", "12", 12.0, 120},
    {"A:0.00 g\r\n", "empty scale", "0.00", 0.0, 0},
    {"A:3276.8 g\r\n", "32768 dg wraps to the low 16 bits", "3276.8", 3276.8, -32768},
    {"A:6553.7 g\r\n", "65537 dg wraps to 1", "6553.7", 6553.7, 1},
    {"A:0.05 g\r\n", "half a decigram rounds away from zero", "0.05", 0.05, 1},
    {"A:-0.05 g\r\n", "negative half likewise", "-0.05", -0.05, -1},
};

TEST(Exchange, ReplyTable) {
    for (const reply_case& c : reply_cases) {
        fake_scale scale;
        scale.replies['A'] = c.reply;
        EXPECT_EQ(exchange(scale, 300, 'A'), c.text) << c.meaning;
        EXPECT_EQ(scale.commands, "A") << c.meaning;
    }
}

TEST(Measurement, ReplyTableThroughGramsAndDecigrams) {
    for (const reply_case& c : reply_cases) {
        device_state s;
        fake_scale scale;
        scale.replies['A'] = c.reply;
        scale.replies['B'] = c.reply;
        scale.now = 5000.0;
        EXPECT_DOUBLE_EQ(ead(s, scale, 0), c.grams) << c.meaning;
        scale.now += 1001.0;
        EXPECT_EQ(ea(s, scale, 1), c.decigrams) << c.meaning;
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
    for (int16_t channel = 0; channel < 3; ++channel) EXPECT_EQ(ead(s, scale, channel), 0.0);
    scale.now += 1000.0;  // exactly one second: still the cache
    EXPECT_EQ(ead(s, scale, 0), 0.0);
    EXPECT_EQ(ea(s, scale, 0), 0);
    EXPECT_EQ(scale.commands, "");
}

TEST(Cache, AtMostOneExchangePerSecondWhateverTheChannel) {
    device_state s;
    fake_scale scale;
    scale.replies['A'] = "A:1.5 g";
    scale.replies['B'] = "B:2.5 g";
    scale.replies['C'] = "C:3.5 g";
    scale.now = 1001.0;
    EXPECT_EQ(ead(s, scale, 0), 1.5);
    EXPECT_EQ(ead(s, scale, 1), 0.0) << "channel 1 answers its cached text";
    EXPECT_EQ(ead(s, scale, 2), 0.0);
    EXPECT_EQ(scale.commands, "A");
    EXPECT_EQ(s.last_exchange_ms, scale.now) << "stamped right after the exchange";

    scale.now += 1000.5;
    EXPECT_EQ(ead(s, scale, 1), 2.5);
    EXPECT_EQ(ead(s, scale, 0), 1.5);
    EXPECT_EQ(scale.commands, "AB");
    EXPECT_EQ(s.reading_cache[0], "1.5");
    EXPECT_EQ(s.reading_cache[1], "2.5");
    EXPECT_EQ(s.reading_cache[2], "0");
}

TEST(Cache, ErrorReadingIsCachedLikeAGoodOne) {
    device_state s;
    fake_scale scale;
    scale.now = 2000.0;
    EXPECT_EQ(ead(s, scale, 0), -777.77);
    scale.replies['A'] = "A:12.35 g";
    scale.now += 500.0;
    EXPECT_EQ(ead(s, scale, 0), -777.77);
    EXPECT_EQ(ea(s, scale, 0), -7778);
    EXPECT_EQ(scale.commands, "A");
}

TEST(Cache, ChannelOutOfRangeAnswersAtOnceWithoutTraffic) {
    for (int16_t channel : {int16_t{3}, int16_t{5}, int16_t{-1}, int16_t{32767}}) {
        device_state s;
        fake_scale scale;
        scale.now = 99999.0;
        EXPECT_EQ(ead(s, scale, channel), -777.77);
        EXPECT_EQ(ea(s, scale, channel), -7778);
        EXPECT_EQ(scale.commands, "");
        EXPECT_TRUE(scale.sleeps.empty());
        EXPECT_EQ(s.last_exchange_ms, 0.0);
    }
}

}  // namespace
}  // namespace vardelo
