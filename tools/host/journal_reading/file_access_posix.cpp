/*
 * Looks at, reads and removes files through the system's own calls. The functions share no state,
 * and each descriptor is closed before its function returns. Links are followed, since stat is
 * used and not lstat.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "journal_reading/file_access.h"

namespace vardelo_host {

std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(status.st_size);
}

std::optional<std::string> file_content_from(const std::string& path, std::uintmax_t offset) {
    // Not inherited by the programs the tool or the driver may start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    // pread carries its own position, so an offset at or past the end gives 0 at once and an empty
    // string. A read error ends the loop too, and what was gathered before it is returned.
    for (auto at = static_cast<off_t>(offset);;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, at);
        if (count <= 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
    ::close(fd);
    return content;
}

kind_of_path path_kind(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return kind_of_path::missing;
    return S_ISREG(status.st_mode) ? kind_of_path::regular_file : kind_of_path::other;
}

bool can_append_to(const std::string& path) {
    // With O_NONBLOCK, a FIFO that has no reader makes the open fail instead of wait.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

}  // namespace vardelo_host
