// The step of the load that finds the scale's port and connects to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_link.h"

namespace vardelo {

inline constexpr const char* port_choice_title = "Choix du port de communication pour Arduino+SEN0160";
inline constexpr const char* port_choice_prefix = "disponibles : ";

// The working link's settings as the journal shows them.
inline constexpr const char* working_settings_text = "9600 bauds, 8 bits, sans parité, 1 bit d'arrêt";

// "|" followed by each candidate that opens with the probe settings; each
// is closed again at once.
std::string probe_ports();

// Names in ranges of consecutive numbers, in their order: "/dev/ttyS0-20,
// /dev/ttyUSB1-20, /dev/ttyACM0", for the journal's one line of absent
// candidates.
std::string name_ranges(const std::vector<std::string>& names);

// The typed name less the blanks and tabs before and after it.
std::string without_surrounding_blanks(std::string_view name);

// Probe, ask, then open the working link on the answer. Returns the name
// opened: the answer less its surrounding blanks.
std::string run_port_selection();

// Opens the working link of the state() on a name, exactly as given, with the
// working settings; a link so opened has seen no line end yet. Why it
// failed, open_failure::none when open.
serial::open_failure open_working_link(const std::string& name);

}  // namespace vardelo
