// The serial ports the library holds, by port number. One meaning on every
// platform: reads never block; the only wait is wait_for_input's deadline.
#pragma once

#include <cstdint>

namespace vardelo::serial {

struct line_settings {
    int32_t baud;
    int parity;        // platform code, unchanged: 0 none, 1 odd, 2 even, 3 mark, 4 space
    int data_bits;
    float stop_bits;   // 1.0 one, 2.0 two, anything else one and a half
    int handshake;     // 0 none, the only mode in use
    int input_queue;   // driver queue sizes, applied only when both are > 0
    int output_queue;
};

inline constexpr line_settings probe_settings{38400, 2, 8, 1.0f, 0, 1024, 1024};
inline constexpr line_settings working_settings{9600, 0, 8, 1.0f, 0, 1024, 1024};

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

enum class input_state { ready, timed_out, gone };

// Waits until at least one byte can be read, the deadline passes, or the
// device turns out to be gone (not open counts as gone).
input_state wait_for_input(int number, int timeout_ms);

void close_port(int number);
void close_all_ports();

}  // namespace vardelo::serial
