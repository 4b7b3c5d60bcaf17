// What a host can see of its own process: enough to tell whether loading and
// unloading a library leaves anything behind. One file per platform.
#pragma once

#include <map>
#include <string>

struct process_usage {
    long long handles = 0;        // Windows: open handles; Linux: open descriptors
    long long threads = 0;        // threads of the process
    long long free_tls_slot = 0;  // the lowest free thread-local slot (TlsAlloc / pthread_key_create)
    long long heap_bytes = 0;     // bytes in live heap blocks
    long long private_bytes = 0;  // private address space in use (Windows: committed; Linux: VmData)
};

process_usage measure_process();

// Open handles (descriptors) by kind, to name what a growth is made of.
std::map<std::string, long long> handles_by_kind();

// Whether the library loaded from `path` at `library` is still in the process.
bool library_still_loaded(const char* path, void* library);
