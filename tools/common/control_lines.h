// The control channel of a simulator: commands, one a line, on its standard
// input, read in pieces as they come.
#pragma once

#include <string>
#include <vector>

namespace control_lines {

// The complete lines at the front of `buffer`, taken out of it; a CR before
// the newline is dropped, and so are empty lines.
std::vector<std::string> take_control_lines(std::string& buffer);

}  // namespace control_lines
