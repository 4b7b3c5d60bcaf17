// Lists which of COM1 to COM20 open under Wine and compares with the ports
// named on the command line: those must open, every other one must not.
// Run through wine_run.sh, it shows that a test sees exactly the ports it
// mapped and none of the machine's serial devices.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool port_opens(int number) {
    const std::string path = "\\\\.\\COM" + std::to_string(number);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

bool is_expected(int number, int argc, char** argv) {
    const std::string name = "COM" + std::to_string(number);
    for (int i = 1; i < argc; ++i) {
        if (_stricmp(argv[i], name.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int mismatches = 0;
    for (int number = 1; number <= 20; ++number) {
        const bool expected = is_expected(number, argc, argv);
        const bool opens = port_opens(number);
        if (opens != expected) {
            std::printf("COM%d: %s, expected %s\n", number, opens ? "opens" : "does not open",
                        expected ? "to open" : "not to");
            ++mismatches;
        }
    }
    std::printf("%s\n", mismatches == 0 ? "ports as expected" : "ports differ");
    return mismatches == 0 ? 0 : 1;
}
