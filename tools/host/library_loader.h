// Loads a driver library by path and finds its exports: one file per
// platform (library_loader_posix.cpp, library_loader_win.cpp).
#pragma once

#include <memory>
#include <string>

namespace vardelo_host {

// The generic function-pointer type an export address is handed out as; the
// caller casts it to the export's real type.
using ExportAddress = void (*)();

class DriverLibrary {
 public:
  // Loads the file at path (a name without a folder means the current
  // folder, never a search path). On failure returns nullptr and sets reason
  // to a short UTF-8 explanation that does not repeat the path.
  static std::unique_ptr<DriverLibrary> load(const std::string& path, std::string& reason);

  // Unloads the library.
  ~DriverLibrary();

  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // The address of the export with this exact name, or nullptr.
  ExportAddress find_export(const char* name) const;

 private:
  explicit DriverLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace vardelo_host
