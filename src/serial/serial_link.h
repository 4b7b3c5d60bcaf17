// The serial ports the library holds, by port number. One meaning on every
// platform: reads never block; the only wait is wait_for_input's deadline.
#pragma once

#include <cstdint>

namespace vardelo::serial {

enum class parity : uint8_t { none, odd, even, mark, space };
enum class stop_bits : uint8_t { one, one_and_a_half, two };
// No handshake is the only mode in use: neither RTS/CTS nor XON/XOFF.
enum class handshake : uint8_t { none };

struct line_settings {
    int32_t baud = 9600;
    serial::parity parity = parity::none;
    int data_bits = 8;
    serial::stop_bits stop_bits = stop_bits::one;
    serial::handshake handshake = handshake::none;
    int input_queue = 0;  // driver queue sizes, applied only when both are > 0
    int output_queue = 0;
};

// The probe only asks whether a port opens; the working link talks to the scale.
inline constexpr line_settings probe_settings{
    .baud = 38400,
    .parity = parity::even,
    .data_bits = 8,
    .stop_bits = stop_bits::one,
    .handshake = handshake::none,
    .input_queue = 1024,
    .output_queue = 1024,
};
inline constexpr line_settings working_settings{
    .baud = 9600,
    .parity = parity::none,
    .data_bits = 8,
    .stop_bits = stop_bits::one,
    .handshake = handshake::none,
    .input_queue = 1024,
    .output_queue = 1024,
};

// Why an open failed, for the diagnostics journal.
enum class open_failure {
    none,
    no_name,
    absent,             // no such device
    access_denied,      // the device exists but this user may not open it
    busy,               // another program holds it
    not_a_serial_port,  // a file, a disk, a device that is no terminal
    settings_refused,   // the driver took none of the line settings
    no_room,            // the port table is full
};

// The reason the latest open_port failed; none after a successful one.
open_failure last_open_failure();

// The reason in French, as the journal shows it.
const char* open_failure_text(open_failure reason);

inline constexpr int any_free_number = -1;
inline constexpr int working_link_number = 0;

// 0 on failure. Under any_free_number: a fresh identifier greater than 0.
// Under a fixed number: the non-zero platform handle; an earlier port of that
// number is closed once the new one is open.
intptr_t open_port(int number, const char* name, const line_settings& settings);

bool is_open(int number);

// Bytes of the text without its NUL, unchanged; 0 when not open or on failure.
int write_text(int number, const char* text);

// Bytes read now, without waiting; 0 when not open, nothing waits, or on failure.
int read(int number, void* buffer, int count);

// Bytes in the driver's input queue; 0 when not open or on failure.
int waiting_input(int number);

// Throws away whatever waits in the driver's input queue.
void discard_input(int number);

enum class input_state { ready, timed_out, gone };

// Waits until at least one byte can be read, the deadline passes, or the
// device turns out to be gone (not open counts as gone).
input_state wait_for_input(int number, int timeout_ms);

void close_port(int number);
void close_all_ports();

}  // namespace vardelo::serial
