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
// device) or a setting cannot be applied, with the reason in why. Nothing is
// left open on failure.
device_handle open_device(const char* name, const line_settings& settings, open_failure& why);

void close_device(device_handle device);

// Bytes handed to the driver; fewer than count when its output queue fills
// (Windows waits up to its write timeout, 10 ms plus 100 ms per byte; POSIX
// does not wait). 0 on failure.
int write_bytes(device_handle device, const char* bytes, int count);

// Never blocks: reads at most what is already in the input queue; 0 when
// nothing waits or on failure.
int read_available(device_handle device, void* buffer, int count);

// Bytes in the driver's input queue; 0 on failure.
int bytes_waiting(device_handle device);

// Empties the driver's input queue.
void discard_input(device_handle device);

// Waits until a byte can be read, the timeout passes, or the device is gone
// (unplugged, other end of a pseudo-terminal closed). A timeout of 0 or less
// only looks once.
input_state wait_readable(device_handle device, int timeout_ms);

// What open asks the driver for, built from what the driver reported. Apart
// from the device so that tests see settings a pseudo-terminal would not
// show. Each is defined by its own backend only.
//
// POSIX: the terminal mode; false when termios cannot express the settings.
bool terminal_mode_for(const ::termios& reported, const line_settings& settings, ::termios& mode);
// Windows: the DCB fields the settings fix; the others keep their values.
void comm_state_for(::_DCB& state, const line_settings& settings);

}  // namespace vardelo::serial::native
