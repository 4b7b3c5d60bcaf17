// Serial devices on Windows: COM ports through the Win32 communications API.
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "serial/serial_native.h"

namespace vardelo::serial::native {
namespace {

HANDLE handle_of(device_handle device) { return reinterpret_cast<HANDLE>(device); }

// With all read timeouts at 0, ReadFile waits until every requested byte has
// come; only what the driver already holds may be asked for.
constexpr COMMTIMEOUTS port_timeouts{
    0,    // ReadIntervalTimeout
    0,    // ReadTotalTimeoutMultiplier
    0,    // ReadTotalTimeoutConstant
    100,  // WriteTotalTimeoutMultiplier: ms per byte
    10,   // WriteTotalTimeoutConstant
};

// Bytes in the driver's input queue, or false when the driver no longer
// answers (device unplugged; on Wine, the other end of a pty closed).
bool input_queue(HANDLE port, DWORD& count) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) return false;
    count = status.cbInQue;
    return true;
}

constexpr char device_namespace[] = "\\\\.\\";
constexpr size_t longest_name = 59;
using device_path = char[sizeof device_namespace + longest_name];

// Prefix the name with "\\.\": only the device namespace reaches ports
// above COM9. Names longer than 59 characters are cut.
void make_device_path(const char* name, device_path& path) {
    const size_t prefix = sizeof device_namespace - 1;
    const size_t length = strnlen(name, longest_name);
    std::memcpy(path, device_namespace, prefix);
    std::memcpy(path + prefix, name, length);
    path[prefix + length] = '\0';
}

// Why CreateFile refused the port, in the journal's terms.
open_failure failure_of_open(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return open_failure::busy;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_UNIT: return open_failure::absent;
        default: return open_failure::not_a_serial_port;
    }
}

// The driver's input and output queues, each.
constexpr DWORD queue_bytes = 1024;

}  // namespace

void comm_state_for(DCB& state, line_settings settings) {
    const bool probe = settings == line_settings::probe;
    switch (settings) {
        case line_settings::probe: state.BaudRate = CBR_38400; break;
        case line_settings::working: state.BaudRate = CBR_9600; break;
        case line_settings::upload_115200: state.BaudRate = CBR_115200; break;
        case line_settings::upload_57600: state.BaudRate = CBR_57600; break;
    }
    state.Parity = probe ? EVENPARITY : NOPARITY;
    state.fParity = TRUE;
    state.ByteSize = 8;
    state.StopBits = ONESTOPBIT;
    // No handshake; DTR and everything else stay as the driver reported them.
    state.fOutxCtsFlow = FALSE;
    state.fRtsControl = RTS_CONTROL_DISABLE;
}

// What SetCommState answers is not the verdict. Wine applies the state in
// steps, one tcsetattr each, and stops at the first refused: on a
// pseudo-terminal, which keeps no parity, the parity step changes nothing
// once an earlier open with parity (an earlier probe, in this process or
// another) left the terminal with Wine's own IGNBRK, INPCK, NOFLSH and VMIN 0,
// and glibc answers EINVAL for a change of which nothing took. A port whose
// speed reads back as asked is a working port, as on Linux.
bool speed_took(const DCB& applied, const DCB& asked) { return applied.BaudRate == asked.BaudRate; }

device_handle open_device(const char* name, line_settings settings, open_failure& why) {
    if (name == nullptr || name[0] == '\0') {
        why = open_failure::no_name;
        return no_device;
    }
    device_path path;
    make_device_path(name, path);

    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        why = failure_of_open(GetLastError());
        return no_device;
    }

    // Only a recommendation to the driver: a refusal changes nothing.
    SetupComm(port, queue_bytes, queue_bytes);

    DCB state{};
    state.DCBlength = sizeof(state);
    if (!GetCommState(port, &state)) {
        CloseHandle(port);
        why = open_failure::not_a_serial_port;
        return no_device;
    }
    if (!apply_settings(reinterpret_cast<device_handle>(port), settings)) {
        CloseHandle(port);
        why = open_failure::settings_refused;
        return no_device;
    }

    COMMTIMEOUTS timeouts = port_timeouts;
    SetCommTimeouts(port, &timeouts);
    return reinterpret_cast<device_handle>(port);
}

void close_device(device_handle device) { CloseHandle(handle_of(device)); }

bool apply_settings(device_handle device, line_settings settings) {
    HANDLE port = handle_of(device);
    DCB state{};
    state.DCBlength = sizeof(state);
    if (!GetCommState(port, &state)) return false;
    comm_state_for(state, settings);
    SetCommState(port, &state);
    DCB applied{};
    applied.DCBlength = sizeof(applied);
    return GetCommState(port, &applied) && speed_took(applied, state);
}

int write_bytes(device_handle device, const char* bytes, int count) {
    // A write timeout ends the call successfully with what went out so far.
    DWORD written = 0;
    if (!WriteFile(handle_of(device), bytes, static_cast<DWORD>(count), &written, nullptr)) return 0;
    return static_cast<int>(written);
}

int read_available(device_handle device, void* buffer, int count) {
    HANDLE port = handle_of(device);
    DWORD queued = 0;
    if (!input_queue(port, queued) || queued == 0) return 0;
    const DWORD wanted = queued < static_cast<DWORD>(count) ? queued : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(port, buffer, wanted, &got, nullptr)) return 0;
    return static_cast<int>(got);
}

void discard_input(device_handle device) { PurgeComm(handle_of(device), PURGE_RXCLEAR); }

int bytes_waiting(device_handle device) {
    DWORD queued = 0;
    if (!input_queue(handle_of(device), queued)) return 0;
    return queued > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(queued);
}

input_state wait_readable(device_handle device, int timeout_ms) {
    HANDLE port = handle_of(device);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    // The port is opened without overlapped I/O and ReadFile would block with
    // no bound, so the queue is looked at every millisecond instead.
    for (;;) {
        DWORD queued = 0;
        if (!input_queue(port, queued)) return input_state::gone;
        if (queued > 0) return input_state::ready;
        if (clock::now() >= deadline) return input_state::timed_out;
        Sleep(1);
    }
}

}  // namespace vardelo::serial::native
