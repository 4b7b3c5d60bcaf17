// The platform's serial devices, one backend file per platform
// (serial_native_win.cpp, serial_native_posix.cpp). Only serial_link.cpp and
// the tests of the backends call these; the rest of the library goes through
// serial_link.h.
#pragma once

#include <cstdint>

#include "serial/serial_link.h"

struct termios;
struct _DCB;

namespace vardelo::serial::native {

// A device as the platform names it: a Windows HANDLE, a POSIX file
// descriptor. Never 0 for an open device.
using device_handle = intptr_t;
inline constexpr device_handle no_device = 0;

// Opens the named device with the line settings; no_device when the name is
// missing, the device cannot be opened (held by another program, not a serial
// device) or its speed does not read back as asked, with the reason in why.
// Nothing is left open on failure.
device_handle open_device(const char* name, line_settings settings, open_failure& why);

void close_device(device_handle device);

// Gives an open device other line settings, judged as open judges them (its
// speed read back); false when the speed did not take.
bool apply_settings(device_handle device, line_settings settings);

// See port::set_modem_lines.
bool set_modem_lines(device_handle device, bool dtr, bool rts);

// Bytes handed to the driver; fewer than count when its output queue fills
// (Windows waits up to its write timeout, 10 ms plus 100 ms per byte; POSIX
// does not wait). 0 on failure.
int write_bytes(device_handle device, const char* bytes, int count);

// Never blocks: reads at most what is already in the input queue; 0 when
// nothing waits or on failure.
int read_available(device_handle device, void* buffer, int count);

// Waits for count bytes up to timeout_ms; see port::read_within.
int read_within(device_handle device, void* buffer, int count, int timeout_ms);

// Bytes in the driver's input queue; 0 on failure.
int bytes_waiting(device_handle device);

// Empties the driver's input queue.
void discard_input(device_handle device);

// See port::wait_for_input.
input_state wait_readable(device_handle device, int timeout_ms);

// What open asks the driver for, and its verdict on what the driver then
// reports: apart from the device so that tests see settings and answers a
// pseudo-terminal would not give. Each is defined by its own backend only.
//
// POSIX: the terminal mode, from the one the driver reported.
::termios terminal_mode_for(const ::termios& reported, line_settings settings);
// Windows: the DCB fields the settings fix; the others keep their values.
void comm_state_for(::_DCB& state, line_settings settings);
// Whether the device took the change: its speed reads back as asked. The
// framing is not compared (see the backends).
bool speed_took(const ::termios& applied, const ::termios& asked);
bool speed_took(const ::_DCB& applied, const ::_DCB& asked);

}  // namespace vardelo::serial::native
