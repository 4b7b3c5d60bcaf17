// Windows: the open handles and their kinds, toolhelp's thread list, the TLS
// bitmap, the heaps' live blocks and the committed private pages.
#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "process_probe.h"

namespace {

// The process's handles, found by their values. GetProcessHandleCount
// would be simpler, but Wine answers it with 0 whatever is open.
std::vector<HANDLE> open_handles() {
    std::vector<HANDLE> handles;
    handles.reserve(4096);
    // Values are multiples of 4, handed out lowest first: past a long run of
    // unused values there are no more.
    constexpr int run_past_last = 4096;
    int unused_run = 0;
    for (ULONG_PTR value = 4; unused_run < run_past_last; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (GetHandleInformation(handle, &flags)) {
            handles.push_back(handle);
            unused_run = 0;
        } else {
            ++unused_run;
        }
    }
    return handles;
}

long long thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

long long lowest_free_tls_slot() {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) return -1;
    TlsFree(slot);
    return slot;
}

// Every heap of the process (msvcrt's malloc has its own), walked block by
// block: the live bytes, exact, whatever the pages look like.
long long live_heap_bytes() {
    HANDLE heaps[256];
    const DWORD heap_count = GetProcessHeaps(256, heaps);
    long long total = 0;
    for (DWORD i = 0; i < heap_count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Committed private pages, from the address space itself: thread stacks,
// heap segments and VirtualAlloc blocks all show here.
long long committed_private_bytes() {
    long long total = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region{};
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += static_cast<long long>(region.RegionSize);
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

using query_object_function = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int object_type_information = 2;

std::string kind_of(query_object_function query, HANDLE handle) {
    alignas(8) unsigned char buffer[1024] = {};
    if (query(handle, object_type_information, buffer, sizeof buffer, nullptr) < 0) return "?";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    std::string kind;
    for (USHORT i = 0; i < name->Length / sizeof(wchar_t); ++i) {
        kind.push_back(static_cast<char>(name->Buffer[i]));
    }
    return kind;
}

}  // namespace

process_usage measure_process() {
    process_usage usage;
    // First, before the snapshot below opens a handle of its own.
    usage.handles = static_cast<long long>(open_handles().size());
    usage.threads = thread_count();
    usage.free_tls_slot = lowest_free_tls_slot();
    usage.heap_bytes = live_heap_bytes();
    usage.private_bytes = committed_private_bytes();
    return usage;
}

std::map<std::string, long long> handles_by_kind() {
    std::map<std::string, long long> kinds;
    // Through void*: FARPROC is a function type of its own.
    const auto query = reinterpret_cast<query_object_function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return kinds;
    for (const HANDLE handle : open_handles()) ++kinds[kind_of(query, handle)];
    return kinds;
}

bool library_still_loaded(const char*, void* library) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(library), &module) &&
           module == static_cast<HMODULE>(library);
}
