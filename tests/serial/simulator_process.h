// A scale simulator run as a child process (POSIX): its pty path, its log,
// its control channel on standard input. Ended with SIGTERM when destroyed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace serial_test {

class simulator_process {
  public:
    // Starts SCALE_SIMULATOR_PATH with `arguments` and a log of its own.
    // With `control` false its standard input is /dev/null.
    explicit simulator_process(const std::vector<std::string>& arguments = {}, bool control = true);
    ~simulator_process();
    simulator_process(const simulator_process&) = delete;
    simulator_process& operator=(const simulator_process&) = delete;

    // Empty when the simulator did not start or printed nothing in time.
    const std::string& path() const { return path_; }
    const std::string& log_path() const { return log_path_; }
    pid_t pid() const { return pid_; }

    // Sends one control line and waits until the log acknowledges it; false
    // when no acknowledgement came or it reported an error.
    bool control(const std::string& line);
    // Sends a line without waiting (for quit, vanish).
    void send_line(const std::string& line);
    // Closes the control channel (the simulator sees end of file).
    void close_control();

    // The exit status once the process has ended, or nothing at the deadline.
    std::optional<int> wait_exit(int timeout_ms);
    void terminate();

    // Everything it wrote on standard output after the first line (until exit).
    static std::string run_to_end(const std::vector<std::string>& arguments, int& status);

  private:
    pid_t pid_ = -1;
    int control_fd_ = -1;
    int output_fd_ = -1;
    std::optional<int> status_;
    std::string path_;
    std::string directory_;
    std::string log_path_;
};

}  // namespace serial_test
