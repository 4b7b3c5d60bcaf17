/*
 * Runs the scale simulator as a child with a temporary directory for its log, and talks to it
 * through pipes. The constructor spawns the child and blocks until its first line of output, which
 * becomes the terminal's path; a failure leaves that path empty and throws nothing. Control lines
 * go down one pipe and are confirmed by watching the log. The destructor ends the child first,
 * then closes the pipes and removes the log and its directory.
 */
#include "simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "serial_test_support.h"

extern char** environ;

namespace serial_test {
namespace {

std::string make_directory() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the six X in place, so the pattern has to be a string of
    // our own. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/scale-sim.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Starts the simulator with its standard input and output on the given
// descriptors (-1: /dev/null); returns the pid or -1.
pid_t spawn(const std::vector<std::string>& arguments, int input_fd, int output_fd) {
    std::vector<std::string> words{SCALE_SIMULATOR_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and stay
    // unchanged until posix_spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The first line written on fd, or empty at the deadline or end of file.
std::string first_line(int fd, int timeout_ms) {
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - test_clock::now()).count();
        if (left <= 0) return {};
        pollfd output{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the deadline check above.
        if (poll(&output, 1, static_cast<int>(left)) <= 0) continue;
        char byte = 0;
        // One byte at a time, so that nothing after the newline is taken from the pipe.
        const ssize_t got = ::read(fd, &byte, 1);
        if (got <= 0) return {};
        if (byte == '\n') return line;
        line += byte;
    }
}

}  // namespace

simulator_process::simulator_process(const std::vector<std::string>& arguments, bool control) {
    directory_ = make_directory();
    if (directory_.empty()) return;
    log_path_ = directory_ + "/simulator.log";

    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--log", log_path_});

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // Without O_CLOEXEC the child would inherit the write end of its own input and never see end
    // of file on it.
    if (control && pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) return;
    pid_ = spawn(all, control ? input[0] : -1, output[1]);
    // The child has its own copies by now. The parent drops its copies, so that the output pipe
    // reaches end of file when the child exits.
    if (control) {
        ::close(input[0]);
        control_fd_ = input[1];
    }
    ::close(output[1]);
    output_fd_ = output[0];
    if (pid_ > 0) path_ = first_line(output_fd_, patience_ms);
}

simulator_process::~simulator_process() {
    terminate();
    if (control_fd_ >= 0) ::close(control_fd_);
    if (output_fd_ >= 0) ::close(output_fd_);
    if (!log_path_.empty()) unlink(log_path_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
}

void simulator_process::send_line(const std::string& line) {
    if (control_fd_ < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(control_fd_, text.data(), text.size());
}

bool simulator_process::control(const std::string& line) {
    // Measured before sending, so that an earlier acknowledgement of the same line is not taken
    // for this one.
    const size_t from = read_log(log_path_).size();
    send_line(line);
    const int at = wait_for_log(log_path_, "control " + line + ":", from);
    return at >= 0 && read_log(log_path_)[static_cast<size_t>(at)].text.ends_with(": ok");
}

void simulator_process::close_control() {
    if (control_fd_ >= 0) ::close(control_fd_);
    control_fd_ = -1;
}

std::optional<int> simulator_process::wait_exit(int timeout_ms) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = test_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by signal is told apart from a normal exit: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0 || test_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void simulator_process::terminate() {
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(patience_ms)) {
        kill(pid_, SIGKILL);
        wait_exit(patience_ms);
    }
}

std::string simulator_process::run_to_end(const std::vector<std::string>& arguments, int& status) {
    status = -1;
    int output[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(arguments, -1, output[1]);
    ::close(output[1]);
    std::string text;
    char buffer[4096];
    // Reads to end of file before waiting for the exit; the other way round, a child that filled
    // the pipe would block and never end.
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(output[0]);
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) status = WEXITSTATUS(wait_status);
    return text;
}

}  // namespace serial_test
