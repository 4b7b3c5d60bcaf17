#include "device/connect.h"

#include "base/journal.h"
#include "port_choice/port_choice_dialog.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"

namespace vardelo {

std::string without_surrounding_blanks(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(" \t");
    return std::string(name.substr(first, last - first + 1));
}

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
    // The name is used as typed, less the blanks around it (invisible to
    // the user; Windows ignores a trailing one, Linux would not find the
    // device), and is not checked against the list.
    const std::string typed = port_choice_dialog(port_choice_title, message.c_str(), "");
    const std::string answer = without_surrounding_blanks(typed);
    if (answer != typed && !answer.empty()) {
        journal::write("port", "blancs autour du nom enlevés : " + journal::quoted_name(answer));
    }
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
