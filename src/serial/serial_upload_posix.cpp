// The loader's calls on POSIX terminals (serial_upload.cpp says why they
// stand apart).
#include <sys/ioctl.h>

#include <chrono>

#include "serial/serial_native.h"

namespace vardelo::serial::native {

bool set_modem_lines(device_handle device, bool dtr, bool rts) {
    const int fd = static_cast<int>(device);
    // A pseudo-terminal has no modem lines: TIOCMGET fails there (ENOTTY).
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return false;
    lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
    lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
    return ioctl(fd, TIOCMSET, &lines) == 0;
}

int read_within(device_handle device, void* buffer, int count, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    auto* bytes = static_cast<char*>(buffer);
    int got = 0;
    while (true) {
        got += read_available(device, bytes + got, count - got);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (got == count || wait_readable(device, left > 0 ? static_cast<int>(left) : 0) != input_state::ready)
            return got;
    }
}

}  // namespace vardelo::serial::native
