// What the serial link promises on every platform, shown against simulated
// scales: the port table by number, exact bytes out, reads that never block,
// and waits that end at their deadline or when the device is gone.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "scale_ports.h"
#include "serial/serial_link.h"
#include "serial_test_support.h"

namespace serial = vardelo::serial;
using serial_test::contract_ports;
using serial_test::read_log;
using serial_test::read_until;
using serial_test::received_lines;
using serial_test::test_clock;

namespace {

class SerialLinkContract : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(contract_ports().scale.name.empty()) << "no simulated scale for this run";
        ASSERT_FALSE(contract_ports().other.name.empty()) << "no second simulated scale for this run";
    }
    void TearDown() override { serial::close_all_ports(); }

    static const std::string& scale() { return contract_ports().scale.name; }
    static const std::string& other() { return contract_ports().other.name; }

    // Opens a scale under a number, with nothing left over from earlier tests.
    static intptr_t open_clean(int number, const std::string& name) {
        const intptr_t result = serial::open_port(number, name.c_str(), serial::working_settings);
        if (result != 0) serial_test::drain(number == serial::any_free_number ? static_cast<int>(result) : number);
        return result;
    }
};

TEST_F(SerialLinkContract, FixedNumberReturnsTheDeviceHandleAndTalksToTheScale) {
    const intptr_t handle = open_clean(serial::working_link_number, scale());
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(serial_test::platform_handle_is_open(handle));
    EXPECT_TRUE(serial::is_open(serial::working_link_number));

    EXPECT_EQ(serial::write_text(serial::working_link_number, "A"), 1);
    EXPECT_EQ(read_until(serial::working_link_number, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, WriteOfOneLetterSendsExactlyThatByte) {
    ASSERT_NE(open_clean(0, scale()), 0);
    const std::string& log = contract_ports().scale.log_path;
    const size_t before = read_log(log).size();

    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(read_until(0, "\n"), "A:12.35 g\r\n");
    // A second command fences the first: whatever the first write put on the
    // line has arrived once the scale has seen the second.
    ASSERT_EQ(serial::write_text(0, "C"), 1);
    EXPECT_EQ(read_until(0, "\n"), "C:0.50 g\r\n");
    ASSERT_GE(serial_test::wait_for_log(log, "rx 0x43", before), 0);

    const auto received = received_lines(log, before);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].starts_with("rx 0x41 \"A\"")) << received[0];
    EXPECT_TRUE(received[1].starts_with("rx 0x43 \"C\"")) << received[1];
}

