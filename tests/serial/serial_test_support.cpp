/*
 * Turns polling of a serial port and of a log file into calls that end on a condition or at a
 * deadline. The reading functions fix one deadline on entry and take single bytes against it, so
 * the timeout covers the whole text and not each byte; at the deadline they return what has come
 * so far. The log functions parse the whole file again at each look, so an index taken from one
 * call still fits the next as long as the log only grows.
 */
#include "serial_test_support.h"

#include <fstream>
#include <thread>

#include "serial/serial_link.h"

namespace serial_test {
namespace {

// Never negative: once the deadline has passed this gives 0, so the port is asked for no wait at
// all.
int remaining_ms(test_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - test_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads one byte once one is there; false at the deadline or when the port is gone.
bool read_one(vardelo::serial::port& port, test_clock::time_point deadline, char& byte) {
    for (;;) {
        const auto state = port.wait_for_input(remaining_ms(deadline));
        if (state != vardelo::serial::input_state::ready) return false;
        if (port.read(&byte, 1) == 1) return true;
        // Input was reported but the read gave no byte; the loop tries again, and this check keeps
        // it from going on past the deadline.
        if (test_clock::now() >= deadline) return false;
    }
}

}  // namespace

std::string read_until(vardelo::serial::port& port, std::string_view ending, int timeout_ms) {
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string text;
    char byte = 0;
    while (!std::string_view(text).ends_with(ending) && read_one(port, deadline, byte)) text += byte;
    return text;
}

std::string read_count(vardelo::serial::port& port, size_t count, int timeout_ms) {
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string text;
    char byte = 0;
    while (text.size() < count && read_one(port, deadline, byte)) text += byte;
    return text;
}

int wait_for_waiting(vardelo::serial::port& port, int count, int timeout_ms) {
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int waiting = port.waiting_input();
        if (waiting >= count || test_clock::now() >= deadline) return waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string drain(vardelo::serial::port& port) {
    std::string text;
    char buffer[256];
    while (port.waiting_input() > 0) {
        const int got = port.read(buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

std::vector<log_line> read_log(const std::string& path) {
    std::vector<log_line> lines;
    std::ifstream file(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = all.substr(start, end - start);
        const size_t unit = line.find(" ms ");
        // Lines without the unit are skipped, so indexes count parsed lines.
        if (unit == std::string::npos) continue;
        // The first " ms " splits the line: "12 ms rx 0x41" gives 12 and "rx 0x41", and a later "
        // ms " stays in the text.
        lines.push_back({std::stoll(line.substr(0, unit)), line.substr(unit + 4)});
    }
    return lines;
}

int wait_for_log(const std::string& path, std::string_view start, size_t from, int timeout_ms) {
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto lines = read_log(path);
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].text.starts_with(start)) return static_cast<int>(i);
        }
        // Checked after the look, so even a timeout of 0 reads the log once.
        if (test_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> received_lines(const std::string& path, size_t from) {
    std::vector<std::string> received;
    const auto lines = read_log(path);
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].text.starts_with("rx ")) received.push_back(lines[i].text);
    }
    return received;
}

}  // namespace serial_test
