#include <windows.h>

#include <string>
#include <vector>

#include "journal/journal_file.h"

namespace vardelo::journal {

namespace {

HANDLE journal_handle = INVALID_HANDLE_VALUE;

std::string utf8_of(const wchar_t* wide, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "?";
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string module_path(HMODULE module) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "?";
        if (length < path.size()) return utf8_of(path.data(), static_cast<int>(length));
        path.resize(path.size() * 2);
    }
}

}  // namespace

bool open_journal_file() {
    // The process environment block, where a host's SetEnvironmentVariable
    // lands; the C runtime's copy may be older. Wide, so that any path works.
    const DWORD length = GetEnvironmentVariableW(L"VARDELO_JOURNAL", nullptr, 0);
    if (length <= 1) return false;
    std::vector<wchar_t> path(length);
    if (GetEnvironmentVariableW(L"VARDELO_JOURNAL", path.data(), length) + 1 != length) return false;
    // A device name ("\\.\COM3") is never opened: that alone would reset a board.
    if (path.size() > 4 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'.' && path[3] == L'\\') return false;
    const DWORD attributes = GetFileAttributesW(path.data());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // Append-only access: every write lands at the end, whole.
    const HANDLE file =
        CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A pipe or a device (NUL, CON, a COM port) could make writes wait.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    journal_handle = file;
    return true;
}

void close_journal_file() {
    if (journal_handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(journal_handle);
    journal_handle = INVALID_HANDLE_VALUE;
}

void append_journal_line(std::string_view line) {
    if (journal_handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(journal_handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string_view line_end() { return "\r\n"; }

local_time local_time_now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds};
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::string library_file_path() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&library_file_path), &module)) {
        return "?";
    }
    return module_path(module);
}

std::string host_program_path() { return module_path(nullptr); }

}  // namespace vardelo::journal
