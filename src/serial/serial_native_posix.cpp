// Serial devices on POSIX systems: terminal devices driven through termios.
// Written for Linux; other systems lose only what their headers lack
// (mark and space parity, the highest speeds).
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

struct speed_entry {
    int32_t baud;
    speed_t speed;
};

// termios takes speeds as constants, not numbers: only these bauds exist.
constexpr speed_entry speed_table[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool find_speed(int32_t baud, speed_t& speed) {
    for (const speed_entry& entry : speed_table) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

bool set_parity(termios& mode, serial::parity parity) {
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
    mode.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    switch (parity) {
        case parity::none: return true;
        case parity::odd: mode.c_cflag |= PARENB | PARODD; return true;
        case parity::even: mode.c_cflag |= PARENB; return true;
#ifdef CMSPAR
        // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark).
        case parity::mark: mode.c_cflag |= PARENB | CMSPAR | PARODD; return true;
        case parity::space: mode.c_cflag |= PARENB | CMSPAR; return true;
#endif
        default: return false;
    }
}

bool set_data_bits(termios& mode, int data_bits) {
    tcflag_t size = 0;
    switch (data_bits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
    return true;
}

}  // namespace

// The whole line discipline off: bytes pass unchanged, no echo, no signals,
// and a read returns what is there at once.
bool terminal_mode_for(const termios& reported, const line_settings& settings, termios& mode) {
    speed_t speed = 0;
    if (!find_speed(settings.baud, speed)) return false;
    mode = reported;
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
    if (!set_parity(mode, settings.parity)) return false;
    if (!set_data_bits(mode, settings.data_bits)) return false;
    // termios has no one and a half stop bits; anything but one becomes two.
    if (settings.stop_bits == stop_bits::one) {
        mode.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    } else {
        mode.c_cflag |= CSTOPB;
    }
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return cfsetispeed(&mode, speed) == 0 && cfsetospeed(&mode, speed) == 0;
}

namespace {

// tcsetattr succeeds when any part of the change was applied: read the speed
// back. The framing is not compared: a pseudo-terminal, for one, always
// reports 8 bits without parity whatever it was given, and still carries
// every byte.
bool speed_took(int fd, const termios& wanted) {
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) return false;
    return cfgetospeed(&applied) == cfgetospeed(&wanted) && cfgetispeed(&applied) == cfgetispeed(&wanted);
}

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

device_handle open_device(const char* name, const line_settings& settings, open_failure& why) {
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

    // What tcsetattr answers is not the verdict: glibc reads the mode back
    // and reports EINVAL when nothing of the change took, as on a
    // pseudo-terminal (which keeps no parity) already in every other respect
    // as asked: probed before, or left so by another program. A terminal
    // whose speed reads back as asked is a working port; USB serial adapters
    // and CDC-ACM boards take the parity too.
    termios mode{};
    if (!terminal_mode_for(reported, settings, mode)) {
        close_device(fd);
        why = open_failure::settings_refused;
        return no_device;
    }
    tcsetattr(fd, TCSANOW, &mode);
    if (!speed_took(fd, mode)) {
        close_device(fd);
        why = open_failure::settings_refused;
        return no_device;
    }
    return fd;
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
