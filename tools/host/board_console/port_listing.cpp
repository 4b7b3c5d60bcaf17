/*
 * Probes the candidate serial ports, describes the result in French and settles on one port name.
 * find_ports() sorts the names into free and busy, and choose_port() works from that result alone,
 * without opening anything. A choice without a port carries the exit status and the message to
 * show instead.
 */
#include "board_console/port_listing.h"

#include "serial/port_names.h"
#include "serial/serial_link.h"

namespace vardelo_host {
namespace {

std::string joined(const std::vector<std::string>& names, const char* between) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : between) + name;
    return text;
}

std::string without_blanks_around(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // At least one character is not blank here, so the search from the end finds one too and the
    // length is at least 1.
    return typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
}

}  // namespace

found_ports find_ports() {
    found_ports found;
    for (const std::string& name : vardelo::serial::candidate_port_names()) {
        // Opened and closed again within the statement, as the library's probe does.
        const auto why = vardelo::serial::port().open(name.c_str(), vardelo::serial::line_settings::probe);
        // A name that fails for a reason other than busy goes into neither list, and so is not
        // mentioned to the user.
        if (why == vardelo::serial::open_failure::none) found.listed.push_back(name);
        if (why == vardelo::serial::open_failure::busy) found.busy.push_back(name);
    }
    return found;
}

std::string found_ports_text(const found_ports& found) {
    std::string text = found.listed.empty() ? "aucun port série libre trouvé\n"
                                            : "ports série trouvés : " + joined(found.listed, " ") + "\n";
    for (const auto& name : found.busy) {
        text += "port " + name +
                " occupé par un autre programme (le moniteur série du logiciel Arduino, le logiciel "
                "d'acquisition ?)\n";
    }
    return text;
}

port_choice choose_port(const found_ports& found,
                        const std::function<std::optional<std::string>(const std::string& prompt)>* ask) {
    // Settled before asking, so no prompt appears when there is nothing to offer. Busy ports
    // matter only here: one free port is enough to go on.
    if (found.listed.empty()) {
        if (!found.busy.empty()) {
            return {std::nullopt, exit_status::port_busy,
                    "le port de la balance est occupé par un autre programme : fermez le moniteur série ou le "
                    "logiciel d'acquisition, puis recommencez"};
        }
        return {std::nullopt, exit_status::port_unusable,
                "aucun port série trouvé : branchez la carte (câble USB), puis recommencez ; sous Windows, une "
                "Nano compatible a besoin du pilote USB CH340"};
    }
    const bool only_one = found.listed.size() == 1;
    // With nobody to ask, a guess among several ports could reach another device, so the choice is
    // refused with a usage status.
    if (ask == nullptr) {
        if (only_one) return {found.listed.front(), exit_status::ok, {}};
        return {std::nullopt, exit_status::usage,
                "plusieurs ports série : " + joined(found.listed, ", ") + " ; dites lequel avec --port"};
    }
    const std::string prompt = only_one ? "Port de la balance [" + found.listed.front() + "] : "
                                        : "Port de la balance (" + joined(found.listed, ", ") + ") : ";
    // Repeats only for a blank answer with several ports listed, as there is then no default to
    // take.
    while (true) {
        const auto typed = (*ask)(prompt);
        if (!typed) return {std::nullopt, exit_status::usage, "aucun port choisi"};
        const std::string answer = without_blanks_around(*typed);
        // The typed name is not compared with the list, so a port that was not found can still be
        // named; opening it tells whether it exists.
        if (!answer.empty()) return {answer, exit_status::ok, {}};
        if (only_one) return {found.listed.front(), exit_status::ok, {}};
    }
}

}  // namespace vardelo_host
