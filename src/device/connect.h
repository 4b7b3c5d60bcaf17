// The step of the load that finds the scale's port and connects to it.
#pragma once

#include <string>

namespace vardelo {

inline constexpr const char* port_choice_title = "Choix du port de communication pour Arduino+SEN0160";
inline constexpr const char* port_choice_prefix = "disponibles : ";

// "|" followed by each candidate that opens with the probe settings.
std::string probe_ports();

// Probe, ask, then open the working link as port number 0 on the answer.
void run_port_selection();

// Opens the working link on a name, exactly as given. False when it fails.
bool open_working_link(const std::string& name);

}  // namespace vardelo
