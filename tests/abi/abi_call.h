// How the ABI host calls one export: the convention it promises, its
// arguments as a host lays them out, and what came back. Shared by the case
// table and the two call back ends (an x86 thunk that watches the stack, and
// plain typed calls where there is a single C convention).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace abi {

enum class calling_convention { callee_pops, caller_pops };

enum class arg_kind : char { slot = 'i', number = 'd', text = 't' };

struct call_argument {
    arg_kind kind;
    std::uint32_t slot_bits = 0;  // the whole 32-bit slot as pushed
    double number = 0.0;
    const char* text = nullptr;
};

enum class result_kind : char { integer = 'i', number = 'd', text = 't' };

struct call_outcome {
    std::uint32_t eax = 0;       // integer result register, all 32 bits
    double number = 0.0;         // floating-point result (x87 ST(0) on 32-bit x86)
    const char* text = nullptr;  // text result, as the pointer in the result register
    // Faults of the call itself: stack not popped as promised, registers or
    // x87 state not preserved, a floating-point result missing or left over.
    std::vector<std::string> convention_faults;
};

// Calls fn with args laid out as a host does. Where conventions differ
// (32-bit x86) the stack and register use is checked against `convention`.
call_outcome call_export(void* fn, calling_convention convention, std::span<const call_argument> args,
                         result_kind result);

// A 16-bit result must come back sign-extended to the whole 32-bit result
// register. Empty when `eax` holds `expected` that way, else what is wrong.
std::string integer_result_fault(std::uint32_t eax, std::int16_t expected);

// Bytes the arguments occupy on a 32-bit x86 stack.
std::uint32_t argument_bytes(std::span<const call_argument> args);

// Shows that call_export notices wrong calls: it calls small local functions
// of each convention rightly and wrongly and checks the verdicts. Returns
// false with the reasons in `report` when a wrong call went unnoticed or a
// right one was refused. `applicable` is false where there is nothing to check.
bool call_checker_self_test(std::vector<std::string>& report, bool& applicable);

}  // namespace abi
