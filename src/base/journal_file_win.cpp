#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/journal_file.h"

namespace vardelo::journal {

std::FILE* open_journal_file() {
    // The process environment block, where a host's SetEnvironmentVariable
    // lands; the C runtime's copy may be older. Wide, so that any path works.
    const DWORD length = GetEnvironmentVariableW(L"VARDELO_JOURNAL", nullptr, 0);
    if (length <= 1) return nullptr;
    std::vector<wchar_t> path(length);
    if (GetEnvironmentVariableW(L"VARDELO_JOURNAL", path.data(), length) + 1 != length) return nullptr;
    return _wfopen(path.data(), L"ab");
}

local_time local_time_now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds};
}

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace vardelo::journal
