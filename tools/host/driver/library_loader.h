// Loads a driver library by path and finds its exports: one file per
// platform (library_loader_posix.cpp, library_loader_win.cpp).
#pragma once

#include <memory>
#include <string>

namespace vardelo_host {

// The generic function-pointer type an export address is handed out as; the
// caller casts it to the export's real type.
using export_address = void (*)();

class driver_library {
  public:
    // Loads the file at path (a name without a folder means the current
    // folder, never a search path). On failure returns nullptr and sets reason
    // to a short UTF-8 explanation that does not repeat the path.
    static std::unique_ptr<driver_library> load(const std::string& path, std::string& reason);

    // Unloads the library.
    ~driver_library();

    driver_library(const driver_library&) = delete;
    driver_library& operator=(const driver_library&) = delete;

    // The address of the export with this exact name, or nullptr.
    export_address find_export(const char* name) const;

  private:
    explicit driver_library(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace vardelo_host
