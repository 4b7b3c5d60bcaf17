/*
 * Carries the loader's calls to the serial port and remembers in gone_ that the device has
 * vanished, a mark that a failed write or a poll sets and only open() clears.
 */
#include "loader/upload_line.h"

#include <thread>

namespace vardelo_host {

using vardelo::serial::input_state;

void serial_upload_line::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

vardelo::serial::open_failure serial_upload_line::open(vardelo::serial::line_settings speed) {
    port_.close();
    gone_ = false;
    return port_.open(name_.c_str(), speed);
}

bool serial_upload_line::send(std::string_view bytes) {
    const int count = static_cast<int>(bytes.size());
    if (port_.write(bytes.data(), count) == count) return true;
    gone_ = true;
    return false;
}

std::string serial_upload_line::receive(std::size_t count, steady_time deadline) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // Rounded up, so 0.3 ms left still waits 1 ms instead of counting as the deadline passed.
        // Past the deadline, one read given 0 ms still takes what has already come.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
        const int read =
            port_.read_within(bytes.data() + got, static_cast<int>(count - got), left > 0 ? static_cast<int>(left) : 0);
        got += static_cast<std::size_t>(read);
        // A short read at the deadline, or a device that is gone.
        if (read == 0 || left <= 0) {
            if (port_.wait_for_input(0) == input_state::gone) gone_ = true;
            if (left <= 0 || gone_) break;
        }
    }
    bytes.resize(got);
    return bytes;
}

bool serial_upload_line::gone() {
    if (!gone_ && port_.is_open() && port_.wait_for_input(0) == input_state::gone) gone_ = true;
    return gone_;
}

std::unique_ptr<board_line> serial_upload_line::console() {
    // port_ is moved out only once the new speed has taken; on nullptr this object still holds it.
    if (!port_.change_settings(vardelo::serial::line_settings::working)) return nullptr;
    return std::make_unique<serial_board_line>(std::move(port_));
}

}  // namespace vardelo_host
