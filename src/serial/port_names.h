// The serial ports a probe tries on this platform.
#pragma once

#include <string>
#include <vector>

namespace vardelo::serial {

// Candidate names in probe order: Com1 to Com20 on Windows; /dev/ttyS0-20,
// /dev/ttyUSB0-20, /dev/ttyACM0-20 on Linux.
std::vector<std::string> candidate_port_names();

}  // namespace vardelo::serial
