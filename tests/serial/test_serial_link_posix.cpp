// The POSIX backend against pseudo-terminals the test plays itself: the
// library opens the slave, the test is the device on the master side and
// looks at the slave's line settings.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "serial/serial_link.h"
#include "serial/serial_native.h"
#include "serial_test_support.h"

namespace serial = vardelo::serial;
using serial::line_settings;
using serial_test::test_clock;

namespace {

// One pseudo-terminal: the library opens `path`; the test writes and reads
// the device's side on `master` and keeps its own hold on the slave.
class pty_device {
  public:
    pty_device() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios mode{};
        tcgetattr(slave_, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave_, TCSANOW, &mode);
        path_ = ttyname(slave_);
    }
    ~pty_device() {
        close_master();
        if (slave_ >= 0) ::close(slave_);
    }
    pty_device(const pty_device&) = delete;
    pty_device& operator=(const pty_device&) = delete;

    const std::string& path() const { return path_; }
    int slave() const { return slave_; }

    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the library wrote, up to and including the byte `last`.
    std::string received_through(char last, int timeout_ms = serial_test::patience_ms) const {
        const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::string text;
        while (text.empty() || text.back() != last) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - test_clock::now()).count();
            pollfd input{master_, POLLIN, 0};
            if (left <= 0 || poll(&input, 1, static_cast<int>(left)) <= 0) break;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

    termios slave_mode() const {
        termios mode{};
        tcgetattr(slave_, &mode);
        return mode;
    }

    // The device disappears: every opener of the slave is hung up.
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Whether some other open file holds the device's lock.
    bool locked() const {
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return true;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

class SerialLinkPosix : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(device.path().empty()) << "no pseudo-terminal"; }

    serial::open_failure open_device(serial::port& port, line_settings settings = line_settings::working) {
        return port.open(device.path().c_str(), settings);
    }

    pty_device device;
    serial::port link;
};

TEST_F(SerialLinkPosix, TheBackendGivesADescriptorOfTheDeviceKeptFromChildPrograms) {
    serial::open_failure why = serial::open_failure::none;
    const serial::native::device_handle handle =
        serial::native::open_device(device.path().c_str(), line_settings::working, why);
    ASSERT_GT(handle, 2) << serial::open_failure_text(why);
    const int fd = static_cast<int>(handle);
    EXPECT_TRUE(isatty(fd));
    EXPECT_EQ(std::string(ttyname(fd)), device.path());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the device would leak into programs the host starts";
    serial::native::close_device(handle);
}

// A pseudo-terminal keeps no parity: glibc reads the mode back after setting
// it and answers EINVAL once the terminal is already at the probe's speed,
// though everything the terminal can take took. The probe must list it at
// every load, not only the first, and whatever an earlier program left on
// it: Wine's open with parity leaves IGNBRK, INPCK, NOFLSH and VMIN 0.
TEST_F(SerialLinkPosix, AProbedTerminalIsListedAgainAndAgain) {
    termios left_by_wine = device.slave_mode();
    left_by_wine.c_iflag |= IGNBRK | INPCK;
    left_by_wine.c_lflag |= NOFLSH;
    left_by_wine.c_cc[VMIN] = 0;
    cfsetspeed(&left_by_wine, B38400);
    const struct {
        termios mode;
        const char* meaning;
    } cases[] = {
        {device.slave_mode(), "raw, as the device came"},
        {left_by_wine, "as a Wine run that never opened the working link leaves it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        ASSERT_EQ(tcsetattr(device.slave(), TCSANOW, &c.mode), 0);
        for (int probe = 1; probe <= 3; ++probe) {
            serial::port candidate;
            const serial::open_failure why = open_device(candidate, line_settings::probe);
            ASSERT_EQ(why, serial::open_failure::none) << "probe " << probe << ": " << serial::open_failure_text(why);
        }
    }
    ASSERT_EQ(open_device(link, line_settings::working), serial::open_failure::none)
        << "the working link after the probes";
    const termios mode = device.slave_mode();
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B9600));
}

// Why an open failed, as the journal gives it.
TEST(OpenFailure, EachReasonIsNamed) {
    const struct {
        const char* name;
        serial::open_failure expected;
    } cases[] = {
        {"", serial::open_failure::no_name},
        {"/dev/vardelo-no-such-port", serial::open_failure::absent},
        {"/dev/null", serial::open_failure::not_a_serial_port},
    };
    for (const auto& c : cases) {
        serial::port port;
        EXPECT_EQ(port.open(c.name, line_settings::probe), c.expected) << c.name;
        EXPECT_STRNE(serial::open_failure_text(c.expected), "") << c.name;
    }
}

