// The table of open ports by port number, over the platform backend.
#include "serial/serial_link.h"

#include <climits>
#include <cstring>

#include "serial/serial_native.h"

namespace vardelo::serial {
namespace {

// The library holds the working link and, while probing, one candidate at a
// time; the room left is for callers that open more under numbers of their own.
constexpr int table_capacity = 64;

struct port_entry {
    bool in_use;
    int number;
    native::device_handle device;
};

// Plain data with no destructor: the table stays valid however late unload
// closes the ports.
port_entry port_table[table_capacity];

// Identifiers handed out under any_free_number count up from 1 and are not
// handed out again while they could still be remembered by a caller.
int last_identifier = 0;

open_failure latest_failure = open_failure::none;

port_entry* find_entry(int number) {
    for (port_entry& entry : port_table) {
        if (entry.in_use && entry.number == number) return &entry;
    }
    return nullptr;
}

port_entry* free_entry() {
    for (port_entry& entry : port_table) {
        if (!entry.in_use) return &entry;
    }
    return nullptr;
}

int fresh_identifier() {
    do {
        last_identifier = last_identifier == INT_MAX ? 1 : last_identifier + 1;
    } while (find_entry(last_identifier) != nullptr);
    return last_identifier;
}

void release(port_entry& entry) {
    native::close_device(entry.device);
    entry = port_entry{};
}

}  // namespace

open_failure last_open_failure() { return latest_failure; }

const char* open_failure_text(open_failure reason) {
    switch (reason) {
        case open_failure::none: return "ouvert";
        case open_failure::no_name: return "aucun nom";
        case open_failure::absent: return "absent";
        case open_failure::access_denied: return "accès refusé (droits de l'utilisateur sur le port)";
        case open_failure::busy: return "occupé par un autre programme";
        case open_failure::not_a_serial_port: return "pas un port série";
        case open_failure::settings_refused: return "réglages refusés par le pilote";
        case open_failure::no_room: return "trop de ports ouverts";
    }
    return "";
}

intptr_t open_port(int number, const char* name, const line_settings& settings) {
    latest_failure = open_failure::none;
    const native::device_handle device = native::open_device(name, settings, latest_failure);
    if (device == native::no_device) return 0;

    if (number == any_free_number) {
        port_entry* slot = free_entry();
        if (slot == nullptr) {
            native::close_device(device);
            latest_failure = open_failure::no_room;
            return 0;
        }
        const int identifier = fresh_identifier();
        *slot = port_entry{true, identifier, device};
        return identifier;
    }

    // The earlier port of this number goes only now that its successor is open.
    if (port_entry* earlier = find_entry(number)) {
        native::close_device(earlier->device);
        earlier->device = device;
        return device;
    }
    port_entry* slot = free_entry();
    if (slot == nullptr) {
        native::close_device(device);
        latest_failure = open_failure::no_room;
        return 0;
    }
    *slot = port_entry{true, number, device};
    return device;
}

bool is_open(int number) { return find_entry(number) != nullptr; }

int write_text(int number, const char* text) {
    const port_entry* entry = find_entry(number);
    if (entry == nullptr || text == nullptr) return 0;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    const int count = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    return native::write_bytes(entry->device, text, count);
}

int read(int number, void* buffer, int count) {
    const port_entry* entry = find_entry(number);
    if (entry == nullptr || buffer == nullptr || count <= 0) return 0;
    return native::read_available(entry->device, buffer, count);
}

int waiting_input(int number) {
    const port_entry* entry = find_entry(number);
    if (entry == nullptr) return 0;
    return native::bytes_waiting(entry->device);
}

void discard_input(int number) {
    if (const port_entry* entry = find_entry(number)) native::discard_input(entry->device);
}

input_state wait_for_input(int number, int timeout_ms) {
    const port_entry* entry = find_entry(number);
    if (entry == nullptr) return input_state::gone;
    return native::wait_readable(entry->device, timeout_ms);
}

void close_port(int number) {
    if (port_entry* entry = find_entry(number)) release(*entry);
}

void close_all_ports() {
    for (port_entry& entry : port_table) {
        if (entry.in_use) release(entry);
    }
}

}  // namespace vardelo::serial
