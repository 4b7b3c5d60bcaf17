// Windows: the library's import slots of QueryPerformanceCounter and Sleep,
// which the loader fills at each load, are pointed at this host's own.
#include <windows.h>

#include <cstring>

#include "library_clock.h"

namespace {

LONGLONG clock_advance_counts = 0;
long sleeps = 0;

BOOL WINAPI advanced_performance_counter(LARGE_INTEGER* count) {
    const BOOL read = QueryPerformanceCounter(count);
    if (read) count->QuadPart += clock_advance_counts;
    return read;
}

void WINAPI counted_sleep(DWORD ms) {
    ++sleeps;
    Sleep(ms);
}

// The import slot of `function` from `dll` in the loaded `module`, found by
// name in its import directory; nullptr when it imports no such function.
ULONG_PTR* import_slot(HMODULE module, const char* dll, const char* function) {
    auto* const base = reinterpret_cast<unsigned char*>(module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        // The names, in the lookup table, and the slots the loader filled, side by side.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0)
                return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool point_slot(HMODULE module, const char* function, void* replacement) {
    ULONG_PTR* const slot = import_slot(module, "kernel32.dll", function);
    DWORD protection = 0;
    if (slot == nullptr || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

}  // namespace

std::string watch_library_clock(void* library) {
    const auto module = static_cast<HMODULE>(library);
    if (!point_slot(module, "QueryPerformanceCounter", reinterpret_cast<void*>(&advanced_performance_counter)))
        return "the library imports no QueryPerformanceCounter from KERNEL32";
    if (!point_slot(module, "Sleep", reinterpret_cast<void*>(&counted_sleep)))
        return "the library imports no Sleep from KERNEL32";
    return {};
}

void advance_library_clock(double ms) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    clock_advance_counts += static_cast<LONGLONG>(ms * static_cast<double>(frequency.QuadPart) / 1000.0);
}

long library_sleeps() { return sleeps; }
