/*
 * Looks at, reads and removes files through the wide C runtime calls. The UTF-8 path goes through
 * wide_text at each call, since the narrow functions would take it in the current code page. The
 * functions share no state.
 */
#include <sys/stat.h>

#include <cstdio>

#include "journal_reading/file_access.h"
#include "screen/windows_text.h"

namespace vardelo_host {

std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
    struct _stat64 status {};
    if (::_wstat64(wide_text(path).c_str(), &status) != 0 || (status.st_mode & _S_IFREG) == 0) return std::nullopt;
    return static_cast<std::uintmax_t>(status.st_size);
}

std::optional<std::string> file_content_from(const std::string& path, std::uintmax_t offset) {
    // Wide: a path of any characters opens. The driver holds the file open
    // for appending; msvcrt opens it for reading alongside.
    std::FILE* file = ::_wfopen(wide_text(path).c_str(), L"rb");
    if (file == nullptr) return std::nullopt;
    std::string content;
    // The seek is 64-bit, so offsets beyond 2 GiB fit. Past the end it succeeds and the first
    // fread gives 0, so a shorter file yields an empty string.
    if (::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            content.append(buffer, count);
    }
    std::fclose(file);
    return content;
}

kind_of_path path_kind(const std::string& path) {
    struct _stat64 status {};
    if (::_wstat64(wide_text(path).c_str(), &status) != 0) return kind_of_path::missing;
    return (status.st_mode & _S_IFREG) != 0 ? kind_of_path::regular_file : kind_of_path::other;
}

bool can_append_to(const std::string& path) {
    // Mode "ab" makes a missing file and keeps the content of an existing one.
    std::FILE* file = ::_wfopen(wide_text(path).c_str(), L"ab");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool remove_file(const std::string& path) { return ::_wremove(wide_text(path).c_str()) == 0; }

}  // namespace vardelo_host
