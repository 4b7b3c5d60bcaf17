// 32-bit x86: every export is called through one assembly thunk that lays
// the argument bytes on the stack exactly as a host does, calls, and records
// what the callee did with the stack, the callee-saved registers and the x87
// unit. A callee-pops export must remove all its argument bytes (and no
// more), a caller-pops one none; a double result must be the one value left
// on the x87 stack, any other result must leave it as it was.
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "abi_call.h"

namespace {

// Filled by the thunk; offsets are used by the assembly below.
struct thunk_record {
    std::uint32_t eax;             // 0
    std::uint32_t popped;          // 4: ESP after the call minus ESP at the call
    double st0;                    // 8: the value taken off the x87 stack, if any
    std::uint32_t x87_pushed;      // 16: values the callee left on the x87 stack
    std::uint16_t status_before;   // 20
    std::uint16_t status_after;    // 22
    std::uint16_t control_before;  // 24
    std::uint16_t control_after;   // 26
    std::uint32_t ebx, esi, edi;   // 28, 32, 36: as the callee left them
    // Taken once the arguments are laid out and before the call pushes its return address. The
    // return takes that address off again, so the difference afterwards counts argument bytes
    // alone.
    std::uint32_t esp_at_call;     // 40
};
static_assert(sizeof(void*) == 4, "this back end is for 32-bit x86 only");
// The assembly addresses the fields by literal offsets, so a field that moves must fail the build
// rather than have the thunk write over its neighbour.
static_assert(offsetof(thunk_record, st0) == 8 && offsetof(thunk_record, x87_pushed) == 16 &&
              offsetof(thunk_record, control_before) == 24 && offsetof(thunk_record, ebx) == 28 &&
              offsetof(thunk_record, esp_at_call) == 40);

// The thunk loads the same three values as immediates, so both places must change together. They
// differ from one another, which also exposes registers that come back swapped.
constexpr std::uint32_t ebx_sentinel = 0x0B0B0B0B;
constexpr std::uint32_t esi_sentinel = 0x5E5E5E5E;
constexpr std::uint32_t edi_sentinel = 0xD1D1D1D1;

}  // namespace

// Caller-pops; the symbol name is fixed so that the assembly needs no
// platform's label prefix.
extern "C" void thunk_call(void* fn, const void* args, std::uint32_t bytes,
                           thunk_record* record) __asm__("vardelo_abi_thunk_call");
// Overwrites a register its caller may rely on, so it must be reached through the thunk, which
// restores its own saved EBX.
extern "C" int probe_clobbers_ebx() __asm__("vardelo_abi_probe_clobbers_ebx");

// Sentinels are loaded only after the copy, because rep movsb uses ESI and EDI. After the call
// everything is found through EBP, which the callee must therefore preserve; leal -12(%ebp) then
// reaches the saved registers wherever ESP ended up. A callee that removes 12 bytes leaves ESP 12
// above the recorded value, so popped is 12. For the x87 count, TOP going from 0 to 7 gives (0 -
// 7) & 7 = 1. The first value is stored in st0 and the rest are dropped, so the next call does not
// inherit them.
__asm__(R"(
    .text
    .globl vardelo_abi_thunk_call
vardelo_abi_thunk_call:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  20(%ebp), %eax
    fnstsw 20(%eax)
    fnstcw 24(%eax)
    # Lay the argument block at a 16-byte aligned stack top.
    movl  16(%ebp), %ecx
    subl  %ecx, %esp
    andl  $-16, %esp
    movl  12(%ebp), %esi
    movl  %esp, %edi
    cld
    rep movsb
    movl  %esp, 40(%eax)
    movl  $0x0B0B0B0B, %ebx
    movl  $0x5E5E5E5E, %esi
    movl  $0xD1D1D1D1, %edi
    movl  8(%ebp), %eax
    call  *%eax
    movl  20(%ebp), %ecx
    movl  %eax, 0(%ecx)
    movl  %ebx, 28(%ecx)
    movl  %esi, 32(%ecx)
    movl  %edi, 36(%ecx)
    movl  %esp, %edx
    subl  40(%ecx), %edx
    movl  %edx, 4(%ecx)
    fnstsw 22(%ecx)
    fnstcw 26(%ecx)
    fldcw 24(%ecx)
    # Values pushed = (TOP before - TOP after) mod 8; TOP is bits 11-13.
    movzwl 20(%ecx), %eax
    shrl  $11, %eax
    movzwl 22(%ecx), %edx
    shrl  $11, %edx
    subl  %edx, %eax
    andl  $7, %eax
    movl  %eax, 16(%ecx)
    testl %eax, %eax
    jz    2f
    fstpl 8(%ecx)
1:  decl  %eax
    jz    2f
    fstp  %st(0)
    jmp   1b
2:  leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret

    .globl vardelo_abi_probe_clobbers_ebx
vardelo_abi_probe_clobbers_ebx:
    movl  $1, %ebx
    movl  $7, %eax
    ret
)");

