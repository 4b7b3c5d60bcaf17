// What a serial port promises on every platform, shown against simulated
// scales: a port value that holds one device, exact bytes out, reads that
// never block, and waits that end at their deadline or when the device is
// gone.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "scale_ports.h"
#include "serial/serial_link.h"
#include "serial/serial_native.h"
#include "serial_test_support.h"

namespace serial = vardelo::serial;
using serial::line_settings;
using serial::open_failure;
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

    static const std::string& scale() { return contract_ports().scale.name; }
    static const std::string& other() { return contract_ports().other.name; }

    // Opens a scale on a port, with nothing left over from earlier tests.
    static open_failure open_clean(serial::port& port, const std::string& name,
                                   line_settings settings = line_settings::working) {
        const open_failure why = port.open(name.c_str(), settings);
        if (why == open_failure::none) serial_test::drain(port);
        return why;
    }

    serial::port link;
};

TEST_F(SerialLinkContract, AnOpenPortTalksToTheScale) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
}

// The backend's own handle, for what only it shows: an open handle of the
// process, and none once closed.
TEST_F(SerialLinkContract, TheBackendHandsOutAHandleAndClosesIt) {
    for (const line_settings settings : {line_settings::working, line_settings::probe}) {
        SCOPED_TRACE(settings == line_settings::probe ? "probe" : "working link");
        open_failure why = open_failure::none;
        const serial::native::device_handle device = serial::native::open_device(scale().c_str(), settings, why);
        ASSERT_NE(device, serial::native::no_device) << serial::open_failure_text(why);
        EXPECT_EQ(why, open_failure::none);
        EXPECT_TRUE(serial_test::platform_handle_is_open(device));
        serial::native::close_device(device);
        EXPECT_FALSE(serial_test::platform_handle_is_open(device));
    }
}

TEST_F(SerialLinkContract, WriteOfOneLetterSendsExactlyThatByte) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    const std::string& log = contract_ports().scale.log_path;
    const size_t before = read_log(log).size();

    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
    // A second command fences the first: whatever the first write put on the
    // line has arrived once the scale has seen the second.
    ASSERT_EQ(link.write("C", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "C:0.50 g\r\n");
    ASSERT_GE(serial_test::wait_for_log(log, "rx 0x43", before), 0);

    const auto received = received_lines(log, before);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].starts_with("rx 0x41 \"A\"")) << received[0];
    EXPECT_TRUE(received[1].starts_with("rx 0x43 \"C\"")) << received[1];
}

TEST_F(SerialLinkContract, TwoPortsOpenAtOnceEachTalkToTheirOwnScale) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    serial::port second;
    ASSERT_EQ(open_clean(second, other()), open_failure::none);

    ASSERT_EQ(second.write("A", 1), 1);
    EXPECT_EQ(read_until(second, "\n"), "A:99.00 g\r\n");
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, OpeningAgainMovesThePortToTheNewDevice) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    ASSERT_EQ(open_clean(link, other()), open_failure::none);
    ASSERT_TRUE(link.is_open());
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:99.00 g\r\n");
}

TEST_F(SerialLinkContract, AFailedOpenLeavesTheEarlierDeviceOfThePort) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    EXPECT_NE(link.open(contract_ports().missing.c_str(), line_settings::working), open_failure::none);
    ASSERT_TRUE(link.is_open());
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, NamesThatOpenNothingFail) {
    const struct {
        const char* name;
        open_failure expected;
    } cases[] = {
        {contract_ports().missing.c_str(), open_failure::absent},
        {"", open_failure::no_name},
        {nullptr, open_failure::no_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(no name)" : c.name);
        for (const line_settings settings : {line_settings::working, line_settings::probe}) {
            serial::port port;
            EXPECT_EQ(port.open(c.name, settings), c.expected);
            EXPECT_FALSE(port.is_open());
        }
        EXPECT_STRNE(serial::open_failure_text(c.expected), "");
    }
}

TEST_F(SerialLinkContract, ProbeSettingsOpenAScale) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    link.close();
    EXPECT_EQ(link.open(scale().c_str(), line_settings::probe), open_failure::none);
    EXPECT_TRUE(link.is_open());
}

