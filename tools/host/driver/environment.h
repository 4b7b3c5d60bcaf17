// What the tool takes from, and leaves in, its process's surroundings: the
// environment the driver reads, a private temporary file, the folder the
// tool's own program lies in. One file per platform (environment_posix.cpp,
// environment_win.cpp); every text is UTF-8.
#pragma once

#include <optional>
#include <string>

namespace vardelo_host {

// nullopt when the variable is not set.
std::optional<std::string> environment_value(const char* name);

// Sets the variable in the process's own environment, where a library
// loaded afterwards reads it.
bool set_environment_value(const char* name, const std::string& value);

// Creates an empty file that only this user can read, in the user's
// temporary folder; nullopt when that fails.
std::optional<std::string> create_private_temporary_file();

// The path of a file of that name in the folder of the tool's program.
std::string path_beside_program(const std::string& file_name);

}  // namespace vardelo_host
