/*
 * Probes the candidate ports, shows the ones that opened in a dialog, then opens the working link
 * on the answer. The outcome is left in the device state, which keeps the name, the speed and
 * whether the link opened.
 */
#include "serial/port_selection.h"

#include "serial/port_dialog.h"
#include "serial/serial_link.h"

namespace vardelo {

std::string probe_ports() {
    std::string list;
    for (const std::string& name : candidate_port_names()) {
        const intptr_t number = serial::open_port(serial::any_free_number, name.c_str(), serial::probe_settings);
        // Only a positive result is listed and closed again, before the next candidate is tried.
        if (number > 0) {
            list += '|';
            list += name;
            serial::close_port(static_cast<int>(number));
        }
    }
    return list;
}

bool open_working_link(device_state& s, const std::string& name) {
    // Name and speed are stored before the attempt, so they remain set when the open fails.
    s.port_name = name;
    s.baud_rate = working_baud_rate;
    serial::line_settings settings = serial::working_settings;
    settings.baud = s.baud_rate;
    s.serial_link_open = serial::open_port(serial::working_link_number, name.c_str(), settings) != 0;
    return s.serial_link_open;
}

void run_port_selection(device_state& s) {
    // With two ports found the text is "disponibles : |Com1|Com3"; with none it is the prefix
    // alone.
    const std::string message = port_choice_prefix + probe_ports();
    // The answer is used as typed: no trimming, no check against the list.
    const std::string answer = serial::port_choice_dialog(port_choice_title, message.c_str(), "");
    open_working_link(s, answer);
}

}  // namespace vardelo
