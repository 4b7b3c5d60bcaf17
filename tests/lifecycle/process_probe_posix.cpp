// Linux: /proc/self (descriptors, tasks, VmData), the pthread key table and
// malloc's own account of its live bytes.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process_probe.h"

namespace {

// Entries of a /proc/self directory, not counting "." and "..".
long long entries_of(const char* directory) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) return -1;
    long long count = 0;
    while (const dirent* entry = readdir(listing)) {
        // Entries of fd and task are named by number, so skipping a leading dot drops only the
        // directory's own two links.
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    return count;
}

long long open_descriptors() {
    // The listing's own descriptor is among those it lists.
    return entries_of("/proc/self/fd") - 1;
}

long long lowest_free_key() {
    // The key is created only to learn its number and is given back at once. glibc hands out the
    // lowest unused key, so a key that is left behind raises the next reading.
    pthread_key_t key{};
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    pthread_key_delete(key);
    return static_cast<long long>(key);
}

long long live_heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so live
    // bytes need both.
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long long data_segment_bytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // Other lines fail at the literal text and leave kilobytes as it was. "VmData: 1234 kB"
        // matches and gives 1234 * 1024 = 1263616 bytes.
        if (std::sscanf(line, "VmData: %lld kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes * 1024;
}

}  // namespace

process_usage measure_process() {
    process_usage usage;
    usage.handles = open_descriptors();
    usage.threads = entries_of("/proc/self/task");
    usage.free_tls_slot = lowest_free_key();
    usage.private_bytes = data_segment_bytes();
    // Last: the readings above allocate and free on their own.
    usage.heap_bytes = live_heap_bytes();
    return usage;
}

std::map<std::string, long long> handles_by_kind() {
    std::map<std::string, long long> kinds;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return kinds;
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        // The listing's own descriptor is skipped here by number, since these entries are sorted
        // by kind and not just counted.
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[512] = {};
        // readlink writes no terminator, so the string is built from the returned length. A target
        // over 511 bytes is cut.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        std::string kind = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
        // "socket:[1234]" and "pipe:[99]" by their kind only.
        if (const std::size_t bracket = kind.find(":["); bracket != std::string::npos) kind.resize(bracket);
        // A new kind starts at 0. Two sockets share the key "socket", while a regular file keeps
        // its whole path as its key.
        ++kinds[kind];
    }
    closedir(listing);
    return kinds;
}

bool library_still_loaded(const char* path, void*) {
    // RTLD_NOLOAD finds the library only if it is already loaded, so asking cannot load it. A hit
    // adds a reference, which dlclose must drop or the library would stay loaded.
    void* again = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (again == nullptr) return false;
    dlclose(again);
    return true;
}
