// Linux: the address space held to what the process maps now, plus the
// margin; a larger allocation finds no room to map.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library_host/library_heap.h"

namespace library_host {
namespace {

// The process's mapped address space in bytes (VmSize), 0 when unknown.
std::size_t mapped_bytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    std::size_t kilobytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmSize:", 7) == 0) std::sscanf(line + 7, "%zu", &kilobytes);
    }
    std::fclose(status);
    return kilobytes * 1024;
}

}  // namespace

std::string starve_library_heap(void*, std::size_t largest) {
    const std::size_t mapped = mapped_bytes();
    if (mapped == 0) return "the process's mapped size is not in /proc/self/status";
    const rlimit limit{mapped + largest, mapped + largest};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);
    return {};
}

}  // namespace library_host
