// The loader's calls on Windows COM ports (serial_upload.cpp says why they
// stand apart).
#include <windows.h>

#include "serial/serial_native.h"

namespace vardelo::serial::native {

bool set_modem_lines(device_handle device, bool dtr, bool rts) {
    HANDLE port = reinterpret_cast<HANDLE>(device);
    // Both lines are tried: a driver may refuse one and take the other.
    const bool dtr_set = EscapeCommFunction(port, dtr ? SETDTR : CLRDTR) != 0;
    const bool rts_set = EscapeCommFunction(port, rts ? SETRTS : CLRRTS) != 0;
    return dtr_set && rts_set;
}

int read_within(device_handle device, void* buffer, int count, int timeout_ms) {
    HANDLE port = reinterpret_cast<HANDLE>(device);
    COMMTIMEOUTS usual{};
    if (!GetCommTimeouts(port, &usual)) return 0;
    // A total timeout with no interval timeout: ReadFile returns once count
    // bytes have come or at the deadline, woken by the driver itself (a
    // polling loop would wake at the system timer's 15.6 ms ticks). No wait
    // at all is MAXDWORD as the interval and no total.
    COMMTIMEOUTS waiting = usual;
    waiting.ReadIntervalTimeout = timeout_ms > 0 ? 0 : MAXDWORD;
    waiting.ReadTotalTimeoutMultiplier = 0;
    waiting.ReadTotalTimeoutConstant = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
    if (!SetCommTimeouts(port, &waiting)) return 0;
    DWORD got = 0;
    const BOOL read = ReadFile(port, buffer, static_cast<DWORD>(count), &got, nullptr);
    SetCommTimeouts(port, &usual);
    return read ? static_cast<int>(got) : 0;
}

}  // namespace vardelo::serial::native
