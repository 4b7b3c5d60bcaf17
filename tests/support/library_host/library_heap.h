// The heap run out for the library, as on a machine whose memory is
// exhausted: what a host does to see how the library ends when an
// allocation inside it fails. One file per platform.
#pragma once

#include <cstddef>
#include <string>

namespace library_host {

// From now on, an allocation of more than `largest` bytes that the library
// loaded at `library` asks for fails:
//   Linux    the process's address space is held to what it uses now plus
//            `largest` (setrlimit RLIMIT_AS), for the host too;
//   Windows  the library's import slot of msvcrt's malloc points at one that
//            refuses such a size.
// "" when done, else what failed.
std::string starve_library_heap(void* library, std::size_t largest);

}  // namespace library_host
