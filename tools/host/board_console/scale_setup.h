// Setting the scale up through its board program's console: the port
// opened with the library's serial layer, the restart waited out, the
// program checked, then a tare, a calibration, the zero mode or the
// settings, each answer printed as the board words it and each refusal
// explained. For the command line (--tare...) and the menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board_console/board_line.h"
#include "board_console/console_session.h"
#include "board_console/port_listing.h"
#include "screen/live_screen.h"
#include "tool_status.h"

namespace vardelo_host {

struct console_output {
    text_sink out;  // the board's lines and the tool's progress, each line ending in "\n"
    text_sink err;  // what went wrong and what to do: one sentence, no line end
};

using vardelo::serial::open_failure;

struct port_refusal {
    exit_status status;
    std::string why;
};

// Why the port did not open, and the status it ends the tool with: busy
// (held by another program), absent, or another failure of the serial layer.
port_refusal refused_open(const std::string& port, open_failure failure);

// The named port opened at 9600 baud as the library's working link; nullptr
// with the status and what to say when it does not open.
std::unique_ptr<board_line> open_board_line(const std::string& port, exit_status& status, std::string& why);

class board_connection {
  public:
    board_connection(std::unique_ptr<board_line> line, std::string port, console_output io, session_timing timing = {})
        : line_(std::move(line)), port_(std::move(port)), io_(std::move(io)), session_(*line_, timing) {}

    // Waits out the restart that the opening caused and checks that the
    // port holds balance_sen0160.
    exit_status start();
    exit_status run(const setup_request& request);
    // The channel's reading, as the board gives it to the driver.
    exit_status show_reading(int channel);

  private:
    std::unique_ptr<board_line> line_;
    std::string port_;
    console_output io_;
    console_session session_;
};

// The port given (--port), else one of those the library's probe would
// list: said on io.out, then asked when there is someone to ask (the only
// one offered), else the only one taken.
port_choice board_port(const std::optional<std::string>& given, const console_output& io,
                       const std::function<std::optional<std::string>(const std::string& prompt)>* ask);

// Opens the port, starts and runs one request.
exit_status set_up_scale(const std::string& port, const setup_request& request, const console_output& io);

}  // namespace vardelo_host
