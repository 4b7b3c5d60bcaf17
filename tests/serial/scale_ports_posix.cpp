// The contract's scales on Linux: simulators on pseudo-terminals, started by
// the test program itself.
#include <fcntl.h>

#include <memory>

#include "scale_ports.h"
#include "simulator_process.h"

namespace serial_test {

// The local statics are built once, in this order, during the first call: the simulators exist
// before ports takes their paths. Later calls return the same object and start nothing.
const scale_ports& contract_ports() {
    static const auto scale = std::make_unique<simulator_process>(std::vector<std::string>{"--mass", "A=12.35"}, false);
    static const auto other = std::make_unique<simulator_process>(std::vector<std::string>{"--mass", "A=99.00"}, false);
    static const auto vanishing =
        std::make_unique<simulator_process>(std::vector<std::string>{"--mode", "vanish:1"}, false);
    static const scale_ports ports{
        {scale->path(), scale->log_path()},
        {other->path(), other->log_path()},
        {vanishing->path(), vanishing->log_path()},
        "/nonexistent/ttyUSB0",
    };
    return ports;
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it gives -1 for a number
// that is not open.
bool platform_handle_is_open(intptr_t handle) { return fcntl(static_cast<int>(handle), F_GETFD) >= 0; }

}  // namespace serial_test
