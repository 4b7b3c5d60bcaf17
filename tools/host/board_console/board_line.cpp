/*
 * Moves bytes through the serial port; a short write or a vanished device sets gone_, which
 * nothing here clears again.
 */
#include "board_console/board_line.h"

namespace vardelo_host {

bool serial_board_line::send(std::string_view bytes) {
    const int count = static_cast<int>(bytes.size());
    if (port_.write(bytes.data(), count) == count) return true;
    gone_ = true;
    return false;
}

std::string serial_board_line::receive(steady_time deadline) {
    // Rounded up, so 0.4 ms left still waits 1 ms; rounding down would ask for a zero wait before
    // the deadline has come.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
    switch (port_.wait_for_input(left > 0 ? static_cast<int>(left) : 0)) {
        case vardelo::serial::input_state::timed_out: return {};
        case vardelo::serial::input_state::gone: gone_ = true; return {};
        case vardelo::serial::input_state::ready: break;
    }
    std::string bytes;
    char buffer[256];
    for (int count; (count = port_.read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

}  // namespace vardelo_host