TEST_F(SerialLinkPosix, WorkingSettingsGiveARaw9600Line) {
    ASSERT_EQ(open_device(link, line_settings::working), serial::open_failure::none);
    const termios mode = device.slave_mode();
    EXPECT_EQ(cfgetispeed(&mode), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B9600));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Raw: no line editing, echo, signals, translation or software flow control.
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | INPCK), 0u);
    EXPECT_EQ(mode.c_cc[VMIN], 0);
    EXPECT_EQ(mode.c_cc[VTIME], 0);
}

// What the device shows of each use's settings. A pseudo-terminal keeps the
// speed and the stop bits but always reports 8 bits without parity; the
// framing itself is checked on the mode asked for, below.
TEST_F(SerialLinkPosix, SpeedsAndStopBitsReachTheDevice) {
    const struct {
        line_settings settings;
        speed_t speed;
        const char* meaning;
    } cases[] = {
        {line_settings::probe, B38400, "probe"},
        {line_settings::working, B9600, "working link"},
        {line_settings::upload_115200, B115200, "an Uno's bootloader"},
        {line_settings::upload_57600, B57600, "the old Nano bootloader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // Two stop bits on the device before: the open must put one.
        termios before = device.slave_mode();
        before.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(device.slave(), TCSANOW, &before), 0);
        ASSERT_EQ(open_device(link, c.settings), serial::open_failure::none);
        const termios mode = device.slave_mode();
        EXPECT_EQ(cfgetospeed(&mode), c.speed);
        EXPECT_EQ(cfgetispeed(&mode), c.speed);
        EXPECT_EQ(mode.c_cflag & CSTOPB, 0u);
        link.close();
    }
}

// The loader's way: one opening, then the bootloader's speed, another, and
// the program's; each reaches the device.
TEST_F(SerialLinkPosix, AChangeOfSettingsReachesTheOpenDevice) {
    ASSERT_EQ(open_device(link, line_settings::upload_115200), serial::open_failure::none);
    const struct {
        line_settings settings;
        speed_t speed;
    } steps[] = {{line_settings::upload_57600, B57600}, {line_settings::working, B9600}};
    for (const auto& step : steps) {
        ASSERT_TRUE(link.change_settings(step.settings));
        const termios mode = device.slave_mode();
        EXPECT_EQ(cfgetospeed(&mode), step.speed);
        EXPECT_EQ(cfgetispeed(&mode), step.speed);
        EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    }
}

// A mode as a driver might report it: every bit the open must set or clear
// is the wrong way round.
termios dirty_mode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    mode.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 5;
    cfsetispeed(&mode, B50);
    cfsetospeed(&mode, B50);
    return mode;
}

TEST(TerminalMode, SettingsMapToTermios) {
    const tcflag_t framing = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    const struct {
        line_settings settings;
        speed_t speed;
        tcflag_t cflag;
        const char* meaning;
    } cases[] = {
        {line_settings::working, B9600, CS8, "working link: 9600 8N1"},
        {line_settings::probe, B38400, CS8 | PARENB, "probe: 38400 8E1"},
        {line_settings::upload_115200, B115200, CS8, "an Uno's bootloader: 115200 8N1"},
        {line_settings::upload_57600, B57600, CS8, "the old Nano bootloader: 57600 8N1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const termios mode = serial::native::terminal_mode_for(dirty_mode(), c.settings);
        EXPECT_EQ(cfgetospeed(&mode), c.speed);
        EXPECT_EQ(cfgetispeed(&mode), c.speed);
        EXPECT_EQ(mode.c_cflag & framing, c.cflag);
        EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD | CRTSCTS), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(mode.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u);
        EXPECT_EQ(mode.c_oflag & OPOST, 0u);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(mode.c_cc[VMIN], 0);
        EXPECT_EQ(mode.c_cc[VTIME], 0);
    }
}

