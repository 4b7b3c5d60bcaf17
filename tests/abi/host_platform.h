// What the ABI host needs from the platform: load a library by file name,
// find exports by name, unload; and make sure the port question the library
// asks while it loads is answered with nothing, so that no scale is attached.
#pragma once

#include <string>

namespace abi {

void* open_library(const char* path, std::string& error);
void* find_export(void* library, const char* name);
bool close_library(void* library);

// Why this process cannot run the test unattended, or "" when it can.
std::string unattended_fault();

// Around the load: from start until stop, any port-choice window that
// appears is closed, which the library takes as a cancel. stop returns
// whether one was closed.
void start_closing_port_dialog();
bool stop_closing_port_dialog();

}  // namespace abi
