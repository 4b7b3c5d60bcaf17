// A serial port, as the library uses one: the probe's candidate, opened and
// closed at once, and the working link to the scale; and as vardelo-host
// uses it besides, to load the board program through the board's bootloader
// (its speeds, the DTR/RTS reset pulse). One meaning on every platform:
// reads never block, but for read_within; the only waits are its deadline
// and wait_for_input's.
#pragma once

#include <cstdint>

namespace vardelo::serial {

// The library's two ways to open a port. Both are 8 data bits, one stop
// bit, no flow control (neither RTS/CTS nor XON/XOFF), driver queues of 1024
// bytes each way where the system takes a size (Windows).
enum class line_settings : uint8_t {
    probe,          // 38400 baud, even parity: a port that opens and reads that speed back is listed
    working,        // 9600 baud, no parity: the line to the scale
    upload_115200,  // no parity: an Uno's bootloader (optiboot)
    upload_57600,   // no parity: the old bootloader of most Nano clones
};

// Why an open failed, for the diagnostics journal.
enum class open_failure {
    none,
    no_name,
    absent,             // no such device
    access_denied,      // the device exists but this user may not open it
    busy,               // another program holds it
    not_a_serial_port,  // a file, a disk, a device that is no terminal
    settings_refused,   // the driver did not take the speed
    no_room,            // the process has no descriptor left to hold the device
};

// The reason in French, as the journal shows it.
const char* open_failure_text(open_failure reason);

enum class input_state { ready, timed_out, gone };

// An open port, or none. It closes itself when destroyed or given another
// device; it is moved, never copied. On a port that is not open every call
// does nothing and answers 0 (wait_for_input: gone).
class port {
  public:
    port() = default;
    ~port();
    port(port&& other) noexcept;
    port& operator=(port&& other) noexcept;
    port(const port&) = delete;
    port& operator=(const port&) = delete;

    // Opens the named device. On success the port holds it, and the device
    // it held before is closed only now; on failure it is left as it was.
    // open_failure::none when open.
    open_failure open(const char* name, line_settings settings);
    void close();
    bool is_open() const;
    // Gives the open port other settings; false when the driver does not
    // read the new speed back (the port may then be at either speed).
    bool change_settings(line_settings settings);
    // Asserts (true) or clears DTR and RTS, the lines an Arduino's reset
    // hangs on; false where the device has none or the driver refuses (a
    // pseudo-terminal, a Wine COM port mapped to one).
    bool set_modem_lines(bool dtr, bool rts);

    // Bytes handed to the driver, all of them unless its output queue fills
    // or the device is gone; 0 on failure.
    int write(const char* bytes, int count);
    // Bytes read now, without waiting; 0 when nothing waits, or on failure.
    int read(void* buffer, int count);
    // Reads until count bytes have come or timeout_ms has passed, whichever
    // is first, the driver doing the wait (on Windows its read timeout, so
    // that a reply is taken as it comes rather than at a polling tick): the
    // bytes read, fewer at the deadline, 0 on failure (wait_for_input then
    // tells a device that is gone).
    int read_within(void* buffer, int count, int timeout_ms);
    // Bytes in the driver's input queue; 0 on failure.
    int waiting_input();
    // Throws away whatever waits in the driver's input queue.
    void discard_input();
    // Waits until at least one byte can be read, the deadline passes, or the
    // device turns out to be gone (unplugged, other end of a pseudo-terminal
    // closed). A timeout of 0 or less only looks once.
    input_state wait_for_input(int timeout_ms);

  private:
    // The platform's handle (serial_native.h); 0 when not open.
    intptr_t device_ = 0;
};

}  // namespace vardelo::serial