TEST_F(SerialLinkContract, APortNotOpenDoesNothingAndAnswersZero) {
    serial::port closed;
    ASSERT_EQ(open_clean(closed, other()), open_failure::none);
    closed.close();
    serial::port moved_from;
    ASSERT_EQ(open_clean(moved_from, other()), open_failure::none);
    serial::port moved_to = std::move(moved_from);
    serial::port failed;
    ASSERT_NE(failed.open(contract_ports().missing.c_str(), line_settings::working), open_failure::none);
    serial::port never_opened;

    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    const struct {
        serial::port* port;
        const char* meaning;
    } cases[] = {
        {&closed, "closed"},
        {&moved_from, "moved from"},
        {&failed, "its open failed"},
        {&never_opened, "never opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        char buffer[8];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_FALSE(c.port->is_open());
        EXPECT_EQ(c.port->write("A", 1), 0);
        EXPECT_EQ(c.port->read(buffer, sizeof buffer), 0);
        for (const char byte : buffer) EXPECT_EQ(byte, 0x5A) << "the buffer was written";
        EXPECT_EQ(c.port->waiting_input(), 0);
        EXPECT_EQ(c.port->wait_for_input(0), serial::input_state::gone);
        c.port->discard_input();
        c.port->close();
    }
    // None of that touched the ports that are open.
    ASSERT_TRUE(link.is_open());
    ASSERT_EQ(link.write("B", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "B:250.00 g\r\n");
    ASSERT_TRUE(moved_to.is_open());
    ASSERT_EQ(moved_to.write("A", 1), 1);
    EXPECT_EQ(read_until(moved_to, "\n"), "A:99.00 g\r\n");
}

TEST_F(SerialLinkContract, AMovedPortCarriesItsDevice) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    serial::port held_elsewhere;
    ASSERT_EQ(open_clean(held_elsewhere, other()), open_failure::none);
    // Assigned over: the scale goes to the other port, whose device is closed.
    held_elsewhere = std::move(link);
    EXPECT_FALSE(link.is_open());
    ASSERT_TRUE(held_elsewhere.is_open());
    ASSERT_EQ(held_elsewhere.write("A", 1), 1);
    EXPECT_EQ(read_until(held_elsewhere, "\n"), "A:12.35 g\r\n");
    // The other scale's device was let go: it opens again (on Linux a device
    // still held would not; Wine does not refuse a second holder).
    EXPECT_EQ(open_clean(link, other()), open_failure::none);
}

TEST_F(SerialLinkContract, WaitingInputCountsTheReplyAndReadsTakeItAway) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    const std::string reply = "B:250.00 g\r\n";
    ASSERT_EQ(link.write("B", 1), 1);
    ASSERT_EQ(serial_test::wait_for_waiting(link, static_cast<int>(reply.size())), static_cast<int>(reply.size()));

    char byte = 0;
    ASSERT_EQ(link.read(&byte, 1), 1);
    EXPECT_EQ(byte, 'B');
    EXPECT_EQ(link.waiting_input(), static_cast<int>(reply.size()) - 1);

    // A read asking for more than is there takes what is there, at once.
    char rest[64] = {};
    int got = 0;
    while (link.waiting_input() > 0) {
        const int n = link.read(rest + got, static_cast<int>(sizeof rest) - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(rest, static_cast<size_t>(got)), reply.substr(1));
    EXPECT_EQ(link.waiting_input(), 0);
    // Nothing left: the read returns at once with nothing (it would hang here otherwise).
    std::memset(rest, 0x5A, sizeof rest);
    EXPECT_EQ(link.read(rest, sizeof rest), 0);
    EXPECT_EQ(rest[0], 0x5A);
}

TEST_F(SerialLinkContract, DiscardThrowsAwayWhatWaits) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    const std::string reply = "A:12.35 g\r\n";
    ASSERT_EQ(link.write("A", 1), 1);
    ASSERT_EQ(serial_test::wait_for_waiting(link, static_cast<int>(reply.size())), static_cast<int>(reply.size()));
    link.discard_input();
    EXPECT_EQ(link.waiting_input(), 0);
    // The next reply comes alone, nothing of the first glued before it.
    ASSERT_EQ(link.write("C", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "C:0.50 g\r\n");
}

TEST_F(SerialLinkContract, WaitIsReadyAtOnceWhenBytesWait) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    ASSERT_EQ(link.write("C", 1), 1);
    ASSERT_GT(serial_test::wait_for_waiting(link, 1), 0);
    EXPECT_EQ(link.wait_for_input(0), serial::input_state::ready);
    EXPECT_EQ(link.wait_for_input(5000), serial::input_state::ready);
    EXPECT_EQ(read_until(link, "\n"), "C:0.50 g\r\n");
}

TEST_F(SerialLinkContract, WaitIsReadyWhenTheReplyComesDuringIt) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(link.wait_for_input(serial_test::patience_ms), serial::input_state::ready);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
}

