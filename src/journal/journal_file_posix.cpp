#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "journal/journal_file.h"

namespace vardelo::journal {

namespace {

int journal_descriptor = -1;

}  // namespace

bool open_journal_file() {
    const char* path = std::getenv("VARDELO_JOURNAL");
    if (path == nullptr || path[0] == '\0') return false;
    // Looked at before it is opened: opening a serial device would reset a
    // board, opening a FIFO could wait for a reader.
    struct stat before {};
    if (stat(path, &before) == 0 && !S_ISREG(before.st_mode)) return false;
    // O_NONBLOCK: should the path become a FIFO meanwhile, the open fails at
    // once instead of waiting; "CLOEXEC": programs the host starts do not
    // inherit it.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return false;
    }
    journal_descriptor = fd;
    return true;
}

void close_journal_file() {
    if (journal_descriptor < 0) return;
    ::close(journal_descriptor);
    journal_descriptor = -1;
}

void append_journal_line(std::string_view line) {
    if (journal_descriptor < 0) return;
    // One write on an O_APPEND descriptor: the line lands whole at the end.
    while (::write(journal_descriptor, line.data(), line.size()) < 0 && errno == EINTR) {}
}

std::string_view line_end() { return "\n"; }

local_time local_time_now() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(now.tv_usec / 1000)};
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

std::string library_file_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_file_path), &info) == 0 || info.dli_fname == nullptr) return "?";
    return info.dli_fname;
}

std::string host_program_path() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "?";
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace vardelo::journal