// The verdict on what the terminal reports after the change: its speed, and
// nothing else.
TEST(TerminalMode, APortIsJudgedByTheSpeedItReadsBack) {
    const termios asked = serial::native::terminal_mode_for(dirty_mode(), line_settings::probe);
    termios framing_lost = asked;  // as a pseudo-terminal reports it
    framing_lost.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSIZE);
    framing_lost.c_cflag |= CS7 | CSTOPB;
    framing_lost.c_iflag |= IGNBRK | INPCK;
    termios output_speed_kept = asked;
    cfsetospeed(&output_speed_kept, B9600);
    termios input_speed_kept = asked;
    cfsetispeed(&input_speed_kept, B9600);
    const struct {
        termios applied;
        bool took;
        const char* meaning;
    } cases[] = {
        {asked, true, "everything as asked"},
        {framing_lost, true, "the speed, but not the framing"},
        {dirty_mode(), false, "nothing took"},
        {output_speed_kept, false, "the output speed did not take"},
        {input_speed_kept, false, "the input speed did not take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(serial::native::speed_took(c.applied, asked), c.took);
    }
}

TEST_F(SerialLinkPosix, TextGoesOutUnchanged) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    // No translation of line ends, no stripping of the eighth bit. The final
    // "Z" marks the end of what was written.
    const std::string text = "A\r\n\xE9\x80\xFF\x7F Z";
    EXPECT_EQ(link.write(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    EXPECT_EQ(device.received_through('Z'), text);
}

TEST_F(SerialLinkPosix, WriteOfALetterSendsOneByte) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    EXPECT_EQ(link.write("A", 1), 1);
    EXPECT_EQ(link.write("Z", 1), 1);
    EXPECT_EQ(device.received_through('Z'), "AZ");
    EXPECT_EQ(link.write("B", 0), 0);
}

TEST_F(SerialLinkPosix, AFullOutputQueueEndsTheWriteWithWhatWentOut) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    // Nobody reads the master: the terminal takes some of this and then
    // refuses more; the write must neither block nor report bytes it did not send.
    const std::string text(4 << 20, 'x');
    const int written = link.write(text.data(), static_cast<int>(text.size()));
    ASSERT_GT(written, 0);
    ASSERT_LT(written, static_cast<int>(text.size()));

    // Draining the master shows exactly that many bytes before the marker.
    std::string seen;
    const auto deadline = test_clock::now() + std::chrono::milliseconds(serial_test::patience_ms);
    while (static_cast<int>(seen.size()) < written && test_clock::now() < deadline) {
        seen += device.received_through('x', 1000);
    }
    ASSERT_EQ(link.write("Z", 1), 1);
    seen += device.received_through('Z');
    EXPECT_EQ(seen.size(), static_cast<size_t>(written) + 1);
    EXPECT_EQ(seen.back(), 'Z');
}

TEST_F(SerialLinkPosix, ReadTakesWhatTheDeviceSent) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    device.send(std::string("12.5\0\xFF", 6));
    ASSERT_EQ(serial_test::wait_for_waiting(link, 6), 6);
    char buffer[16];
    EXPECT_EQ(link.read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("12.5\0\xFF", 6));
    EXPECT_EQ(link.read(buffer, sizeof buffer), 0);
}

TEST_F(SerialLinkPosix, WaitWakesWhenBytesComeDuringIt) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        device.send("7");
    });
    const auto state = link.wait_for_input(serial_test::patience_ms);
    later.join();
    EXPECT_EQ(state, serial::input_state::ready);
    EXPECT_EQ(serial_test::read_count(link, 1), "7");
}

TEST_F(SerialLinkPosix, AHungUpDeviceIsGoneAtOnceWithoutSpinning) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    device.close_master();
    // A wait that took the hang-up for readable input, or looped on it until
    // the deadline, would not say gone here.
    EXPECT_EQ(link.wait_for_input(serial_test::patience_ms), serial::input_state::gone);
    EXPECT_EQ(link.waiting_input(), 0);
    char byte = 0x5A;
    EXPECT_EQ(link.read(&byte, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(link.write("A", 1), 0);
}

TEST_F(SerialLinkPosix, APortAnotherProcessHoldsDoesNotOpen) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(device.path().c_str(), O_RDWR | O_NOCTTY);
        const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        [[maybe_unused]] ssize_t ignored = ::write(ready[1], &held, 1);
        char go = 0;
        ignored = ::read(release[0], &go, 1);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    EXPECT_EQ(open_device(link), serial::open_failure::busy);
    serial::port candidate;
    EXPECT_EQ(open_device(candidate, line_settings::probe), serial::open_failure::busy);
    EXPECT_FALSE(link.is_open());

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    // Free again once the other program let go.
    EXPECT_EQ(open_device(link), serial::open_failure::none);
}