TEST_F(SerialLinkContract, WaitTimesOutAtItsDeadlineWhenNothingComes) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    for (const int timeout_ms : {0, 1, 150}) {
        SCOPED_TRACE(timeout_ms);
        const auto start = test_clock::now();
        EXPECT_EQ(link.wait_for_input(timeout_ms), serial::input_state::timed_out);
        EXPECT_GE(test_clock::now() - start, std::chrono::milliseconds(timeout_ms)) << "returned before its deadline";
    }
}

TEST_F(SerialLinkContract, ReadWithinTakesTheReplyOnceItIsWhole) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    const std::string reply = "A:12.35 g\r\n";
    ASSERT_EQ(link.write("A", 1), 1);
    char bytes[64] = {};
    EXPECT_EQ(link.read_within(bytes, static_cast<int>(reply.size()), serial_test::patience_ms),
              static_cast<int>(reply.size()));
    EXPECT_EQ(std::string(bytes, reply.size()), reply);
    EXPECT_EQ(link.waiting_input(), 0);
}

TEST_F(SerialLinkContract, ReadWithinEndsAtItsDeadlineWithWhatCame) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    char bytes[64] = {};
    // Nothing comes: nothing at the deadline, never before it.
    for (const int timeout_ms : {0, 150}) {
        SCOPED_TRACE(timeout_ms);
        const auto start = test_clock::now();
        EXPECT_EQ(link.read_within(bytes, 4, timeout_ms), 0);
        EXPECT_GE(test_clock::now() - start, std::chrono::milliseconds(timeout_ms)) << "returned before its deadline";
    }
    // More asked than the reply holds: the reply, at the deadline.
    const std::string reply = "C:0.50 g\r\n";
    ASSERT_EQ(link.write("C", 1), 1);
    const auto start = test_clock::now();
    const int got = link.read_within(bytes, sizeof bytes, 1000);
    EXPECT_GE(test_clock::now() - start, std::chrono::milliseconds(1000)) << "returned before its deadline";
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)), reply);
    // A port that is not open reads nothing.
    serial::port closed;
    EXPECT_EQ(closed.read_within(bytes, 4, 0), 0);
}

TEST_F(SerialLinkContract, AnOpenPortChangesSpeedAndGoesOnTalking) {
    ASSERT_EQ(open_clean(link, scale(), line_settings::upload_115200), open_failure::none);
    for (const line_settings settings :
         {line_settings::upload_57600, line_settings::working, line_settings::upload_115200}) {
        EXPECT_TRUE(link.change_settings(settings));
        ASSERT_EQ(link.write("B", 1), 1);
        EXPECT_EQ(read_until(link, "\n"), "B:250.00 g\r\n");
    }
    serial::port closed;
    EXPECT_FALSE(closed.change_settings(line_settings::working));
}

// A pseudo-terminal has no DTR or RTS, nor a Wine COM port mapped to one:
// the call says so and the port carries on.
TEST_F(SerialLinkContract, ModemLinesAreRefusedWhereThereAreNone) {
    ASSERT_EQ(open_clean(link, scale()), open_failure::none);
    EXPECT_FALSE(link.set_modem_lines(false, false));
    EXPECT_FALSE(link.set_modem_lines(true, true));
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");
    serial::port closed;
    EXPECT_FALSE(closed.set_modem_lines(true, true));
}

TEST_F(SerialLinkContract, AVanishedDeviceIsReportedGone) {
    const serial_test::scale_port& vanishing = contract_ports().vanishing;
    ASSERT_FALSE(vanishing.name.empty());
    ASSERT_EQ(link.open(vanishing.name.c_str(), line_settings::working), open_failure::none);
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:12.35 g\r\n");

    // The simulator leaves once its answer has been read. A wait that only
    // ended at its deadline would say timed_out here.
    EXPECT_EQ(link.wait_for_input(serial_test::patience_ms), serial::input_state::gone);
    EXPECT_GE(serial_test::wait_for_log(vanishing.log_path, "vanish"), 0);
    EXPECT_EQ(link.wait_for_input(0), serial::input_state::gone);
    EXPECT_EQ(link.waiting_input(), 0);
    char byte = 0x5A;
    EXPECT_EQ(link.read(&byte, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(link.write("A", 1), 0);
    // The port stays open until it is closed.
    EXPECT_TRUE(link.is_open());
    link.close();
    EXPECT_FALSE(link.is_open());
}

}  // namespace
