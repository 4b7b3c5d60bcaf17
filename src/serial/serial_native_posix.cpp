// Serial devices on POSIX systems: terminal devices driven through termios.
// Written for Linux; other systems lose only what their headers lack.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "serial/serial_native.h"

namespace vardelo::serial::native {
namespace {

using clock = std::chrono::steady_clock;

struct line_mode {
    speed_t speed;
    tcflag_t parity;  // PARENB for even parity, 0 for none
};

constexpr line_mode mode_of(line_settings settings) {
    switch (settings) {
        case line_settings::probe: return {B38400, PARENB};
        case line_settings::working: break;
        case line_settings::upload_115200: return {B115200, 0};
        case line_settings::upload_57600: return {B57600, 0};
    }
    return {B9600, 0};
}

}  // namespace

// The whole line discipline off: bytes pass unchanged, no echo, no signals,
// and a read returns what is there at once.
termios terminal_mode_for(const termios& reported, line_settings settings) {
    const line_mode wanted = mode_of(settings);
    termios mode = reported;
    cfmakeraw(&mode);
    // Modem lines play no part: a cable without carrier must not hang up the
    // link, and the receiver must be on.
    mode.c_cflag |= CLOCAL | CREAD;
    // No handshake: neither RTS/CTS nor XON/XOFF.
#ifdef CRTSCTS
    mode.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Parity is generated and sent, but received bytes are not checked
    // (cfmakeraw leaves INPCK as it was), so a byte with a parity error
    // still arrives as it came.
    mode.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    // 8 data bits (cfmakeraw sets CS8), one stop bit, even parity or none.
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    mode.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    mode.c_cflag |= wanted.parity;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    cfsetispeed(&mode, wanted.speed);
    cfsetospeed(&mode, wanted.speed);
    return mode;
}

// tcsetattr succeeds when any part of the change was applied: the speed is
// read back. The framing is not compared: a pseudo-terminal, for one, always
// reports 8 bits without parity whatever it was given, and still carries
// every byte.
bool speed_took(const termios& applied, const termios& asked) {
    return cfgetospeed(&applied) == cfgetospeed(&asked) && cfgetispeed(&applied) == cfgetispeed(&asked);
}

namespace {

void close_fd(int fd) {
    // An interrupted close has still released the descriptor on Linux:
    // never retry it.
    ::close(fd);
}

int remaining_ms(clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Why open(2) refused the device, in the journal's terms.
open_failure failure_of_open(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return open_failure::access_denied;
        case EBUSY: return open_failure::busy;
        case ENOENT:
        case ENXIO:
        case ENODEV: return open_failure::absent;
        default: return open_failure::not_a_serial_port;
    }
}

}  // namespace

device_handle open_device(const char* name, line_settings settings, open_failure& why) {
    if (name == nullptr || name[0] == '\0') {
        why = open_failure::no_name;
        return no_device;
    }

    // Non-blocking, so that opening does not wait for a carrier; no
    // controlling terminal, so the host cannot be hung up by the device.
    int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = failure_of_open(errno);
        return no_device;
    }

    // A host started with a standard stream closed would otherwise find the
    // device as its stdin, stdout or stderr.
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close_fd(fd);
        if (moved < 0) {
            why = open_failure::no_room;
            return no_device;
        }
        fd = moved;
    }

    // Only a terminal is a serial port: a typed path to a file or a disk is
    // turned away here, before anything could be written to it.
    termios reported{};
    if (tcgetattr(fd, &reported) != 0) {
        close_fd(fd);
        why = open_failure::not_a_serial_port;
        return no_device;
    }

    // No sharing, as on Windows. flock refuses a second holder whoever asks;
    // TIOCEXCL also keeps out programs that open without locking, except root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close_fd(fd);
        why = open_failure::busy;
        return no_device;
    }
#ifdef TIOCEXCL
    ioctl(fd, TIOCEXCL);
#endif

    if (!apply_settings(fd, settings)) {
        close_device(fd);
        why = open_failure::settings_refused;
        return no_device;
    }
    return fd;
}

bool apply_settings(device_handle device, line_settings settings) {
    const int fd = static_cast<int>(device);
    termios reported{};
    if (tcgetattr(fd, &reported) != 0) return false;
    // What tcsetattr answers is not the verdict: glibc reads the mode back
    // and reports EINVAL when nothing of the change took, as on a
    // pseudo-terminal (which keeps no parity) already in every other respect
    // as asked: probed before, or left so by another program. A terminal
    // whose speed reads back as asked is a working port; USB serial adapters
    // and CDC-ACM boards take the parity too.
    const termios mode = terminal_mode_for(reported, settings);
    tcsetattr(fd, TCSANOW, &mode);
    termios applied{};
    return tcgetattr(fd, &applied) == 0 && speed_took(applied, mode);
}

void close_device(device_handle device) {
    const int fd = static_cast<int>(device);
    // The exclusive mark belongs to the terminal, not to this descriptor: it
    // would outlive the close while anyone else keeps the terminal open.
#ifdef TIOCNXCL
    ioctl(fd, TIOCNXCL);
#endif
    close_fd(fd);
}

int write_bytes(device_handle device, const char* bytes, int count) {
    const int fd = static_cast<int>(device);
    int written = 0;
    while (written < count) {
        const ssize_t result = ::write(fd, bytes + written, static_cast<size_t>(count - written));
        if (result > 0) {
            written += static_cast<int>(result);
            continue;
        }
        if (result < 0 && errno == EINTR) continue;
        // EAGAIN: the output queue is full and the descriptor never blocks;
        // EIO: the device is gone. Either way, what went out is the answer.
        break;
    }
    return written;
}

int read_available(device_handle device, void* buffer, int count) {
    const int fd = static_cast<int>(device);
    for (;;) {
        const ssize_t result = ::read(fd, buffer, static_cast<size_t>(count));
        if (result > 0) return static_cast<int>(result);
        // 0 (hung up), EAGAIN (nothing there), EIO (gone): nothing read.
        if (result < 0 && errno == EINTR) continue;
        return 0;
    }
}

void discard_input(device_handle device) { tcflush(static_cast<int>(device), TCIFLUSH); }

int bytes_waiting(device_handle device) {
    const int fd = static_cast<int>(device);
    // Linux hands arriving bytes to the terminal's input queue a moment
    // later, from a work queue; poll takes them in now, so that the count
    // holds every byte that has come.
    pollfd input{fd, POLLIN, 0};
    ::poll(&input, 1, 0);
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return count;
}

input_state wait_readable(device_handle device, int timeout_ms) {
    const int fd = static_cast<int>(device);
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        // Bytes that arrived before a hang-up can still be read.
        if (bytes_waiting(device) > 0) return input_state::ready;
        pollfd input{fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, remaining_ms(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return input_state::gone;
        }
        if (ready == 0) return input_state::timed_out;
        if (bytes_waiting(device) > 0) return input_state::ready;
        // Readable with nothing to read: the read would return 0 or EIO at
        // once, again and again. The device is gone, whatever the flags say.
        return input_state::gone;
    }
}

}  // namespace vardelo::serial::native
