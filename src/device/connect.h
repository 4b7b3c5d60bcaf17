// The step of the load that finds the scale's port and connects to it.
#pragma once

#include <string>
#include <string_view>

namespace vardelo {

inline constexpr const char* port_choice_title = "Choix du port de communication pour Arduino+SEN0160";
inline constexpr const char* port_choice_prefix = "disponibles : ";

// The working link's settings as the journal shows them.
inline constexpr const char* working_settings_text = "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt";

// "|" followed by each candidate that opens with the probe settings.
std::string probe_ports();

// The typed name less the blanks and tabs before and after it.
std::string without_surrounding_blanks(std::string_view name);

// Probe, ask, then open the working link as port number 0 on the answer.
// Returns the name opened: the answer less its surrounding blanks.
std::string run_port_selection();

// Opens the working link on a name, exactly as given. False when it fails.
bool open_working_link(const std::string& name);

}  // namespace vardelo
