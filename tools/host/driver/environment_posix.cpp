/*
 * Provides the environment and file helpers on POSIX systems, with failures shown as nullopt,
 * false or a fallback path. It finds the program's folder through Linux's /proc.
 */
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "driver/environment.h"

namespace vardelo_host {

std::optional<std::string> environment_value(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later setenv may invalidate the pointer from getenv. A variable set
    // to nothing gives "", not nullopt.
    return std::string(value);
}

bool set_environment_value(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

std::optional<std::string> create_private_temporary_file() {
    const char* folder = ::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vardelo-journal.XXXXXX";
    // mkstemp creates the file with mode 0600.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    // mkstemp has replaced the six X in place, so pattern is now the real path. Closing the
    // descriptor leaves the empty file on disk.
    return pattern;
}

std::string path_beside_program(const std::string& file_name) {
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return "./" + file_name;
    // readlink writes no terminating NUL, so the length sets the end. Erasing after the last slash
    // turns "/opt/a/tool" into "/opt/a/".
    std::string folder(program, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    return folder + file_name;
}

}  // namespace vardelo_host
