// Checks shared by both call back ends.
#include <cstdio>

#include "abi_call.h"

namespace abi {

// The comparison covers all 32 bits: an expected -1 is widened to 0xFFFFFFFF, so 0x0000FFFF fails
// although its low half agrees, and gets the message about the sign. An empty string means no
// fault.
std::string integer_result_fault(std::uint32_t eax, std::int16_t expected) {
    const auto wanted = static_cast<std::uint32_t>(static_cast<std::int32_t>(expected));
    if (eax == wanted) return {};
    char text[96];
    if ((eax & 0xFFFFu) == (wanted & 0xFFFFu)) {
        std::snprintf(text, sizeof text, "result register 0x%08X: %d without its sign extended (0x%08X)",
                      static_cast<unsigned>(eax), expected, static_cast<unsigned>(wanted));
    } else {
        std::snprintf(text, sizeof text, "returned %d (0x%08X), expected %d", static_cast<int>(eax),
                      static_cast<unsigned>(eax), expected);
    }
    return text;
}

// A number takes 8 bytes and the other kinds 4, so a slot followed by a number makes 12.
std::uint32_t argument_bytes(std::span<const call_argument> args) {
    std::uint32_t bytes = 0;
    for (const call_argument& arg : args) bytes += arg.kind == arg_kind::number ? 8 : 4;
    return bytes;
}

}  // namespace abi