namespace abi {

// Packs the arguments, runs the thunk and turns the record into faults. The eax, number and text
// fields are all filled whatever the result kind, so the caller must read only the one that fits:
// text is merely EAX seen as a pointer.
call_outcome call_export(void* fn, calling_convention convention, std::span<const call_argument> args,
                         result_kind result) {
    unsigned char block[64] = {};
    std::uint32_t bytes = 0;
    for (const call_argument& arg : args) {
        if (arg.kind == arg_kind::number) {
            // Arguments are packed without padding, so a number after one slot starts at offset 4;
            // memcpy copes with that alignment.
            std::memcpy(block + bytes, &arg.number, 8);
            bytes += 8;
        } else {
            // A slot's bits go in unchanged and a text goes in as its address, which fits one word
            // because pointers are 4 bytes here.
            const std::uint32_t word = arg.kind == arg_kind::slot
                                           ? arg.slot_bits
                                           : static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg.text));
            std::memcpy(block + bytes, &word, 4);
            bytes += 4;
        }
    }

    thunk_record record{};
    // The thunk writes st0 only if the callee left a value. Otherwise NaN remains, which compares
    // unequal to every expected number.
    record.st0 = std::numeric_limits<double>::quiet_NaN();
    thunk_call(fn, block, bytes, &record);

    call_outcome outcome;
    outcome.eax = record.eax;
    outcome.number = record.st0;
    outcome.text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(record.eax));
    // For a slot and a number this is 12 under callee-pops and 0 under caller-pops; both too many
    // and too few bytes count as a fault.
    const std::uint32_t expected_pop = convention == calling_convention::callee_pops ? bytes : 0;
    if (record.popped != expected_pop) {
        // The signed cast makes a stack left lower than at the call readable: 0xFFFFFFFC is shown
        // as -4.
        outcome.convention_faults.push_back(
            "the callee removed " + std::to_string(static_cast<std::int32_t>(record.popped)) +
            " argument bytes, expected " + std::to_string(expected_pop) +
            (convention == calling_convention::callee_pops ? " (callee-pops)" : " (caller-pops)"));
    }
    if (record.ebx != ebx_sentinel || record.esi != esi_sentinel || record.edi != edi_sentinel) {
        outcome.convention_faults.push_back("a callee-saved register (EBX, ESI or EDI) was not preserved");
    }
    // The count must match exactly, which catches a double returned where an integer was declared
    // as well as the reverse.
    const std::uint32_t expected_pushed = result == result_kind::number ? 1 : 0;
    if (record.x87_pushed != expected_pushed) {
        outcome.convention_faults.push_back(std::to_string(record.x87_pushed) +
                                            " value(s) left on the x87 stack, expected " +
                                            std::to_string(expected_pushed));
    }
    // Both words were stored before the thunk reloaded the old one, so the change is still visible
    // here while later calls run with the original setting.
    if (record.control_after != record.control_before) {
        outcome.convention_faults.push_back("the x87 control word was changed and not restored");
    }
    return outcome;
}

}  // namespace abi

// Small functions of each convention for the checker's self-test.
namespace {

// The cast truncates, so 3 and 4.5 give 3 + 4 = 7. On return it removes 12 bytes.
extern "C" __attribute__((stdcall, noinline)) std::int32_t probe_callee_pops(std::int32_t a, double b) {
    return a + static_cast<std::int32_t>(b);
}
// Same arithmetic as probe_callee_pops, but it leaves the 12 bytes in place, so the two differ
// only in convention.
extern "C" __attribute__((cdecl, noinline)) std::int32_t probe_caller_pops(std::int32_t a, double b) {
    return a + static_cast<std::int32_t>(b);
}
extern "C" __attribute__((stdcall, noinline)) double probe_double(std::int32_t a) { return a * 0.5; }
// A 16-bit result of -1 handed back without its sign extended.
extern "C" __attribute__((stdcall, noinline)) std::uint32_t probe_unextended(std::int32_t) { return 0x0000FFFFu; }
// The exclusive-or makes the new control word differ from the old whatever was set before, and it
// is still in force on return.
extern "C" __attribute__((stdcall, noinline)) std::int32_t probe_changes_x87_control(std::int32_t a) {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control ^= 0x0300;  // another precision
    __asm__ volatile("fldcw %0" : : "m"(control));
    return a;
}

// The declared convention, arguments and result are what call_export is told, and in the refused
// cases they deliberately disagree with fn. Refused means at least one convention fault.
struct self_test_case {
    const char* what;
    void* fn;
    abi::calling_convention declared;
    std::vector<abi::call_argument> args;
    abi::result_kind result;
    bool must_be_refused;
};

}  // namespace

