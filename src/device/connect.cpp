#include "device/connect.h"

#include "base/journal.h"
#include "port_choice/port_choice_dialog.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"

namespace vardelo {

std::string probe_ports() {
    std::string list;
    for (const std::string& name : serial::candidate_port_names()) {
        const intptr_t number = serial::open_port(serial::any_free_number, name.c_str(), serial::probe_settings);
        if (number > 0) {
            list += '|';
            list += name;
            serial::close_port(static_cast<int>(number));
            journal::write("sonde", name + " listé");
        } else if (journal::enabled()) {
            journal::write("sonde", name + " non listé (" + serial::open_failure_text(serial::last_open_failure()) +
                                        ")");
        }
    }
    return list;
}

bool open_working_link(const std::string& name) {
    return serial::open_port(serial::working_link_number, name.c_str(), serial::working_settings) != 0;
}

std::string run_port_selection() {
    const std::string message = port_choice_prefix + probe_ports();
    // The answer is used as typed: no trimming, no check against the list.
    const std::string answer = port_choice_dialog(port_choice_title, message.c_str(), "");
    if (answer.empty()) {
        journal::write("port", "aucun nom, pas de liaison");
    } else if (open_working_link(answer)) {
        journal::write("port", journal::quoted_name(answer) + " ouvert (" + working_settings_text + ")");
    } else {
        journal::write("port", journal::quoted_name(answer) + " ne s'ouvre pas (" +
                                   serial::open_failure_text(serial::last_open_failure()) + ")");
    }
    return answer;
}

}  // namespace vardelo
