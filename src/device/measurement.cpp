#include "device/measurement.h"

#include <algorithm>

#include "base/clock.h"
#include "base/rounding.h"
#include "device/reply.h"

namespace vardelo {

namespace {

struct working_link final : exchange_port {
    double now_ms() override { return clock_ms(); }
    void sleep_ms(int ms) override { vardelo::sleep_ms(ms); }
    void write_command(char command) override {
        const char text[2] = {command, '\0'};
        serial::write_text(serial::working_link_number, text);
    }
    serial::input_state wait_for_input(int timeout_ms) override {
        return serial::wait_for_input(serial::working_link_number, timeout_ms);
    }
    int waiting_input() override { return serial::waiting_input(serial::working_link_number); }
    int read_byte() override {
        unsigned char byte = 0;
        if (serial::read(serial::working_link_number, &byte, 1) != 1) return -1;
        return byte;
    }
};

void append_reply_byte(std::string& reply, int byte) {
    if (byte > 0) reply.push_back(static_cast<char>(byte));  // a 0 byte adds nothing
}

}  // namespace

exchange_port& working_link_port() {
    static working_link port;
    return port;
}

std::string exchange(exchange_port& port, int16_t wait_ms, char command) {
    port.write_command(command);
    // A wait whose low 16 bits read negative is taken as no wait at all.
    port.sleep_ms(std::max<int>(wait_ms, 0));

    std::string reply;
    if (port.wait_for_input(first_byte_timeout_ms) == serial::input_state::ready) {
        append_reply_byte(reply, port.read_byte());
        // Only what is already waiting belongs to this reply; a board that
        // keeps sending is cut off by size and time, the rest stays queued.
        const double reply_deadline = port.now_ms() + reply_max_ms;
        int bytes_read = 1;
        while (bytes_read < reply_max_bytes && port.waiting_input() > 0 && port.now_ms() < reply_deadline) {
            append_reply_byte(reply, port.read_byte());
            ++bytes_read;
        }
    }

    return reading_text(reply);
}

double read_grams(device_state& s, exchange_port& port, int16_t channel) {
    const char command = command_for_channel(channel);
    if (command == 0) return reading_value(error_reading);

    std::string& cached = s.reading_cache[static_cast<std::size_t>(channel)];
    if (port.now_ms() - s.last_exchange_ms > refresh_interval_ms) {
        std::string text = exchange(port, s.measurement_wait_ms, command);
        s.last_exchange_ms = port.now_ms();
        cached = std::move(text);
    }
    return reading_value(cached);
}

int16_t read_decigrams(device_state& s, exchange_port& port, int16_t channel) {
    return low16(round_channel(read_grams(s, port, channel) * 10.0));
}

}  // namespace vardelo
