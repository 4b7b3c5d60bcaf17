// A child process that asks the port question while the test plays the user,
// and the small tools the Linux dialog tests share.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialog_test {

inline constexpr char dialog_title[] = "Choix du port de communication pour Arduino+SEN0160";
inline constexpr char port_message[] = "disponibles : |/dev/ttyUSB0|/dev/ttyACM1";

class deadline {
  public:
    explicit deadline(std::chrono::milliseconds allowed) : end_(std::chrono::steady_clock::now() + allowed) {}
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }
    int remaining_ms() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

  private:
    std::chrono::steady_clock::time_point end_;
};

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

inline std::string unhex(std::string_view text) {
    auto value = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; };
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
    }
    return bytes;
}

// Splits "a\nb\nc" into its lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Appends what can be read from `fd` now; false once it reached its end.
inline bool read_available(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

inline void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Runs `body` in a child process; what it returns is the child's report,
// read back by report(). The child never returns into the test framework.
class forked_child {
  public:
    explicit forked_child(const std::function<std::string()>& body) {
        int report_pipe[2];
        if (pipe(report_pipe) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(report_pipe[0]);
            const std::string report = body();
            write_all(report_pipe[1], report);
            _exit(0);
        }
        close(report_pipe[1]);
        report_fd_ = report_pipe[0];
    }
    ~forked_child() {
        if (report_fd_ >= 0) {
            close(report_fd_);
        }
        if (pid_ > 0) {
            // Only when a test gave up on it: it is ours, by its id.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    forked_child(const forked_child&) = delete;
    forked_child& operator=(const forked_child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The whole report, once the child has closed it and ended; nullopt
    // when that does not happen before the deadline. Meanwhile whatever
    // comes on `also_fd` (if not -1) is appended to `also`.
    std::optional<std::string> report(const deadline& until, int also_fd = -1, std::string* also = nullptr) {
        std::string report;
        bool open = true;
        while (open) {
            pollfd watched[2] = {{report_fd_, POLLIN, 0}, {also_fd, POLLIN, 0}};
            const int count = also_fd >= 0 ? 2 : 1;
            const int ready = poll(watched, count, until.remaining_ms());
            if (ready == 0 || until.passed()) {
                return std::nullopt;
            }
            if (ready < 0) {
                continue;
            }
            if (watched[0].revents != 0) {
                open = read_available(report_fd_, report);
            }
            if (count == 2 && watched[1].revents != 0 && !read_available(also_fd, *also)) {
                also_fd = -1;
            }
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) {
            return std::nullopt;
        }
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::nullopt;
        }
        return report;
    }

  private:
    pid_t pid_ = -1;
    int report_fd_ = -1;
};

}  // namespace dialog_test
