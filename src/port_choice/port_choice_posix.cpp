// The port question on Linux: a window when an X display is reachable,
// otherwise a question on the controlling terminal, otherwise a cancel.
#include "port_choice/port_choice_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "port_choice/port_choice_posix.h"
#include "port_choice/question_journal.h"

namespace vardelo {

std::string port_choice_dialog(const char* title, const char* message) {
    title = title != nullptr ? title : "";
    message = message != nullptr ? message : "";

    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        if (std::optional<std::string> answer = port_choice::ask_on_x_display(title, message)) {
            return *answer;
        }
    }
    // The controlling terminal, never the host's standard streams: those may
    // be pipes or files the host owns. Without one the open fails.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        port_choice::journal_not_asked(journal::question_end::nobody_to_ask);
        return {};
    }
    // A host started in the background of its terminal would be stopped
    // (SIGTTIN, SIGTTOU) as soon as it read or wrote there: only the
    // terminal's foreground job may be asked.
    if (tcgetpgrp(terminal) != getpgrp()) {
        close(terminal);
        port_choice::journal_not_asked(journal::question_end::in_the_background);
        return {};
    }
    std::string answer = port_choice::ask_on_terminal(terminal, title, message);
    close(terminal);
    return answer;
}

}  // namespace vardelo