TEST_F(SerialLinkContract, AnyFreeNumberHandsOutFreshIdentifiers) {
    const intptr_t first = open_clean(serial::any_free_number, scale());
    ASSERT_GT(first, 0);
    serial::close_port(static_cast<int>(first));

    const intptr_t second = open_clean(serial::any_free_number, other());
    ASSERT_GT(second, 0);
    const intptr_t third = open_clean(serial::any_free_number, scale());
    ASSERT_GT(third, 0);
    EXPECT_NE(second, first) << "a closed identifier was handed out again";
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    // Each identifier names its own port.
    ASSERT_EQ(serial::write_text(static_cast<int>(second), "A"), 1);
    EXPECT_EQ(read_until(static_cast<int>(second), "\n"), "A:99.00 g\r\n");
    ASSERT_EQ(serial::write_text(static_cast<int>(third), "A"), 1);
    EXPECT_EQ(read_until(static_cast<int>(third), "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, AnyFreeNumberNeverTakesANumberInUse) {
    const intptr_t probe = open_clean(serial::any_free_number, scale());
    ASSERT_GT(probe, 0);
    serial::close_port(static_cast<int>(probe));
    // The next identifier would be probe + 1: hold that number first.
    const int taken = static_cast<int>(probe) + 1;
    ASSERT_NE(open_clean(taken, other()), 0);

    const intptr_t fresh = open_clean(serial::any_free_number, scale());
    ASSERT_GT(fresh, 0);
    EXPECT_NE(fresh, taken);
    ASSERT_TRUE(serial::is_open(taken));
    ASSERT_EQ(serial::write_text(taken, "A"), 1);
    EXPECT_EQ(read_until(taken, "\n"), "A:99.00 g\r\n");
}

TEST_F(SerialLinkContract, OpeningANumberAgainMovesItToTheNewPortAndClosesTheEarlier) {
    const intptr_t earlier = open_clean(0, scale());
    ASSERT_NE(earlier, 0);
    const intptr_t later = open_clean(0, other());
    ASSERT_NE(later, 0);
    EXPECT_NE(later, earlier);
    EXPECT_FALSE(serial_test::platform_handle_is_open(earlier)) << "the earlier port of number 0 is still open";
    EXPECT_TRUE(serial_test::platform_handle_is_open(later));

    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(read_until(0, "\n"), "A:99.00 g\r\n");
}

TEST_F(SerialLinkContract, AFailedOpenLeavesTheEarlierPortOfTheNumber) {
    ASSERT_NE(open_clean(0, scale()), 0);
    EXPECT_EQ(serial::open_port(0, contract_ports().missing.c_str(), serial::working_settings), 0);
    ASSERT_TRUE(serial::is_open(0));
    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(read_until(0, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, NamesThatOpenNothingFail) {
    const char* const names[] = {contract_ports().missing.c_str(), "", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name == nullptr ? "(no name)" : name);
        EXPECT_EQ(serial::open_port(0, name, serial::working_settings), 0);
        EXPECT_FALSE(serial::is_open(0));
        EXPECT_EQ(serial::open_port(serial::any_free_number, name, serial::probe_settings), 0);
    }
}

TEST_F(SerialLinkContract, ProbeSettingsOpenAScale) {
    const intptr_t identifier = open_clean(serial::any_free_number, scale());
    ASSERT_GT(identifier, 0);
    serial::close_port(static_cast<int>(identifier));
    const intptr_t probed = serial::open_port(serial::any_free_number, scale().c_str(), serial::probe_settings);
    EXPECT_GT(probed, 0);
}

TEST_F(SerialLinkContract, NumbersNotOpenDoNothingAndAnswerZero) {
    ASSERT_NE(open_clean(0, scale()), 0);
    const intptr_t closed = open_clean(serial::any_free_number, other());
    ASSERT_GT(closed, 0);
    serial::close_port(static_cast<int>(closed));

    const struct {
        int number;
        const char* meaning;
    } cases[] = {
        {static_cast<int>(closed), "closed"},
        {4242, "never opened"},
        {serial::any_free_number, "the any-free-number mark itself"},
        {INT_MIN, "lowest number"},
        {INT_MAX, "highest number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        char buffer[8];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_FALSE(serial::is_open(c.number));
        EXPECT_EQ(serial::write_text(c.number, "A"), 0);
        EXPECT_EQ(serial::read(c.number, buffer, sizeof buffer), 0);
        for (const char byte : buffer) EXPECT_EQ(byte, 0x5A) << "the buffer was written";
        EXPECT_EQ(serial::waiting_input(c.number), 0);
        EXPECT_EQ(serial::wait_for_input(c.number, 0), serial::input_state::gone);
        serial::close_port(c.number);
    }
    // None of that touched the port that is open.
    ASSERT_TRUE(serial::is_open(0));
    ASSERT_EQ(serial::write_text(0, "B"), 1);
    EXPECT_EQ(read_until(0, "\n"), "B:250.00 g\r\n");
}

TEST_F(SerialLinkContract, CloseAllReleasesEveryPort) {
    ASSERT_NE(open_clean(0, scale()), 0);
    const intptr_t identifier = open_clean(serial::any_free_number, other());
    ASSERT_GT(identifier, 0);

    serial::close_all_ports();
    EXPECT_FALSE(serial::is_open(0));
    EXPECT_FALSE(serial::is_open(static_cast<int>(identifier)));
    EXPECT_EQ(serial::write_text(0, "A"), 0);
    // Both devices are free again.
    EXPECT_NE(serial::open_port(0, scale().c_str(), serial::working_settings), 0);
    EXPECT_GT(serial::open_port(serial::any_free_number, other().c_str(), serial::working_settings), 0);
}

TEST_F(SerialLinkContract, WaitingInputCountsTheReplyAndReadsTakeItAway) {
    ASSERT_NE(open_clean(0, scale()), 0);
    const std::string reply = "B:250.00 g\r\n";
    ASSERT_EQ(serial::write_text(0, "B"), 1);
    ASSERT_EQ(serial_test::wait_for_waiting(0, static_cast<int>(reply.size())), static_cast<int>(reply.size()));

    char byte = 0;
    ASSERT_EQ(serial::read(0, &byte, 1), 1);
    EXPECT_EQ(byte, 'B');
    EXPECT_EQ(serial::waiting_input(0), static_cast<int>(reply.size()) - 1);

    // A read asking for more than is there takes what is there, at once.
    char rest[64] = {};
    int got = 0;
    while (serial::waiting_input(0) > 0) {
        const int n = serial::read(0, rest + got, static_cast<int>(sizeof rest) - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(rest, static_cast<size_t>(got)), reply.substr(1));
    EXPECT_EQ(serial::waiting_input(0), 0);
    // Nothing left: the read returns at once with nothing (it would hang here otherwise).
    std::memset(rest, 0x5A, sizeof rest);
    EXPECT_EQ(serial::read(0, rest, sizeof rest), 0);
    EXPECT_EQ(rest[0], 0x5A);
}

TEST_F(SerialLinkContract, WaitIsReadyAtOnceWhenBytesWait) {
    ASSERT_NE(open_clean(0, scale()), 0);
    ASSERT_EQ(serial::write_text(0, "C"), 1);
    ASSERT_GT(serial_test::wait_for_waiting(0, 1), 0);
    EXPECT_EQ(serial::wait_for_input(0, 0), serial::input_state::ready);
    EXPECT_EQ(serial::wait_for_input(0, 5000), serial::input_state::ready);
    EXPECT_EQ(read_until(0, "\n"), "C:0.50 g\r\n");
}

TEST_F(SerialLinkContract, WaitIsReadyWhenTheReplyComesDuringIt) {
    ASSERT_NE(open_clean(0, scale()), 0);
    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(serial::wait_for_input(0, serial_test::patience_ms), serial::input_state::ready);
    EXPECT_EQ(read_until(0, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, WaitTimesOutAtItsDeadlineWhenNothingComes) {
    ASSERT_NE(open_clean(0, scale()), 0);
    for (const int timeout_ms : {0, 1, 150}) {
        SCOPED_TRACE(timeout_ms);
        const auto start = test_clock::now();
        EXPECT_EQ(serial::wait_for_input(0, timeout_ms), serial::input_state::timed_out);
        EXPECT_GE(test_clock::now() - start, std::chrono::milliseconds(timeout_ms)) << "returned before its deadline";
    }
}

TEST_F(SerialLinkContract, AVanishedDeviceIsReportedGone) {
    const serial_test::scale_port& vanishing = contract_ports().vanishing;
    ASSERT_FALSE(vanishing.name.empty());
    ASSERT_NE(serial::open_port(0, vanishing.name.c_str(), serial::working_settings), 0);
    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(read_until(0, "\n"), "A:12.35 g\r\n");

    // The simulator leaves once its answer has been read. A wait that only
    // ended at its deadline would say timed_out here.
    EXPECT_EQ(serial::wait_for_input(0, serial_test::patience_ms), serial::input_state::gone);
    EXPECT_GE(serial_test::wait_for_log(vanishing.log_path, "vanish"), 0);
    EXPECT_EQ(serial::wait_for_input(0, 0), serial::input_state::gone);
    EXPECT_EQ(serial::waiting_input(0), 0);
    char byte = 0x5A;
    EXPECT_EQ(serial::read(0, &byte, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(serial::write_text(0, "A"), 0);
    // The number stays taken until it is closed.
    EXPECT_TRUE(serial::is_open(0));
    serial::close_port(0);
    EXPECT_FALSE(serial::is_open(0));
}

}  // namespace
