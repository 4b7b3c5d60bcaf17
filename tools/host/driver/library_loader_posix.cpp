/*
 * Loads a driver with dlopen, looks up its exports with dlsym and unloads it with dlclose. load
 * checks the path first, so that a missing file or a folder gets a plain reason instead of the
 * loader's own text.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "driver/library_loader.h"

namespace vardelo_host {

std::unique_ptr<driver_library> driver_library::load(const std::string& path, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason =
            errno == ENOENT ? "fichier introuvable" : std::string("fichier illisible (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        reason = "c'est un dossier, pas une bibliothèque";
        return nullptr;
    }
    // Without a slash dlopen would search the library path instead of the file named.
    const std::string dlopen_path = path.find('/') == std::string::npos ? "./" + path : path;
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, rather than at
    // its first call. RTLD_LOCAL keeps the driver's symbols from serving libraries loaded later.
    void* handle = ::dlopen(dlopen_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* detail = ::dlerror();
        std::string why = detail != nullptr ? detail : "raison inconnue";
        // dlerror usually starts with the path, which the caller already prints.
        const std::string path_prefix = dlopen_path + ": ";
        // "./a.so: invalid ELF header" is reduced to "invalid ELF header".
        if (why.starts_with(path_prefix)) {
            why.erase(0, path_prefix.size());
        }
        reason = "ce n'est pas une bibliothèque chargeable (" + why + ")";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<driver_library>(new driver_library(handle));
}

// Addresses handed out by find_export must not be called after this.
driver_library::~driver_library() { ::dlclose(handle_); }

export_address driver_library::find_export(const char* name) const {
    return reinterpret_cast<export_address>(::dlsym(handle_, name));
}

}  // namespace vardelo_host
