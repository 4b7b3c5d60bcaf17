// The contract's scales under Wine: simulators that run_win_serial_test.sh
// started on pseudo-terminals before the program, behind mapped COM ports.
#include <windows.h>

#include <cstdlib>

#include "scale_ports.h"

namespace serial_test {
namespace {

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

const scale_ports& contract_ports() {
    static const scale_ports ports{
        {from_environment("VARDELO_TEST_SCALE_PORT"), from_environment("VARDELO_TEST_SCALE_LOG")},
        {from_environment("VARDELO_TEST_OTHER_PORT"), from_environment("VARDELO_TEST_OTHER_LOG")},
        {from_environment("VARDELO_TEST_VANISHING_PORT"), from_environment("VARDELO_TEST_VANISHING_LOG")},
        from_environment("VARDELO_TEST_MISSING_PORT"),
    };
    return ports;
}

bool platform_handle_is_open(intptr_t handle) {
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

}  // namespace serial_test
