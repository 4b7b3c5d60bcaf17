// The serial line to a board's bootloader, as the loader uses it: the port
// opened at a bootloader's speed, the DTR/RTS reset, bytes out, a count of
// bytes in with a deadline, and the clock the deadlines count on; then the
// same port handed over to the board program's console at 9600 baud. The
// real one is the library's serial port (src/serial); the tests put a fake
// bootloader behind the same calls.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "board_console/board_line.h"
#include "serial/serial_link.h"

namespace vardelo_host {

class upload_line {
  public:
    virtual ~upload_line() = default;
    virtual steady_time now() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // Opens the port at the bootloader's speed (upload_115200 or
    // upload_57600), closing it first when open: on a board that resets
    // when its port opens, a new opening is a reset.
    virtual vardelo::serial::open_failure open(vardelo::serial::line_settings speed) = 0;
    virtual void close() = 0;
    // DTR and RTS together, asserted or not: the edge to asserted resets an
    // Arduino. false where the port has none (a pseudo-terminal).
    virtual bool set_reset_lines(bool asserted) = 0;
    // false when the bytes could not all go out (the device is gone).
    virtual bool send(std::string_view bytes) = 0;
    // Up to `count` bytes: once that many have come, else what came by the
    // deadline.
    virtual std::string receive(std::size_t count, steady_time deadline) = 0;
    virtual void discard_input() = 0;
    // The device is gone (unplugged): writes fail, waits say so.
    virtual bool gone() = 0;
    // The open port, at the board program's 9600 baud, for its console:
    // nullptr when the speed does not take. The line is closed after.
    virtual std::unique_ptr<board_line> console() = 0;
};

// The line over the library's serial layer, on the named port.
class serial_upload_line final : public upload_line {
  public:
    explicit serial_upload_line(std::string name) : name_(std::move(name)) {}
    steady_time now() override { return std::chrono::steady_clock::now(); }
    void pause(std::chrono::milliseconds duration) override;
    vardelo::serial::open_failure open(vardelo::serial::line_settings speed) override;
    void close() override { port_.close(); }
    bool set_reset_lines(bool asserted) override { return port_.set_modem_lines(asserted, asserted); }
    bool send(std::string_view bytes) override;
    std::string receive(std::size_t count, steady_time deadline) override;
    void discard_input() override { port_.discard_input(); }
    bool gone() override;
    std::unique_ptr<board_line> console() override;

  private:
    std::string name_;
    vardelo::serial::port port_;
    bool gone_ = false;
};

}  // namespace vardelo_host
