// Linux: dlopen and dlsym. The library asks for the port in an X11 window
// when a display is set, else on the controlling terminal: the user closes
// the window with Escape through xdotool, which finds it by its title (the
// host itself must not open libX11: whether the library leaves it loaded is
// what a lifecycle host measures), and a test that holds the host's terminal
// types the answer there.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "library_host/library_host.h"

extern char** environ;

namespace library_host {

void* load_library(const char* path, std::string* why) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && why != nullptr) *why = dlerror();
    return library;
}

void* find_export(void* library, const char* name) { return dlsym(library, name); }

bool unload_library(void* library) { return dlclose(library) == 0; }

double clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

void sleep_ms(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {}
}

namespace {

bool display_set() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

}  // namespace

question_place port_question_place() {
    if (display_set()) return question_place::window;
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (terminal < 0) return question_place::nowhere;
    close(terminal);
    return question_place::terminal;
}

namespace {

std::thread user;
std::atomic<bool> stopping{false};
std::atomic<bool> shown{false};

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
// user is stopped: a key sent while the window was still being set up may
// be lost. A search that started before the stop still counts: its window
// may be the one whose Escape ended the call.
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
            shown = true;
        }
        if (stopping) return;
        const timespec pause{0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

void start_port_question_user(const std::string& answer) {
    stopping = false;
    shown = false;
    // Nothing to close without a display, and an answer is typed on the terminal.
    if (answer.empty() && display_set()) user = std::thread(close_when_shown);
}

port_question_seen stop_port_question_user() {
    stopping = true;
    if (user.joinable()) user.join();
    return {shown, {}};
}

bool call_during_port_question(std::function<void()>) { return false; }

}  // namespace library_host
