// Linux: the closer runs xdotool, which finds the window by its title and
// sends it Escape, the library's cancel key. The host itself must not open
// libX11: whether the library leaves it loaded is part of what is measured.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "port_question_closer.h"

extern char** environ;

namespace {

std::thread closer;
std::atomic<bool> call_returned{false};
std::atomic<bool> closed{false};

// Runs xdotool with `arguments`; its standard output, "" when it fails.
std::string run_xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    if (pipe(output) != 0) return {};
    posix_spawn_file_actions_t redirections;
    posix_spawn_file_actions_init(&redirections);
    posix_spawn_file_actions_adddup2(&redirections, output[1], 1);
    posix_spawn_file_actions_addclose(&redirections, output[0]);
    posix_spawn_file_actions_addopen(&redirections, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "xdotool", &redirections, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&redirections);
    close(output[1]);
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    if (spawned != 0) return {};
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// Escape goes to every visible window with the question's title until the
// call returns: a key sent while the window was still being set up may be
// lost. A search that started before the call returned still counts: its
// window may be the one whose Escape ended the call.
void close_when_shown() {
    // xdotool reads the title as a regular expression.
    std::string title = port_question_title;
    title.replace(title.find('+'), 1, "\\+");
    for (;;) {
        const std::string windows = run_xdotool({"search", "--onlyvisible", "--name", title});
        if (!windows.empty()) {
            // The key's own status is no news: the window may be gone before
            // xdotool has finished with it.
            run_xdotool({"key", "--window", windows.substr(0, windows.find('\n')), "Escape"});
            closed = true;
        }
        if (call_returned) return;
        const timespec pause{0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

void start_closing_port_question() {
    call_returned = false;
    closed = false;
    closer = std::thread(close_when_shown);
}

bool port_question_closed() {
    call_returned = true;
    closer.join();
    return closed;
}
