// Platforms with a single C calling convention (x86-64 Linux and Windows):
// both kinds of export are called the same way, through a function pointer
// of the exact type the host declares. There is no stack to watch.
#include <string>

#include "abi_call.h"

namespace abi {
namespace {

using argument_slot = std::int32_t;
using text_pointer = const char*;

// Uses the enumerator values directly as characters: a slot and a number with a double result give
// "id>d". These characters must agree with the literals compared in call_export.
std::string signature_of(std::span<const call_argument> args, result_kind result) {
    std::string signature;
    for (const call_argument& arg : args) signature += static_cast<char>(arg.kind);
    signature += '>';
    signature += static_cast<char>(result);
    return signature;
}

// Params are spelled out by the caller and fix the function pointer's type, while Values are
// deduced from the arguments. Nothing here checks fn against that type, so the chosen branch must
// match the real export.
template <typename Result, typename... Params, typename... Values>
Result call_as(void* fn, Values... values) {
    return reinterpret_cast<Result (*)(Params...)>(fn)(values...);
}

}  // namespace

// The convention is left unnamed because it has no influence here. Each branch fills only the
// outcome field that belongs to its result kind.
call_outcome call_export(void* fn, calling_convention, std::span<const call_argument> args, result_kind result) {
    call_outcome outcome;
    // These accessors do not check the index; a matched signature already proves how many
    // arguments there are and of which kind.
    auto slot = [&](std::size_t i) { return static_cast<argument_slot>(args[i].slot_bits); };
    auto number = [&](std::size_t i) { return args[i].number; };
    auto text = [&](std::size_t i) { return args[i].text; };
    // The conversion keeps the bit pattern, so -1 becomes 0xFFFFFFFF, the form
    // integer_result_fault compares.
    auto set_integer = [&](argument_slot value) { outcome.eax = static_cast<std::uint32_t>(value); };

    const std::string signature = signature_of(args, result);
    if (signature == ">t") {
        outcome.text = call_as<text_pointer>(fn);
    } else if (signature == "i>i") {
        set_integer(call_as<argument_slot, argument_slot>(fn, slot(0)));
    } else if (signature == "ii>i") {
        set_integer(call_as<argument_slot, argument_slot, argument_slot>(fn, slot(0), slot(1)));
    } else if (signature == "i>d") {
        outcome.number = call_as<double, argument_slot>(fn, slot(0));
    } else if (signature == "id>d") {
        outcome.number = call_as<double, argument_slot, double>(fn, slot(0), number(1));
    } else if (signature == "i>t") {
        outcome.text = call_as<text_pointer, argument_slot>(fn, slot(0));
    } else if (signature == "d>d") {
        outcome.number = call_as<double, double>(fn, number(0));
    } else if (signature == "dd>d") {
        outcome.number = call_as<double, double, double>(fn, number(0), number(1));
    } else if (signature == "d>t") {
        outcome.text = call_as<text_pointer, double>(fn, number(0));
    } else if (signature == "t>t") {
        outcome.text = call_as<text_pointer, text_pointer>(fn, text(0));
    } else if (signature == "tt>t") {
        outcome.text = call_as<text_pointer, text_pointer, text_pointer>(fn, text(0), text(1));
    } else {
        // An unlisted shape is reported as a fault and fn is not called. Supporting a new shape
        // takes another branch above.
        outcome.convention_faults.push_back("the host has no call of shape " + signature);
    }
    return outcome;
}

// Clearing applicable tells the caller that the true result stands for nothing to test, not for
// tests that passed; the report stays untouched.
bool call_checker_self_test(std::vector<std::string>&, bool& applicable) {
    applicable = false;
    return true;
}

}  // namespace abi
