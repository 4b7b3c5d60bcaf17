// A port over the platform backend.
#include "serial/serial_link.h"

#include "serial/serial_native.h"

namespace vardelo::serial {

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
    // Reached only by a value outside the enumerators, since each case above returns.
    return "";
}

port::~port() { close(); }

// The source gives up its handle, so its destructor closes nothing and the device keeps a single
// owner.
port::port(port&& other) noexcept : device_(other.device_) { other.device_ = native::no_device; }

port& port::operator=(port&& other) noexcept {
    // Without this test, moving a port onto itself would close its device and lose the handle.
    if (this != &other) {
        close();
        device_ = other.device_;
        other.device_ = native::no_device;
    }
    return *this;
}

open_failure port::open(const char* name, line_settings settings) {
    open_failure why = open_failure::none;
    const native::device_handle device = native::open_device(name, settings, why);
    // The backend must set the reason whenever it gives no device: left at none, the failure would
    // read as success.
    if (device == native::no_device) return why;
    // The old device goes only once the new one is held, so for a moment both are open, even when
    // the name is the same.
    close();
    device_ = device;
    return open_failure::none;
}

void port::close() {
    if (device_ == native::no_device) return;
    native::close_device(device_);
    // Clearing the handle makes a second close harmless, as when the destructor follows an
    // explicit close.
    device_ = native::no_device;
}

// The header's initial 0 has to equal no_device, or a port never opened would count as open.
bool port::is_open() const { return device_ != native::no_device; }

int port::write(const char* bytes, int count) {
    // The backend sees only an open handle, a non-null buffer and a count of at least 1.
    if (!is_open() || bytes == nullptr || count <= 0) return 0;
    return native::write_bytes(device_, bytes, count);
}

int port::read(void* buffer, int count) {
    if (!is_open() || buffer == nullptr || count <= 0) return 0;
    return native::read_available(device_, buffer, count);
}

int port::waiting_input() { return is_open() ? native::bytes_waiting(device_) : 0; }

void port::discard_input() {
    if (is_open()) native::discard_input(device_);
}

input_state port::wait_for_input(int timeout_ms) {
    // A closed port answers gone at once, without waiting out the timeout.
    return is_open() ? native::wait_readable(device_, timeout_ms) : input_state::gone;
}

}  // namespace vardelo::serial
