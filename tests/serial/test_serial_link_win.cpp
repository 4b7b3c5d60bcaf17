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
using serial::parity;
using serial::stop_bits;
using serial_test::read_until;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class SerialLinkWindows : public ::testing::Test {
protected:
    void TearDown() override { serial::close_all_ports(); }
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
        const intptr_t handle = serial::open_port(0, c.name.c_str(), serial::working_settings);
        if (!c.opens) {
            EXPECT_EQ(handle, 0);
            continue;
        }
        ASSERT_NE(handle, 0);
        serial_test::drain(0);
        ASSERT_EQ(serial::write_text(0, "B"), 1);
        EXPECT_EQ(read_until(0, "\n"), "B:250.00 g\r\n");
        serial::close_port(0);
    }
}

TEST_F(SerialLinkWindows, PortNamesIgnoreCase) {
    const std::string name = serial_test::contract_ports().scale.name;
    ASSERT_FALSE(name.empty());
    std::string mixed = name;
    for (char& c : mixed) c = static_cast<char>(c == 'C' ? 'c' : c == 'O' ? 'o' : c);
    ASSERT_NE(serial::open_port(0, mixed.c_str(), serial::working_settings), 0);
    serial_test::drain(0);
    ASSERT_EQ(serial::write_text(0, "C"), 1);
    EXPECT_EQ(read_until(0, "\n"), "C:0.50 g\r\n");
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
        serial::line_settings settings;
        const char* meaning;
    } cases[] = {
        {serial::working_settings, "working link"},
        {serial::probe_settings, "probe"},
        {{.baud = 19200, .parity = parity::none, .data_bits = 8, .stop_bits = stop_bits::two},
         "two stop bits, no queue sizes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const intptr_t handle = serial::open_port(0, name.c_str(), c.settings);
        ASSERT_NE(handle, 0);
        HANDLE port = reinterpret_cast<HANDLE>(handle);
        EXPECT_EQ(GetFileType(port), static_cast<DWORD>(FILE_TYPE_CHAR));

        DCB state{};
        state.DCBlength = sizeof state;
        ASSERT_TRUE(GetCommState(port, &state));
        EXPECT_EQ(state.BaudRate, static_cast<DWORD>(c.settings.baud));
        EXPECT_EQ(state.StopBits, c.settings.stop_bits == stop_bits::one ? ONESTOPBIT : TWOSTOPBITS);
        EXPECT_FALSE(state.fOutxCtsFlow);

        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 100u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 10u);
        serial::close_port(0);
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
            const intptr_t number = serial::open_port(serial::any_free_number, c.name.c_str(), serial::probe_settings);
            EXPECT_GT(number, 0) << "probe " << probe << ": " << serial::open_failure_text(serial::last_open_failure());
            if (number <= 0) break;
            serial::close_port(static_cast<int>(number));
        }
    }

    // The speed is still checked: one the driver does not take (Wine sets
    // 38400 for a speed it has no constant for) is refused.
    serial::line_settings odd_speed = serial::probe_settings;
    odd_speed.baud = 12345;
    EXPECT_EQ(serial::open_port(serial::any_free_number, left.c_str(), odd_speed), 0);
    EXPECT_EQ(serial::last_open_failure(), serial::open_failure::settings_refused);

    // The listed port is the scale itself, and the working link talks to it.
    ASSERT_NE(serial::open_port(0, left.c_str(), serial::working_settings), 0);
    serial_test::drain(0);
    ASSERT_EQ(serial::write_text(0, "A"), 1);
    EXPECT_EQ(read_until(0, "\n"), "A:45.60 g\r\n");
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
        vardelo::serial::line_settings settings;
        BYTE parity_code;
        BYTE stop_bits;
        const char* meaning;
    } cases[] = {
        {serial::working_settings, NOPARITY, ONESTOPBIT, "working link: 9600 8N1"},
        {serial::probe_settings, EVENPARITY, ONESTOPBIT, "probe: 38400 8E1"},
        {{.baud = 19200, .parity = parity::odd, .data_bits = 7, .stop_bits = stop_bits::two},
         ODDPARITY, TWOSTOPBITS, "odd parity, 7 bits, two stop bits"},
        {{.baud = 1200, .parity = parity::mark, .data_bits = 8, .stop_bits = stop_bits::one_and_a_half,
          .input_queue = 64, .output_queue = 64},
         MARKPARITY, ONE5STOPBITS, "mark parity, one and a half stop bits"},
        {{.baud = 300, .parity = parity::space, .data_bits = 6, .stop_bits = stop_bits::one_and_a_half,
          .input_queue = 64, .output_queue = 64},
         SPACEPARITY, ONE5STOPBITS, "space parity, 6 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        DCB state = reported_state();
        serial::native::comm_state_for(state, c.settings);
        EXPECT_EQ(state.BaudRate, static_cast<DWORD>(c.settings.baud));
        EXPECT_EQ(state.Parity, c.parity_code);
        EXPECT_EQ(state.ByteSize, c.settings.data_bits);
        EXPECT_EQ(state.StopBits, c.stop_bits);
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

TEST_F(SerialLinkWindows, AFileBehindAPortNameIsRefusedAndLeftAsItWas) {
    const std::string port = environment("VARDELO_TEST_FILE_PORT");
    const std::string path = environment("VARDELO_TEST_FILE_PATH");
    ASSERT_FALSE(port.empty());
    ASSERT_FALSE(path.empty());

    EXPECT_EQ(serial::open_port(0, port.c_str(), serial::working_settings), 0);
    EXPECT_EQ(serial::open_port(serial::any_free_number, port.c_str(), serial::probe_settings), 0);
    EXPECT_FALSE(serial::is_open(0));
    EXPECT_EQ(serial::write_text(0, "A"), 0);

    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a serial port\n");
}

}  // namespace
