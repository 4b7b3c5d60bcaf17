// The simulated scales the contract tests talk to. Each platform brings them
// up its own way: on Linux the tests start simulators on pseudo-terminals;
// under Wine a driver script starts them and maps COM ports to them.
#pragma once

#include <cstdint>
#include <string>

namespace serial_test {

struct scale_port {
    std::string name;      // as the link's open takes it
    std::string log_path;  // the simulator's log, as this platform opens files
};

struct scale_ports {
    scale_port scale;      // answers A with "A:12.35 g\r\n"
    scale_port other;      // answers A with "A:99.00 g\r\n"
    scale_port vanishing;  // answers one command, then disappears
    std::string missing;   // a name that opens no device
};

// Started on first use and kept for the whole run. An empty scale name means
// this run has no simulators (the tests then fail with the reason printed).
const scale_ports& contract_ports();

// Whether a device handle of the backend (serial_native.h) is an open handle
// of this process (a file descriptor, a Windows HANDLE).
bool platform_handle_is_open(intptr_t handle);

}  // namespace serial_test
