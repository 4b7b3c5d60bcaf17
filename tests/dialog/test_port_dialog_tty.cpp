// The port question on a terminal: a child process in a session of its own,
// whose controlling terminal is a pseudo-terminal this test plays the user on.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "forked_child.h"
#include "port_choice/port_choice_dialog.h"

namespace {

using dialog_test::deadline;
using dialog_test::forked_child;
using namespace std::chrono_literals;

// The host's standard input holds this; the question must leave it unread.
constexpr char host_input[] = "host's own input\n";

bool same_terminal_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What the child saw of its own call.
struct child_outcome {
    std::string answer;
    std::string host_input_left;
    bool terminal_mode_kept = false;
};

std::optional<child_outcome> parse(const std::optional<std::string>& report) {
    if (!report) {
        return std::nullopt;
    }
    const std::vector<std::string> fields = dialog_test::lines_of(*report);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return child_outcome{dialog_test::unhex(fields[0]), dialog_test::unhex(fields[1]), fields[2] == "1"};
}

// The host's standard streams: pipes this test holds, so that anything the
// question reads from or writes to them shows.
struct host_streams {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};

    host_streams() {
        if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0) {
            return;
        }
        dialog_test::write_all(input[1], host_input);
        close(input[1]);
        input[1] = -1;
    }
    ~host_streams() {
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    host_streams(const host_streams&) = delete;
    host_streams& operator=(const host_streams&) = delete;

    // In the child: the pipes become its standard streams.
    void become_standard_streams() const {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
    }
    // In the parent, once the child is gone: what it wrote there.
    std::string written() {
        close(output[1]);
        close(errors[1]);
        output[1] = errors[1] = -1;
        std::string text;
        // Every writer is gone by now: each read ends at the end of the pipe.
        for (int fd : {output[0], errors[0]}) {
            while (dialog_test::read_available(fd, text)) {}
        }
        return text;
    }
};

// Run in the child: the question, then what it saw.
std::string ask_and_report(int terminal) {
    termios before{};
    const bool have_mode = terminal >= 0 && tcgetattr(terminal, &before) == 0;
    const std::string answer = vardelo::port_choice_dialog(dialog_test::dialog_title, dialog_test::port_message);
    termios after{};
    const bool kept = !have_mode || (tcgetattr(terminal, &after) == 0 && same_terminal_mode(before, after));
    std::string left;
    while (dialog_test::read_available(STDIN_FILENO, left)) {}
    return dialog_test::hex(answer) + "\n" + dialog_test::hex(left) + "\n" + (kept ? "1" : "0");
}

enum class terminal_start { line_mode, raw_mode };

struct terminal_case {
    const char* what;
    const char* display;  // DISPLAY for the child, nullptr for unset
    terminal_start start;
    std::string typed;  // sent once the prompt shows
    bool hang_up;       // then the test closes its end of the terminal
    std::string expected;
    const char* echoed;  // must appear in what the terminal shows, unless nullptr
};

// Failures name the case, not its bytes.
void PrintTo(const terminal_case& c, std::ostream* out) { *out << c.what; }

const terminal_case terminal_cases[] = {
    {"a name", nullptr, terminal_start::line_mode, "Com5\n", false, "Com5", "Com5"},
    {"blanks and upper case as typed", nullptr, terminal_start::line_mode, "  /dev/ttyUSB0 X \n", false,
     "  /dev/ttyUSB0 X ", nullptr},
    {"an empty line is empty, and no answer is proposed", nullptr, terminal_start::line_mode, "\n", false, "",
     "Port : "},
    {"end of input on an empty line cancels", nullptr, terminal_start::line_mode, "\x04", false, "", nullptr},
    {"end of input after an unfinished line cancels", nullptr, terminal_start::line_mode, "Com5\x04\x04", false, "",
     nullptr},
    {"the terminal hanging up cancels", nullptr, terminal_start::line_mode, "Com5", true, "", nullptr},
    {"carriage return ends the line", nullptr, terminal_start::line_mode, "Com5\r", false, "Com5", nullptr},
    {"the terminal's erase key edits the line", nullptr, terminal_start::line_mode,
     "Com6\x7f"
     "5\n",
     false, "Com5", nullptr},
    {"a line longer than one read", nullptr, terminal_start::line_mode, std::string(700, 'x') + "\n", false,
     std::string(700, 'x'), nullptr},
    {"bytes beyond ASCII come back as typed", nullptr, terminal_start::line_mode, "Port\xE9\n", false, "Port\xE9",
     nullptr},
    {"a raw terminal is line-edited for the question, then put back", nullptr, terminal_start::raw_mode, "Com5\r",
     false, "Com5", "Com5"},
    {"an unreachable display falls back to the terminal", ":99999", terminal_start::line_mode, "Com5\n", false, "Com5",
     nullptr},
};

class PortDialogTerminal : public ::testing::TestWithParam<terminal_case> {};

