/*
 * Loads a driver DLL, finds its exports and frees it, turning Windows error codes into French
 * reasons. load checks the path, makes it absolute, and then loads it with error boxes turned off.
 * The object returned owns the module, so export addresses are valid only while it lives.
 */
#include <windows.h>

#include <string>

#include "driver/library_loader.h"
#include "screen/windows_text.h"

namespace vardelo_host {
namespace {

std::string load_failure_reason(DWORD error) {
    switch (error) {
        case ERROR_BAD_EXE_FORMAT:
            // The pointer size tells which build of the tool is running: 4 bytes means 32 bits, so
            // the advice names the other folder.
            return sizeof(void*) == 4
                       ? "ce n'est pas une bibliothèque Windows 32 bits (fichier d'un autre type, ou DLL 64 bits : "
                         "prendre le dossier windows-64-bit et son vardelo-host)"
                       : "ce n'est pas une bibliothèque Windows 64 bits (fichier d'un autre type, ou DLL 32 bits : "
                         "prendre le dossier windows-32-bit et son vardelo-host)";
        // load has already found the file itself, so a missing module at this point is taken to be
        // one of its dependencies.
        case ERROR_MOD_NOT_FOUND: return "une bibliothèque dont elle dépend est introuvable";
        case ERROR_DLL_INIT_FAILED: return "son initialisation a échoué";
        default: return "LoadLibrary a échoué (erreur " + std::to_string(error) + ")";
    }
}

}  // namespace

std::unique_ptr<driver_library> driver_library::load(const std::string& path, std::string& reason) {
    const std::wstring wide_path = wide_text(path);
    const DWORD attributes = ::GetFileAttributesW(wide_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = "fichier introuvable";
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "c'est un dossier, pas une bibliothèque";
        return nullptr;
    }
    // A bare name would be looked up along the DLL search order; the user
    // means the file in the current folder.
    wchar_t full_path[MAX_PATH];
    // When the buffer is too small the result is the size needed, not the length written, hence
    // the test against MAX_PATH. LOAD_WITH_ALTERED_SEARCH_PATH also requires an absolute path.
    const DWORD length = ::GetFullPathNameW(wide_path.c_str(), MAX_PATH, full_path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        reason = "chemin trop long";
        return nullptr;
    }
    // No "cannot load" message box: the tool reports the failure itself.
    const UINT previous_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The library's own dependencies are looked up beside it.
    HMODULE module = ::LoadLibraryExW(full_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before the error mode is restored, since another API call may replace the last error.
    const DWORD error = ::GetLastError();
    ::SetErrorMode(previous_mode);
    if (module == nullptr) {
        reason = load_failure_reason(error);
        return nullptr;
    }
    return std::unique_ptr<driver_library>(new driver_library(module));
}

// Export addresses taken from this module must not be called once it is freed.
driver_library::~driver_library() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

export_address driver_library::find_export(const char* name) const {
    return reinterpret_cast<export_address>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vardelo_host
