// The port question on the controlling terminal, for hosts that run
// without a display: the title, the message, a prompt, one line read back.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "port_choice/port_choice_posix.h"
#include "port_choice/question_journal.h"

namespace vardelo::port_choice {

namespace {

bool write_all(int terminal, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(terminal, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Line editing with echo for the time of the question: the host may have
// left its terminal raw. Put back exactly as found, and only if changed.
class line_editing {
  public:
    explicit line_editing(int terminal) : terminal_(terminal) {
        if (tcgetattr(terminal_, &found_) != 0) {
            return;
        }
        termios wanted = found_;
        wanted.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
        wanted.c_iflag |= ICRNL;
        wanted.c_iflag &= ~static_cast<tcflag_t>(IGNCR | INLCR);
        wanted.c_oflag |= OPOST | ONLCR;
        if (wanted.c_lflag != found_.c_lflag || wanted.c_iflag != found_.c_iflag || wanted.c_oflag != found_.c_oflag) {
            changed_ = tcsetattr(terminal_, TCSADRAIN, &wanted) == 0;
        }
    }
    ~line_editing() {
        if (changed_) {
            tcsetattr(terminal_, TCSADRAIN, &found_);
        }
    }
    line_editing(const line_editing&) = delete;
    line_editing& operator=(const line_editing&) = delete;

  private:
    int terminal_;
    termios found_{};
    bool changed_ = false;
};

enum class line_end { enter, end_of_input };

// In canonical mode a read returns at most one line; a long line comes in
// several pieces.
line_end read_line(int terminal, std::string& line) {
    char piece[256];
    for (;;) {
        const ssize_t got = read(terminal, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // End of input (Ctrl-D), or the terminal hung up.
            return line_end::end_of_input;
        }
        const std::string_view text(piece, static_cast<size_t>(got));
        const size_t newline = text.find('\n');
        line.append(text.substr(0, newline));
        if (newline != std::string_view::npos) {
            return line_end::enter;
        }
    }
}

}  // namespace

std::string ask_on_terminal(int terminal, const char* title, const char* message) {
    const line_editing editing(terminal);
    std::string question;
    question.append(title).append("\n").append(message).append("\n");
    question.append("Port : ");
    if (!write_all(terminal, question)) {
        journal_not_asked(journal::question_end::terminal_unusable);
        return {};
    }
    journal_asked(journal::question_place::terminal, message);

    std::string line;
    if (read_line(terminal, line) == line_end::end_of_input) {
        // Leave the cursor on a fresh line after ^D.
        write_all(terminal, "\n");
        journal_answer({});
        return {};
    }
    journal_answer(line);
    return line;
}

}  // namespace vardelo::port_choice
