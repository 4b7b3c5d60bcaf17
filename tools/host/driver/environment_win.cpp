/*
 * Provides the environment and file helpers through the wide-character Windows API. Names and
 * values are converted from UTF-8 on the way in and back to UTF-8 on the way out, so callers do
 * not handle wide text.
 */
#include <windows.h>

#include <string>

#include "driver/environment.h"
#include "screen/windows_text.h"

namespace vardelo_host {
std::optional<std::string> environment_value(const char* name) {
    const std::wstring wide_name = wide_text(name);
    // With no buffer the call returns the size needed, counting the terminating NUL.
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    // The second call returns the length without the NUL, so resizing drops it: "abc" needs a size
    // of 4 and is then cut to 3.
    value.resize(written);
    return utf8_text(value);
}

bool set_environment_value(const char* name, const std::string& value) {
    // The process's environment block, which the driver reads with
    // GetEnvironmentVariable; the C runtime's own copy would not reach it.
    return ::SetEnvironmentVariableW(wide_text(name).c_str(), wide_text(value).c_str()) != 0;
}

std::optional<std::string> create_private_temporary_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
    // both cases are refused.
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    // The user's own temporary folder; GetTempFileName creates the file.
    wchar_t path[MAX_PATH];
    if (::GetTempFileNameW(folder, L"vdj", 0, path) == 0) return std::nullopt;
    return utf8_text(path);
}

std::string path_beside_program(const std::string& file_name) {
    std::wstring program(MAX_PATH, L'\0');
    // A path that does not fit is cut and the returned length equals the buffer size. A length
    // below the size therefore proves the path is whole; otherwise the buffer doubles, from 260 to
    // 520 and so on, and the call is repeated.
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) return file_name;
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    const auto slash = program.find_last_of(L"\\/");
    return utf8_text(slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + file_name;
}

}  // namespace vardelo_host
