// The stage of the load that finds the scale's port.
#pragma once

#include <string>
#include <vector>

#include "interface/device_state.h"

namespace vardelo {

// The names the probe tries on this platform, in probe order.
std::vector<std::string> candidate_port_names();

// "|" followed by each candidate that opens with the probe settings.
std::string probe_ports();

inline constexpr const char* port_choice_title = "Choix du port de communication pour Arduino+SEN0160";
inline constexpr const char* port_choice_prefix = "disponibles : ";

// Probe, ask, then open the working link as port number 0 on the answer.
void run_port_selection(device_state& s);

// Opens the working link on a name, exactly as given. False when it fails.
bool open_working_link(device_state& s, const std::string& name);

}  // namespace vardelo