namespace abi {

// Returns true only if every check holds, and adds a line to the report for each failed one.
bool call_checker_self_test(std::vector<std::string>& report, bool& applicable) {
    applicable = true;
    const call_argument three{arg_kind::slot, 3};
    const call_argument four_and_half{arg_kind::number, 0, 4.5};
    const auto callee_pops = calling_convention::callee_pops;
    const auto caller_pops = calling_convention::caller_pops;
    // The first three cases are correct calls, guarding against false alarms; each of the others
    // breaks one rule. With too few argument bytes, for example, 4 are passed but the callee
    // removes 12.
    const self_test_case cases[] = {
        {"callee-pops function called as callee-pops",
         reinterpret_cast<void*>(probe_callee_pops),
         callee_pops,
         {three, four_and_half},
         result_kind::integer,
         false},
        {"caller-pops function called as caller-pops",
         reinterpret_cast<void*>(probe_caller_pops),
         caller_pops,
         {three, four_and_half},
         result_kind::integer,
         false},
        {"double result taken from x87",
         reinterpret_cast<void*>(probe_double),
         callee_pops,
         {three},
         result_kind::number,
         false},
        {"callee-pops function called as caller-pops",
         reinterpret_cast<void*>(probe_callee_pops),
         caller_pops,
         {three, four_and_half},
         result_kind::integer,
         true},
        {"caller-pops function called as callee-pops",
         reinterpret_cast<void*>(probe_caller_pops),
         callee_pops,
         {three, four_and_half},
         result_kind::integer,
         true},
        {"callee-pops function given too few argument bytes",
         reinterpret_cast<void*>(probe_callee_pops),
         callee_pops,
         {three},
         result_kind::integer,
         true},
        {"double result taken for an integer",
         reinterpret_cast<void*>(probe_double),
         callee_pops,
         {three},
         result_kind::integer,
         true},
        {"integer result taken for a double",
         reinterpret_cast<void*>(probe_callee_pops),
         callee_pops,
         {three, four_and_half},
         result_kind::number,
         true},
        {"EBX not preserved", reinterpret_cast<void*>(probe_clobbers_ebx), caller_pops, {}, result_kind::integer, true},
        {"x87 control word changed",
         reinterpret_cast<void*>(probe_changes_x87_control),
         callee_pops,
         {three},
         result_kind::integer,
         true},
    };

    // A failure does not end the loop, so one run reports all the cases that went wrong.
    bool all_right = true;
    for (const self_test_case& c : cases) {
        const call_outcome outcome = call_export(c.fn, c.declared, c.args, c.result);
        const bool refused = !outcome.convention_faults.empty();
        // Wrong in either direction: a correct call refused, quoted with its first fault, or a
        // broken one accepted.
        if (refused != c.must_be_refused) {
            all_right = false;
            report.push_back(std::string(c.what) + ": " +
                             (refused ? "refused: " + outcome.convention_faults.front() : std::string("not noticed")));
        }
    }
    // Right calls must also deliver the right values.
    const call_argument args[] = {three, four_and_half};
    // Expected values are 3 + 4 = 7 twice and 3 * 0.5 = 1.5; the span of length 1 passes only the
    // slot. Evaluation stops at the first mismatch, so one report line covers all three.
    if (call_export(reinterpret_cast<void*>(probe_callee_pops), callee_pops, args, result_kind::integer).eax != 7 ||
        call_export(reinterpret_cast<void*>(probe_caller_pops), caller_pops, args, result_kind::integer).eax != 7 ||
        call_export(reinterpret_cast<void*>(probe_double), callee_pops, std::span(args, 1), result_kind::number)
                .number != 1.5) {
        all_right = false;
        report.push_back("a right call did not deliver its result");
    }
    // -1 in the low 16 bits only is not a sign-extended -1.
    const call_outcome unextended =
        call_export(reinterpret_cast<void*>(probe_unextended), callee_pops, std::span(args, 1), result_kind::integer);
    // call_export does not judge the width of an integer, so this goes through
    // integer_result_fault: 0x0000FFFF against 0xFFFFFFFF must give a message.
    if (integer_result_fault(unextended.eax, -1).empty()) {
        all_right = false;
        report.push_back("a 16-bit result without its sign extension was not noticed");
    }
    return all_right;
}

}  // namespace abi
