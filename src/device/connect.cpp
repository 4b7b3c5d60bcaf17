/*
 * Each candidate port is opened briefly, the ones that open are named in the dialog's message, and
 * the working link in the shared state() is then opened on the answer. The load runs this through
 * run_port_selection; a later exchange that finds the link closed calls open_working_link alone,
 * with no probe or question. The splitting and range functions serve just the journal's line on
 * absent candidates.
 */
#include "device/connect.h"

#include "base/windows1252.h"
#include "device/device_state.h"
#include "journal/journal.h"
#include "port_choice/port_choice_dialog.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"

namespace vardelo {

std::string without_surrounding_blanks(std::string_view name) {
    // " COM3 " gives first 1 and last 4, so 4 characters are kept; a name of blanks alone comes
    // back empty.
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(" \t");
    return std::string(name.substr(first, last - first + 1));
}

namespace {

struct numbered_name {
    std::string_view stem;  // all before the trailing digits
    std::string_view digits;
};

// "COM12" splits into "COM" and "12"; without trailing digits the second part is empty. Both are
// views into name, which must outlive them.
numbered_name split_number(std::string_view name) {
    const auto last_other = name.find_last_not_of("0123456789");
    const std::size_t start = last_other == std::string_view::npos ? 0 : last_other + 1;
    return {name.substr(0, start), name.substr(start)};
}

bool follows(const numbered_name& previous, const numbered_name& next) {
    if (previous.stem != next.stem || previous.digits.empty() || next.digits.empty()) return false;
    // Nine digits at most keep the value, and the 1 added to it, within a 32-bit long.
    if (previous.digits.size() > 9 || next.digits.size() > 9) return false;
    // A range shows no zero padding in between, so "COM08" does not continue "COM7", though
    // "COM10" continues "COM09".
    if (next.digits.size() > 1 && next.digits[0] == '0') return false;
    const auto value = [](std::string_view digits) {
        long number = 0;
        for (const char digit : digits) number = number * 10 + (digit - '0');
        return number;
    };
    return value(previous.digits) + 1 == value(next.digits);
}

}  // namespace

// COM1, COM2, COM3, COM7 become "COM1-3, COM7". Order matters: a duplicate or a descending number
// starts a new range.
std::string name_ranges(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t first = 0; first < names.size();) {
        std::size_t last = first;
        while (last + 1 < names.size() && follows(split_number(names[last]), split_number(names[last + 1]))) ++last;
        if (!text.empty()) text += ", ";
        text += names[first];
        if (last > first) text.append("-").append(split_number(names[last]).digits);
        first = last + 1;
    }
    return text;
}

std::string probe_ports() {
    std::string list;
    std::vector<std::string> absent;
    for (const std::string& name : serial::candidate_port_names()) {
        // A port of the probe's own, closed again at the end of the statement.
        const serial::open_failure why = serial::port().open(name.c_str(), serial::line_settings::probe);
        if (why == serial::open_failure::none) {
            list += '|';
            list += name;
            journal::write(journal::port_listed{name});
        } else if (why == serial::open_failure::absent) {
            absent.push_back(name);  // most candidates: summed up in one line
        } else if (journal::enabled()) {
            journal::write(journal::port_not_listed{name, serial::open_failure_text(why)});
        }
    }
    if (!absent.empty() && journal::enabled()) {
        journal::write(journal::candidates_absent{static_cast<std::int64_t>(absent.size()), name_ranges(absent)});
    }
    // Empty when no candidate opens; the dialog is still shown, with the prefix alone.
    return list;
}

// A failed open leaves line_end_seen as it was.
serial::open_failure open_working_link(const std::string& name) {
    const serial::open_failure why = state().working_link.open(name.c_str(), serial::line_settings::working);
    // A link opened afresh, perhaps to another board: nothing seen on it yet.
    if (why == serial::open_failure::none) state().line_end_seen = false;
    return why;
}

std::string run_port_selection() {
    const std::string message = port_choice_prefix + probe_ports();
    // The name is used as typed, less the blanks around it (invisible to
    // the user; Windows ignores a trailing one, Linux would not find the
    // device), and is not checked against the list.
    const std::string typed = port_choice_dialog(port_choice_title, message.c_str());
    const std::string answer = without_surrounding_blanks(typed);
    // An answer of blanks alone is journalled below as no name, not as trimmed.
    if (answer != typed && !answer.empty() && journal::enabled()) {
        journal::write(journal::blanks_removed{text::windows1252_to_utf8(answer)});
    }
    if (answer.empty()) {
        journal::write(journal::no_port_name{});
    } else if (const serial::open_failure why = open_working_link(answer); why == serial::open_failure::none) {
        journal::write(
            journal::port_opening{text::windows1252_to_utf8(answer), journal::opening::opened, working_settings_text});
    } else {
        journal::write(journal::port_opening{text::windows1252_to_utf8(answer), journal::opening::not_opened,
                                             serial::open_failure_text(why)});
    }
    // Returned even when the open failed: the load keeps it as port_name, and each exchange that
    // finds the link closed tries it again. An empty name is never tried.
    return answer;
}

}  // namespace vardelo
