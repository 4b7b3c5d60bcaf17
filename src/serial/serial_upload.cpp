// What only vardelo-host's loader asks of a port: another speed on the open
// port, the modem lines, a read that waits for its count. In a file of its
// own, so that the library, which never calls them, does not carry them.
#include "serial/serial_link.h"
#include "serial/serial_native.h"

namespace vardelo::serial {

bool port::change_settings(line_settings settings) { return is_open() && native::apply_settings(device_, settings); }

bool port::set_modem_lines(bool dtr, bool rts) { return is_open() && native::set_modem_lines(device_, dtr, rts); }

int port::read_within(void* buffer, int count, int timeout_ms) {
    if (!is_open() || buffer == nullptr || count <= 0) return 0;
    return native::read_within(device_, buffer, count, timeout_ms);
}

}  // namespace vardelo::serial
