// The serial ports the tool offers for the board, found by the library's
// own rule (its probe): each candidate the serial layer names is opened
// with the probe's settings and closed again at once; one that opens is
// listed, one another program holds is said to be busy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool_status.h"

namespace vardelo_host {

struct found_ports {
    std::vector<std::string> listed;
    std::vector<std::string> busy;
};

found_ports find_ports();

// "ports série trouvés : COM3 COM7" and the busy ones, one line each.
std::string found_ports_text(const found_ports& found);

struct port_choice {
    std::optional<std::string> port;  // the port to use
    exit_status status = exit_status::ok;
    std::string why;  // when there is none: what to say
};

// The port to use from those found. ask shows the prompt and returns the
// line typed (nullopt at the end of the input); without it (nobody to
// ask), the only port listed is taken, and several are left to --port. An
// empty answer takes the port offered.
port_choice choose_port(const found_ports& found,
                        const std::function<std::optional<std::string>(const std::string& prompt)>* ask);

}  // namespace vardelo_host
