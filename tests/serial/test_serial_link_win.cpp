// The Windows backend under Wine: the device path built from the port name,
// the state and timeouts the open leaves on the port, and what is not a port.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "scale_ports.h"
#include "serial/serial_link.h"
#include "serial/serial_native.h"
#include "serial_test_support.h"

namespace serial = vardelo::serial;
using serial::line_settings;
using serial::open_failure;
using serial_test::read_until;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class SerialLinkWindows : public ::testing::Test {
  protected:
    serial::port link;
};

// Only a device named by exactly the first 59 characters exists: a name cut
// shorter, or not cut, would open nothing.
TEST_F(SerialLinkWindows, PortNamesAreCutTo59Characters) {
    const std::string mapped = environment("VARDELO_TEST_LONG_PORT");
    ASSERT_EQ(mapped.size(), 59u) << "no 59-character port for this run";

    const struct {
        std::string name;
        bool opens;
        const char* meaning;
    } cases[] = {
        {mapped, true, "exactly the 59 characters"},
        {mapped + "9", true, "60 characters: the last one is cut"},
        {mapped + std::string(41, 'x'), true, "100 characters"},
        {mapped.substr(0, 58), false, "58 characters name another device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const open_failure why = link.open(c.name.c_str(), line_settings::working);
        if (!c.opens) {
            EXPECT_NE(why, open_failure::none);
            continue;
        }
        ASSERT_EQ(why, open_failure::none);
        serial_test::drain(link);
        ASSERT_EQ(link.write("B", 1), 1);
        EXPECT_EQ(read_until(link, "\n"), "B:250.00 g\r\n");
        link.close();
    }
}

TEST_F(SerialLinkWindows, PortNamesIgnoreCase) {
    const std::string name = serial_test::contract_ports().scale.name;
    ASSERT_FALSE(name.empty());
    std::string mixed = name;
    for (char& c : mixed) c = static_cast<char>(c == 'C' ? 'c' : c == 'O' ? 'o' : c);
    ASSERT_EQ(link.open(mixed.c_str(), line_settings::working), open_failure::none);
    serial_test::drain(link);
    ASSERT_EQ(link.write("C", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "C:0.50 g\r\n");
}

// What the driver keeps of the settings. Wine carries a COM port on a Unix
// terminal: a pseudo-terminal reports 8 bits without parity whatever it was
// given, and has no modem lines, so Wine reports RTS and DTR as enabled. The
// speed, the stop bits, CTS flow control and the timeouts can be read back;
// the rest is shown on the state the open hands to the driver, below.
TEST_F(SerialLinkWindows, TheOpenLeavesItsStateAndTimeoutsOnThePort) {
    const std::string name = serial_test::contract_ports().scale.name;
    ASSERT_FALSE(name.empty());
    const struct {
        line_settings settings;
        DWORD baud;
        const char* meaning;
    } cases[] = {
        {line_settings::working, 9600, "working link"},
        {line_settings::probe, 38400, "probe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        open_failure why = open_failure::none;
        const serial::native::device_handle handle = serial::native::open_device(name.c_str(), c.settings, why);
        ASSERT_NE(handle, serial::native::no_device) << serial::open_failure_text(why);
        HANDLE port = reinterpret_cast<HANDLE>(handle);
        EXPECT_EQ(GetFileType(port), static_cast<DWORD>(FILE_TYPE_CHAR));

        DCB state{};
        state.DCBlength = sizeof state;
        ASSERT_TRUE(GetCommState(port, &state));
        EXPECT_EQ(state.BaudRate, c.baud);
        EXPECT_EQ(state.StopBits, ONESTOPBIT);
        EXPECT_FALSE(state.fOutxCtsFlow);

        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 100u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 10u);
        serial::native::close_device(handle);
        EXPECT_FALSE(serial_test::platform_handle_is_open(handle));
    }
}

// Whatever an earlier program left on a port, the probe's open judges it by
// the speed read back. Wine's open with parity leaves a pseudo-terminal with
// IGNBRK, INPCK, NOFLSH and VMIN 0; from then on its parity step changes
// nothing (the terminal keeps no parity) and SetCommState fails, so a port
// left so was not listed at the next load, in the same host or the next.
TEST_F(SerialLinkWindows, APortIsListedWhateverAnEarlierOpenLeftOnIt) {
    const std::string left = environment("VARDELO_TEST_LEFT_PORT");
    const std::string scale = serial_test::contract_ports().scale.name;
    ASSERT_FALSE(left.empty()) << "no port left as an earlier probe leaves it";
    ASSERT_FALSE(scale.empty());
    const struct {
        std::string name;
        const char* meaning;
    } cases[] = {
        {left, "left by an earlier run as Wine leaves it (stty 38400 ignbrk inpck noflsh min 0)"},
        {scale, "probed again and again by this host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        for (int probe = 1; probe <= 3; ++probe) {
            serial::port candidate;
            const open_failure why = candidate.open(c.name.c_str(), line_settings::probe);
            EXPECT_EQ(why, open_failure::none) << "probe " << probe << ": " << serial::open_failure_text(why);
            if (why != open_failure::none) break;
        }
    }

    // The listed port is the scale itself, and the working link talks to it.
    ASSERT_EQ(link.open(left.c_str(), line_settings::working), open_failure::none);
    serial_test::drain(link);
    ASSERT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(read_until(link, "\n"), "A:45.60 g\r\n");
}

// A state as a driver might report it, every field the open sets the wrong
// way round, and the fields it must keep marked.
DCB reported_state() {
    DCB state{};
    state.DCBlength = sizeof state;
    state.BaudRate = 110;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = TRUE;
    state.fOutxDsrFlow = TRUE;
    state.fDtrControl = DTR_CONTROL_HANDSHAKE;
    state.fRtsControl = RTS_CONTROL_TOGGLE;
    state.fOutX = TRUE;
    state.fInX = TRUE;
    state.XonLim = 123;
    state.XoffLim = 45;
    state.ByteSize = 5;
    state.Parity = SPACEPARITY;
    state.StopBits = ONE5STOPBITS;
    state.XonChar = 0x11;
    state.XoffChar = 0x13;
    state.EvtChar = '#';
    return state;
}

TEST(CommState, SettingsFillTheirFieldsAndKeepTheRest) {
    const struct {
        line_settings settings;
        DWORD baud;
        BYTE parity_code;
        const char* meaning;
    } cases[] = {
        {line_settings::working, CBR_9600, NOPARITY, "working link: 9600 8N1"},
        {line_settings::probe, CBR_38400, EVENPARITY, "probe: 38400 8E1"},
        {line_settings::upload_115200, CBR_115200, NOPARITY, "an Uno's bootloader: 115200 8N1"},
        {line_settings::upload_57600, CBR_57600, NOPARITY, "the old Nano bootloader: 57600 8N1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        DCB state = reported_state();
        serial::native::comm_state_for(state, c.settings);
        EXPECT_EQ(state.BaudRate, c.baud);
        EXPECT_EQ(state.Parity, c.parity_code);
        EXPECT_EQ(state.ByteSize, 8);
        EXPECT_EQ(state.StopBits, ONESTOPBIT);
        EXPECT_TRUE(state.fParity);
        EXPECT_FALSE(state.fOutxCtsFlow);
        EXPECT_EQ(state.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
        // As the driver reported them.
        const DCB before = reported_state();
        EXPECT_EQ(state.fDtrControl, before.fDtrControl);
        EXPECT_EQ(state.fOutxDsrFlow, before.fOutxDsrFlow);
        EXPECT_EQ(state.fOutX, before.fOutX);
        EXPECT_EQ(state.fInX, before.fInX);
        EXPECT_EQ(state.fBinary, before.fBinary);
        EXPECT_EQ(state.XonLim, before.XonLim);
        EXPECT_EQ(state.XoffLim, before.XoffLim);
        EXPECT_EQ(state.XonChar, before.XonChar);
        EXPECT_EQ(state.XoffChar, before.XoffChar);
        EXPECT_EQ(state.EvtChar, before.EvtChar);
        EXPECT_EQ(state.DCBlength, before.DCBlength);
    }
}

// The verdict on what the driver reports after SetCommState: the speed and
// nothing else. Wine sets 38400 for a speed it has no constant for, and
// leaves the parity of a pseudo-terminal as it was.
TEST(CommState, APortIsJudgedByTheSpeedItReadsBack) {
    DCB asked = reported_state();
    serial::native::comm_state_for(asked, line_settings::working);
    DCB framing_kept = reported_state();
    framing_kept.BaudRate = asked.BaudRate;
    DCB speed_replaced = asked;
    speed_replaced.BaudRate = CBR_38400;
    const struct {
        DCB applied;
        bool took;
        const char* meaning;
    } cases[] = {
        {asked, true, "everything as asked"},
        {framing_kept, true, "the speed, the rest as it was"},
        {reported_state(), false, "nothing took"},
        {speed_replaced, false, "another speed in its place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(serial::native::speed_took(c.applied, asked), c.took);
    }
}

TEST_F(SerialLinkWindows, AFileBehindAPortNameIsRefusedAndLeftAsItWas) {
    const std::string port = environment("VARDELO_TEST_FILE_PORT");
    const std::string path = environment("VARDELO_TEST_FILE_PATH");
    ASSERT_FALSE(port.empty());
    ASSERT_FALSE(path.empty());

    for (const line_settings settings : {line_settings::working, line_settings::probe}) {
        EXPECT_EQ(link.open(port.c_str(), settings), open_failure::not_a_serial_port);
        EXPECT_FALSE(link.is_open());
        EXPECT_EQ(link.write("A", 1), 0);
    }

    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a serial port\n");
}

}  // namespace
