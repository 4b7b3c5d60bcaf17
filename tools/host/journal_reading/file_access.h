// The files the tool reads and removes, by UTF-8 path: one file per
// platform (file_access_posix.cpp, file_access_win.cpp), over the C
// library's stdio and the system's own calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vardelo_host {

// The size of a regular file; nullopt when there is none at that path.
std::optional<std::uintmax_t> regular_file_size(const std::string& path);

// What the file holds from the byte at offset to its end (empty when it is
// shorter); nullopt when it cannot be opened.
std::optional<std::string> file_content_from(const std::string& path, std::uintmax_t offset);

enum class kind_of_path { missing, regular_file, other };  // other: a folder, a FIFO, a device...
kind_of_path path_kind(const std::string& path);

// Opens the regular file (made when missing) for appending and closes it
// again: whether a journal can be kept there. Never waits.
bool can_append_to(const std::string& path);

// Removes the file; false when it could not be removed.
bool remove_file(const std::string& path);

}  // namespace vardelo_host
