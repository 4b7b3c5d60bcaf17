/*
 * Splits input that arrives in pieces into commands; an unfinished last line stays in the buffer,
 * so the caller appends the next piece and calls again.
 */
#include "control_lines.h"

#include <utility>

namespace control_lines {

std::vector<std::string> take_control_lines(std::string& buffer) {
    std::vector<std::string> lines;
    size_t end = 0;
    while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace control_lines