TEST_P(PortDialogTerminal, AnswersFromTheControllingTerminalOnly) {
    const terminal_case& c = GetParam();
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    host_streams streams;

    forked_child child([&] {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // A host that outlives its terminal; the default would end it.
        signal(SIGHUP, SIG_IGN);
        streams.become_standard_streams();
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        if (c.start == terminal_start::raw_mode) {
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        return ask_and_report(slave);
    });
    close(slave);
    ASSERT_TRUE(child.started());

    // The question, then the answer once the prompt is there.
    std::string shown;
    const auto prompt_shown = [&shown] {
        const size_t message_at = shown.find(dialog_test::port_message);
        return message_at != std::string::npos &&
               shown.find(" : ", message_at + std::strlen(dialog_test::port_message)) != std::string::npos;
    };
    const deadline until(20s);
    while (!prompt_shown() && !until.passed()) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, until.remaining_ms()) > 0 && !dialog_test::read_available(master, shown)) {
            break;
        }
    }
    const size_t title_at = shown.find(dialog_test::dialog_title);
    const size_t message_at = shown.find(dialog_test::port_message);
    ASSERT_NE(title_at, std::string::npos) << "shown: " << shown;
    ASSERT_NE(message_at, std::string::npos) << "shown: " << shown;
    EXPECT_LT(title_at, message_at);
    dialog_test::write_all(master, c.typed);
    if (c.hang_up) {
        close(master);
        master = -1;
    }

    const std::optional<child_outcome> outcome = parse(child.report(until, master, &shown));
    if (master >= 0) {
        close(master);
    }
    ASSERT_TRUE(outcome) << "the question did not end by itself";
    EXPECT_EQ(dialog_test::hex(outcome->answer), dialog_test::hex(c.expected));
    if (c.echoed != nullptr) {
        EXPECT_NE(shown.find(c.echoed), std::string::npos) << "shown: " << shown;
    }
    EXPECT_EQ(outcome->host_input_left, host_input) << "the host's standard input was read";
    EXPECT_EQ(streams.written(), "") << "the host's standard output or error was written";
    if (!c.hang_up) {
        EXPECT_TRUE(outcome->terminal_mode_kept) << "the terminal was left in another mode";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PortDialogTerminal, ::testing::ValuesIn(terminal_cases),
                         [](const ::testing::TestParamInfo<terminal_case>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// A host started in the background of a terminal (a shell job with "&"):
// reading the terminal would stop it with SIGTTIN, writing with SIGTTOU. It
// is not asked; the question is a cancel, and the terminal shows nothing.
TEST(PortDialogBackground, AProcessOutsideTheForegroundGroupIsNotAsked) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    host_streams streams;
    forked_child child([&] {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_lflag |= TOSTOP;  // a background write stops the writer too
        tcsetattr(slave, TCSANOW, &mode);
        unsetenv("DISPLAY");
        streams.become_standard_streams();
        // The session leader keeps the foreground; the host is a job of
        // its own, in the background.
        int report[2];
        if (pipe(report) != 0) return std::string("no pipe");
        const pid_t job = fork();
        if (job == 0) {
            close(report[0]);
            setpgid(0, 0);
            dialog_test::write_all(report[1], ask_and_report(slave));
            _exit(0);
        }
        close(report[1]);
        int status = 0;
        waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            waitpid(job, nullptr, 0);
            return std::string("stopped by signal ") + std::to_string(WSTOPSIG(status));
        }
        std::string text;
        while (dialog_test::read_available(report[0], text)) {}
        return text;
    });
    close(slave);
    ASSERT_TRUE(child.started());
    std::string shown;
    const std::optional<std::string> report = child.report(deadline(20s), master, &shown);
    close(master);
    ASSERT_TRUE(report) << "the question waited for someone";
    const std::optional<child_outcome> outcome = parse(report);
    ASSERT_TRUE(outcome) << *report;
    EXPECT_EQ(outcome->answer, "");
    EXPECT_EQ(shown, "") << "the background host wrote on the terminal";
    EXPECT_EQ(outcome->host_input_left, host_input) << "the host's standard input was read";
}

struct no_terminal_case {
    const char* what;
    const char* display;
};

class PortDialogNowhere : public ::testing::TestWithParam<no_terminal_case> {};

// Neither a display nor a controlling terminal: nobody can be asked.
TEST_P(PortDialogNowhere, CancelsAtOnce) {
    const no_terminal_case& c = GetParam();
    host_streams streams;
    forked_child child([&] {
        setsid();  // a new session has no controlling terminal
        streams.become_standard_streams();
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        return ask_and_report(-1);
    });
    ASSERT_TRUE(child.started());
    const std::optional<child_outcome> outcome = parse(child.report(deadline(20s)));
    ASSERT_TRUE(outcome) << "the question waited for someone";
    EXPECT_EQ(outcome->answer, "");
    EXPECT_EQ(outcome->host_input_left, host_input) << "the host's standard input was read";
    EXPECT_EQ(streams.written(), "") << "the host's standard output or error was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortDialogNowhere,
    ::testing::Values(no_terminal_case{"DISPLAY unset", nullptr}, no_terminal_case{"DISPLAY empty", ""},
                      no_terminal_case{"DISPLAY unreachable", ":99999"}),
    [](const ::testing::TestParamInfo<no_terminal_case>& info) {
        return std::string(info.index == 0 ? "DisplayUnset" : info.index == 1 ? "DisplayEmpty" : "DisplayUnreachable");
    });

}  // namespace
