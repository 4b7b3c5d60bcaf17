// Platforms with a single C calling convention (x86-64 Linux and Windows):
// both kinds of export are called the same way, through a function pointer
// of the exact type the host declares. There is no stack to watch.
#include <string>

#include "abi_call.h"

namespace abi {
namespace {

using Slot = std::int32_t;
using Text = const char*;

std::string signature_of(std::span<const Arg> args, ResultKind result) {
  std::string signature;
  for (const Arg& arg : args) signature += static_cast<char>(arg.kind);
  signature += '>';
  signature += static_cast<char>(result);
  return signature;
}

template <typename Result, typename... Params, typename... Values>
Result call_as(void* fn, Values... values) {
  return reinterpret_cast<Result (*)(Params...)>(fn)(values...);
}

}  // namespace

CallOutcome call_export(void* fn, Convention, std::span<const Arg> args, ResultKind result) {
  CallOutcome outcome;
  auto slot = [&](std::size_t i) { return static_cast<Slot>(args[i].slot_bits); };
  auto number = [&](std::size_t i) { return args[i].number; };
  auto text = [&](std::size_t i) { return args[i].text; };
  auto set_integer = [&](Slot value) { outcome.eax = static_cast<std::uint32_t>(value); };

  const std::string signature = signature_of(args, result);
  if (signature == ">t") {
    outcome.text = call_as<Text>(fn);
  } else if (signature == "i>i") {
    set_integer(call_as<Slot, Slot>(fn, slot(0)));
  } else if (signature == "ii>i") {
    set_integer(call_as<Slot, Slot, Slot>(fn, slot(0), slot(1)));
  } else if (signature == "i>d") {
    outcome.number = call_as<double, Slot>(fn, slot(0));
  } else if (signature == "id>d") {
    outcome.number = call_as<double, Slot, double>(fn, slot(0), number(1));
  } else if (signature == "i>t") {
    outcome.text = call_as<Text, Slot>(fn, slot(0));
  } else if (signature == "d>d") {
    outcome.number = call_as<double, double>(fn, number(0));
  } else if (signature == "dd>d") {
    outcome.number = call_as<double, double, double>(fn, number(0), number(1));
  } else if (signature == "d>t") {
    outcome.text = call_as<Text, double>(fn, number(0));
  } else if (signature == "t>t") {
    outcome.text = call_as<Text, Text>(fn, text(0));
  } else if (signature == "tt>t") {
    outcome.text = call_as<Text, Text, Text>(fn, text(0), text(1));
  } else {
    outcome.convention_faults.push_back("the host has no call of shape " + signature);
  }
  return outcome;
}

bool call_checker_self_test(std::vector<std::string>&, bool& applicable) {
  applicable = false;
  return true;
}

}  // namespace abi