TEST_F(SerialLinkPosix, APortTheLibraryHoldsDoesNotOpenTwice) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    EXPECT_TRUE(device.locked());
    serial::port candidate;
    EXPECT_EQ(open_device(candidate, line_settings::probe), serial::open_failure::busy);
    // Opening the same device again on the port that holds it fails too, and
    // the port keeps it.
    EXPECT_EQ(open_device(link), serial::open_failure::busy);
    ASSERT_TRUE(link.is_open());
    EXPECT_EQ(link.write("Z", 1), 1);
    EXPECT_EQ(device.received_through('Z'), "Z");

    link.close();
    EXPECT_FALSE(device.locked());
}

// Every way a port lets go of its device leaves the device free.
TEST_F(SerialLinkPosix, APortLetsGoOfItsDeviceWhenClosedDestroyedMovedOverOrOpenedElsewhere) {
    pty_device elsewhere;
    ASSERT_FALSE(elsewhere.path().empty());
    const struct {
        void (*let_go)(serial::port& port, const std::string& elsewhere);
        const char* meaning;
    } cases[] = {
        {[](serial::port& port, const std::string&) { port.close(); }, "closed"},
        {[](serial::port& port, const std::string&) { serial::port taken = std::move(port); },
         "moved into a port destroyed"},
        {[](serial::port& port, const std::string& other) {
             serial::port holder;
             ASSERT_EQ(holder.open(other.c_str(), line_settings::working), serial::open_failure::none);
             port = std::move(holder);
         },
         "another port moved over it"},
        {[](serial::port& port, const std::string& other) {
             ASSERT_EQ(port.open(other.c_str(), line_settings::working), serial::open_failure::none);
         },
         "opened on another device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        {
            serial::port port;
            ASSERT_EQ(open_device(port), serial::open_failure::none);
            ASSERT_TRUE(device.locked());
            c.let_go(port, elsewhere.path());
            EXPECT_FALSE(device.locked()) << "the device is still held";
        }
        EXPECT_FALSE(elsewhere.locked()) << "the port going out of scope kept the other device";
    }
}

#ifdef TIOCGEXCL
TEST_F(SerialLinkPosix, TheExclusiveMarkGoesWithTheClose) {
    ASSERT_EQ(open_device(link), serial::open_failure::none);
    int exclusive = 0;
    ASSERT_EQ(ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    link.close();
    // The terminal outlives the library's descriptor (the test still holds
    // it): without an explicit release it would stay exclusive.
    ASSERT_EQ(ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}
#endif

TEST_F(SerialLinkPosix, ClosedStandardStreamsAreNotTaken) {
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ::close(STDIN_FILENO);
    serial::open_failure why = serial::open_failure::none;
    const serial::native::device_handle handle =
        serial::native::open_device(device.path().c_str(), line_settings::working, why);
    const bool stdin_still_closed = fcntl(STDIN_FILENO, F_GETFD) < 0;
    dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);

    EXPECT_GT(handle, 2);
    EXPECT_TRUE(stdin_still_closed) << "the device became the host's standard input";
    EXPECT_EQ(serial::native::write_bytes(handle, "Z", 1), 1);
    EXPECT_EQ(device.received_through('Z'), "Z");
    if (handle != serial::native::no_device) serial::native::close_device(handle);
}

class NotATerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        directory_ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/serial-file.XXXXXX";
        ASSERT_NE(mkdtemp(directory_.data()), nullptr);
    }
    void TearDown() override {
        for (const char* name : {"/data.bin", "/fifo"}) unlink((directory_ + name).c_str());
        rmdir(directory_.c_str());
    }
    std::string directory_;
};

TEST_F(NotATerminal, IsRefusedAndNeverWritten) {
    const std::string file = directory_ + "/data.bin";
    const std::string content = "precious data\n";
    std::ofstream(file, std::ios::binary) << content;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::string fifo = directory_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& name : {file, std::string("/dev/null"), directory_, fifo}) {
        SCOPED_TRACE(name);
        for (const line_settings settings : {line_settings::working, line_settings::probe}) {
            serial::port port;
            EXPECT_EQ(port.open(name.c_str(), settings), serial::open_failure::not_a_serial_port);
            EXPECT_FALSE(port.is_open());
            EXPECT_EQ(port.write("A", 1), 0);
        }
    }

    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
    struct stat now {};
    ASSERT_EQ(stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_size, before.st_size);
    EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
