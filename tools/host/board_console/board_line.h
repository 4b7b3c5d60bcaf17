// The serial line to the board, as the console session uses it: bytes out,
// bytes in with a deadline, and the clock the deadlines count on. The real
// one is the library's serial port (src/serial); the tests put a simulated
// board behind the same calls.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "serial/serial_link.h"

namespace vardelo_host {

using steady_time = std::chrono::steady_clock::time_point;

class board_line {
  public:
    virtual ~board_line() = default;
    virtual steady_time now() = 0;
    // false when the bytes could not all go out (the device is gone).
    virtual bool send(std::string_view bytes) = 0;
    // What has come: at once when bytes wait, else the first ones to come
    // before the deadline; empty when none came by then, or the device is
    // gone (then gone() says so).
    virtual std::string receive(steady_time deadline) = 0;
    virtual bool gone() const = 0;
};

// The board on an open port of the library's serial layer (9600 baud, the
// working link's settings), which it closes when it goes.
class serial_board_line final : public board_line {
  public:
    explicit serial_board_line(vardelo::serial::port port) : port_(std::move(port)) {}
    steady_time now() override { return std::chrono::steady_clock::now(); }
    bool send(std::string_view bytes) override;
    std::string receive(steady_time deadline) override;
    bool gone() const override { return gone_; }

  private:
    vardelo::serial::port port_;
    bool gone_ = false;
};

}  // namespace vardelo_host
