// What both x86 files of float_environment share: the x87 environment as
// FNSTENV stores it, and the state the library computes in.
#pragma once

#include <cstdint>

namespace vardelo::x87 {

// Control, status and tag words, the last instruction's and operand's
// addresses and opcode (32-bit protected mode, and 64-bit mode with the
// default operand size).
struct environment {
    uint16_t control, unused_1, status, unused_2, tags, unused_3;
    uint32_t instruction_offset;
    uint16_t code_selector, opcode;
    uint32_t operand_offset;
    uint16_t operand_selector, unused_4;
};
static_assert(sizeof(environment) == 28);

// Every exception masked, round to nearest, 64-bit precision; and SSE's
// every exception masked, round to nearest, no flush to zero.
inline constexpr uint16_t library_control_word = 0x037F;
inline constexpr uint32_t library_mxcsr = 0x1F80;

}  // namespace vardelo::x87
