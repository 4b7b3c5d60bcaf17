// ABI test host: loads the scale library by file name as a data-acquisition
// host does, finds its 97 exports by name, and calls every one of them with
// the convention its name promises and the argument layout a host uses,
// checking each result. It shares no header with the library: the exports
// are declared here, from the interface's own description.
//
// No scale is attached: the port probe sees no device (the test runs in a
// private /dev) and the port question is answered with nothing, so every
// serial exchange yields the error reading.
//
// usage: abi_host LIBRARY   (a path, or a bare file name found by the loader)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "abi_call.h"
#include "library_host/library_host.h"

namespace {

using abi::arg_kind;
using abi::call_argument;
using abi::calling_convention;
using abi::result_kind;
using monotonic_clock = std::chrono::steady_clock;

// ---- The exports, as a host declares them ------------------------------------
// Arguments: 'i' a 16-bit integer in a 32-bit slot, 'd' a double, 't' a text.

struct export_entry {
    // The name is the key that ties the tables together: find_export looks it up in the library,
    // and a case in cases() refers to its declaration by the same spelling.
    const char* name;
    // On 32-bit x86 this decides who removes the arguments. For sad, declared "id", that is 4 + 8
    // = 12 bytes: popped by the function itself under callee_pops, by the calling side for csad
    // under caller_pops.
    calling_convention convention;
    // One letter per argument, in call order, empty for none. The letters are the character values
    // of arg_kind, so main can compare this string directly with what argument_kinds builds from a
    // case.
    const char* arguments;
    // Tells call_export which kind of result to collect. A case must expect the same kind, or main
    // rejects it before the call.
    result_kind result;
};

// Short names that keep the tables below readable. The three result names also serve as case
// labels in the switches further down, so they have to stay constant expressions.
constexpr calling_convention callee = calling_convention::callee_pops;
constexpr calling_convention caller = calling_convention::caller_pops;
constexpr result_kind integer = result_kind::integer;
constexpr result_kind number = result_kind::number;
constexpr result_kind text = result_kind::text;

// Each row is a promise the library must keep, and main works through the array twice: once to
// resolve the names, once at the end to find those no case has called. A new row therefore needs
// at least one case in cases(), or the run fails with "never called".
constexpr export_entry exports[] = {
    // Base names and their "std" twins: callee-pops.
    {"ea", callee, "i", integer},
    {"ead", callee, "i", number},
    {"eb", callee, "i", integer},
    {"sa", callee, "ii", integer},
    {"sad", callee, "id", number},
    {"sb", callee, "ii", integer},
    {"nea", callee, "i", text},
    {"nead", callee, "i", text},
    {"neb", callee, "i", text},
    {"nsa", callee, "i", text},
    {"nsad", callee, "i", text},
    {"nsb", callee, "i", text},
    {"rsa", callee, "i", integer},
    {"rsad", callee, "i", number},
    {"rsb", callee, "i", integer},
    {"titre", callee, "", text},
    {"detail", callee, "", text},
    {"stdea", callee, "i", integer},
    {"stdead", callee, "i", number},
    {"stdeb", callee, "i", integer},
    {"stdsa", callee, "ii", integer},
    {"stdsad", callee, "id", number},
    {"stdsb", callee, "ii", integer},
    {"stdnea", callee, "i", text},
    {"stdnead", callee, "i", text},
    {"stdneb", callee, "i", text},
    {"stdnsa", callee, "i", text},
    {"stdnsad", callee, "i", text},
    {"stdnsb", callee, "i", text},
    {"stdrsa", callee, "i", integer},
    {"stdrsad", callee, "i", number},
    {"stdrsb", callee, "i", integer},
    {"stdtitre", callee, "", text},
    {"stddetail", callee, "", text},
    // "c" names: caller-pops.
    {"cea", caller, "i", integer},
    {"cead", caller, "i", number},
    {"ceb", caller, "i", integer},
    {"csa", caller, "ii", integer},
    {"csad", caller, "id", number},
    {"csb", caller, "ii", integer},
    {"cnea", caller, "i", text},
    {"cnead", caller, "i", text},
    {"cneb", caller, "i", text},
    {"cnsa", caller, "i", text},
    {"cnsad", caller, "i", text},
    {"cnsb", caller, "i", text},
    {"crsa", caller, "i", integer},
    {"crsad", caller, "i", number},
    {"crsb", caller, "i", integer},
    {"ctitre", caller, "", text},
    {"cdetail", caller, "", text},
    // Double flavour: every argument a double.
    {"eadouble", callee, "d", number},
    {"ebdouble", callee, "d", number},
    {"sadouble", callee, "dd", number},
    {"sbdouble", callee, "dd", number},
    {"neadouble", callee, "d", text},
    {"nebdouble", callee, "d", text},
    {"nsadouble", callee, "d", text},
    {"nsbdouble", callee, "d", text},
    {"rsadouble", callee, "d", number},
    {"rsbdouble", callee, "d", number},
    {"stdeadouble", callee, "d", number},
    {"stdebdouble", callee, "d", number},
    {"stdsadouble", callee, "dd", number},
    {"stdsbdouble", callee, "dd", number},
    {"stdneadouble", callee, "d", text},
    {"stdnebdouble", callee, "d", text},
    {"stdnsadouble", callee, "d", text},
    {"stdnsbdouble", callee, "d", text},
    {"stdrsadouble", callee, "d", number},
    {"stdrsbdouble", callee, "d", number},
    {"ceadouble", caller, "d", number},
    {"cebdouble", caller, "d", number},
    {"csadouble", caller, "dd", number},
    {"csbdouble", caller, "dd", number},
    {"cneadouble", caller, "d", text},
    {"cnebdouble", caller, "d", text},
    {"cnsadouble", caller, "d", text},
    {"cnsbdouble", caller, "d", text},
    {"crsadouble", caller, "d", number},
    {"crsbdouble", caller, "d", number},
    // text_pointer flavour: every argument a text, always a text back.
    {"stdeadstr", callee, "t", text},
    {"stdebstr", callee, "t", text},
    {"stdsadstr", callee, "tt", text},
    {"stdsbstr", callee, "tt", text},
    {"stdneadstr", callee, "t", text},
    {"stdnebstr", callee, "t", text},
    {"stdnsadstr", callee, "t", text},
    {"stdnsbstr", callee, "t", text},
    {"ceadstr", caller, "t", text},
    {"cebstr", caller, "t", text},
    {"csadstr", caller, "tt", text},
    {"csbstr", caller, "tt", text},
    {"cneadstr", caller, "t", text},
    {"cnebstr", caller, "t", text},
    {"cnsadstr", caller, "t", text},
    {"cnsbstr", caller, "t", text},
};
// Stops the build when a row is added or lost by accident. It counts rows and does not notice a
// name entered twice; in main's map the later row would replace the earlier one.
static_assert(std::size(exports) == 97);

// ---- Arguments and expected results -------------------------------------------

// A host may leave anything in the upper half of a 16-bit argument's slot.
call_argument slot(int value) { return {arg_kind::slot, 0x5A5A0000u | (static_cast<std::uint32_t>(value) & 0xFFFFu)}; }
// The slot exactly as given, to show which bits count.
call_argument raw_slot(std::uint32_t bits) { return {arg_kind::slot, bits}; }
// The 0 fills slot_bits, which has no meaning for a double; the kind tells the caller which field
// to take.
call_argument num(double value) { return {arg_kind::number, 0, value}; }
// Keeps the pointer, not a copy of the characters, so the text must live until the last call. The
// string literals in the table do.
call_argument txt(const char* value) { return {arg_kind::text, 0, 0.0, value}; }

// What a case must get back. The kind selects the one field that is compared; the others keep
// their defaults and are not looked at. Its fields share their names with the constants above, so
// in the functions below a bare integer or number is the kind, while expected.integer is the
// value.
struct expected_result {
    result_kind kind;
    std::int16_t integer = 0;
    double number = 0.0;
    const char* text = nullptr;
};
// The type of the argument picks the overload and with it the kind of result. A plain gives(0)
// would not compile, as an int converts equally well to several of them, hence std::int16_t{0} for
// integer exports and 0.0 for double ones in the table.
expected_result gives(std::int16_t value) { return {integer, value}; }
expected_result gives(double value) { return {number, 0, value}; }
expected_result gives(const char* value) { return {text, 0, 0.0, value}; }

// The 16-bit answer for an operation the scale does not have. The double exports give the same as
// -777.0 and the text exports as "-777", which the cases spell out themselves.
constexpr std::int16_t not_available = -777;
// Compared with == in result_fault, so the library has to return exactly the double nearest to
// -777.77; a value that went through single precision would not match.
constexpr double error_reading = -777.77;
// -777.77 g is -7777.7 dg, which rounds to -7778. Cutting off the fraction would give -7777 and
// fail.
constexpr std::int16_t error_decigrams = -7778;
// The text exports go through single precision: the float nearest to -777.77 is exactly
// -777.77001953125. Printed with ten decimals that is a tie at the last digit, and the expected
// text has it rounded away from zero, to ...313 and not ...312.
constexpr const char* error_reading_text = "-777.7700195313";
// The float 0.1 widened is about 0.10000000149, not the double 0.1. Comparing against the plain
// literal 0.1 would fail, since the result is checked for exact equality.
const double single_precision_tenth = static_cast<double>(0.1f);

// Compared byte for byte, so spacing and punctuation count as part of the interface.
constexpr const char* detail_text = "balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015";
// \xE9 is the single byte for e acute in Latin-1 and Windows-1252. The same letter in UTF-8 takes
// two bytes and would fail the comparison. The escape ends at the l because that is no hexadecimal
// digit; a following letter from a to f would be swallowed into it.
constexpr const char* delay_name = "d\xE9lai/mesure (s)";

// When a case's answer depends on the one-second reading cache.
enum class call_phase {
    // The answer does not hang on the reading cache. The place in the table can still matter: an
    // rsb case relies on the sb case before it having stored the value.
    any_time,
    // Within a second of load the readings of channels 0 to 2 come from the
    // cache of a channel not measured yet, with no exchange; asserted whenever
    // the call provably ended within that second, else an exchange's answer
    // is accepted too.
    first_second,
    // After the host has waited over a second since anything could have asked
    // the scale: the next reading of channel 0 runs an exchange, which with no
    // scale yields the error reading, and channel 0 keeps it.
    after_exchange,
};

// One call with its expected answer. The cases run once each, in table order, inside one loaded
// library, so a case sees whatever the earlier ones have set.
struct abi_case {
    call_phase phase;
    // Must be spelled as in exports; main looks up the declaration, the function address and the
    // convention by it.
    const char* name;
    // Number, order and kinds must match the declared argument letters. main checks this before
    // calling, because a wrong layout would disturb the stack and look like a fault of the
    // library.
    std::vector<call_argument> args;
    expected_result expected;
    // Takes no part in the check; it is printed in brackets after the call when something fails.
    const char* meaning;
};

// The table is built on the first use and then kept, so main can iterate over it and ask for its
// size again at the end through the same reference.
const std::vector<abi_case>& cases() {
    // The order of the rows is part of the test. First come the readings that need a fresh cache,
    // then the reads of untouched outputs, which must stay ahead of the calls that set them. The
    // stores and their read-backs follow, and csadstr last sets the wait to 0 ms so that the
    // exchange behind the final group is quick. Moving a sad or sb case changes what later rsad
    // and rsb cases must expect.
    static const std::vector<abi_case> table = {
        // Readings of channels 0 to 2 right after load: no mass measured yet,
        // the error reading from the cache, with no exchange.
        {call_phase::first_second, "ead", {slot(0)}, gives(error_reading), "channel 0 not measured yet"},
        {call_phase::first_second, "stdead", {slot(1)}, gives(error_reading), "channel 1 not measured yet"},
        {call_phase::first_second, "cead", {slot(2)}, gives(error_reading), "channel 2 not measured yet"},
        {call_phase::first_second, "ead", {raw_slot(65536)}, gives(error_reading), "65536 reads as channel 0"},
        {call_phase::first_second, "ea", {slot(0)}, gives(error_decigrams), "decigrams of no mass yet"},
        {call_phase::first_second, "stdea", {slot(1)}, gives(error_decigrams), "decigrams of no mass yet"},
        {call_phase::first_second, "cea", {slot(2)}, gives(error_decigrams), "decigrams of no mass yet"},
        {call_phase::first_second, "eadouble", {num(2.4)}, gives(error_reading), "2.4 rounds to channel 2"},
        {call_phase::first_second, "stdeadouble", {num(-0.4)}, gives(error_reading), "-0.4 rounds to channel 0"},
        {call_phase::first_second, "ceadouble", {num(0.5)}, gives(error_reading), "0.5 rounds away from zero, to 1"},
        {call_phase::first_second, "stdeadstr", {txt("0.5")}, gives(error_reading_text), "the text 0.5 reads 0"},
        {call_phase::first_second, "ceadstr", {txt("2.5")}, gives(error_reading_text), "2.5 rounds to even, to 2"},

        // Channels that do not exist: the error reading at once, at any time.
        {call_phase::any_time, "ead", {slot(5)}, gives(error_reading), "channel 5 does not exist"},
        {call_phase::any_time, "ea", {slot(5)}, gives(error_decigrams), "ten times -777.77, rounded"},
        {call_phase::any_time, "stdead", {raw_slot(65535)}, gives(error_reading), "65535 reads as channel -1"},
        {call_phase::any_time, "cea", {raw_slot(65536 + 5)}, gives(error_decigrams), "65541 reads as channel 5"},
        {call_phase::any_time, "stdea", {slot(-1)}, gives(error_decigrams), "channel -1 does not exist"},
        {call_phase::any_time, "eadouble", {num(2.5)}, gives(error_reading), "2.5 rounds away from zero, to channel 3"},
        {call_phase::any_time, "stdeadouble", {num(-0.5)}, gives(error_reading), "-0.5 rounds to channel -1"},
        {call_phase::any_time, "ceadouble", {num(3.0)}, gives(error_reading), "channel 3 does not exist"},
        {call_phase::any_time, "stdeadstr", {txt("5")}, gives(error_reading_text), "the error reading as a text"},
        {call_phase::any_time, "ceadstr", {txt("3.5")}, gives(error_reading_text), "3.5 rounds to even, to channel 4"},

        // Outputs before anything was set.
        {call_phase::any_time, "rsad", {slot(0)}, gives(0.0), "nothing set yet, though the wait in use is 300 ms"},
        {call_phase::any_time, "rsb", {slot(0)}, gives(std::int16_t{0}), "binary outputs start at 0"},
        {call_phase::any_time, "stdrsb", {slot(8)}, gives(std::int16_t{0}), "binary outputs start at 0"},
        {call_phase::any_time, "crsb", {slot(4)}, gives(std::int16_t{0}), "binary outputs start at 0"},
        {call_phase::any_time, "rsbdouble", {num(1.0)}, gives(0.0), "binary outputs start at 0"},

        // Title and detail; the caller-pops pair answers differently.
        {call_phase::any_time, "titre", {}, gives("Arduino+SEN0160"), "title"},
        {call_phase::any_time, "stdtitre", {}, gives("Arduino+SEN0160"), "title"},
        {call_phase::any_time, "ctitre", {}, gives("titre dll"), "caller-pops title"},
        {call_phase::any_time, "detail", {}, gives(detail_text), "detail"},
        {call_phase::any_time, "stddetail", {}, gives(detail_text), "detail"},
        {call_phase::any_time, "cdetail", {}, gives("d\xE9tail de la dll fictive"), "caller-pops detail"},

        // Channel names.
        {call_phase::any_time, "nea", {slot(0)}, gives("masse (dg) contacts 0-1"), "decigram channel 0"},
        {call_phase::any_time, "stdnea", {slot(1)}, gives("masse (dg) contacts 2-3"), "decigram channel 1"},
        {call_phase::any_time, "cnea", {slot(2)}, gives("masse (dg) contacts 4-5"), "decigram channel 2"},
        {call_phase::any_time, "nea", {raw_slot(65536)}, gives("masse (dg) contacts 0-1"), "65536 reads as channel 0"},
        {call_phase::any_time, "nea", {raw_slot(65535)}, gives(""), "65535 reads as channel -1"},
        {call_phase::any_time, "cnea", {slot(3)}, gives(""), "no channel 3"},
        {call_phase::any_time, "nead", {slot(0)}, gives("masse (g) contacts 0-1"), "gram channel 0"},
        {call_phase::any_time,
         "stdnead",
         {raw_slot(65537)},
         gives("masse (g) contacts 2-3"),
         "65537 reads as channel 1"},
        {call_phase::any_time, "cnead", {slot(2)}, gives("masse (g) contacts 4-5"), "gram channel 2"},
        {call_phase::any_time, "nead", {slot(3)}, gives(""), "no channel 3"},
        {call_phase::any_time, "neb", {slot(0)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "stdneb", {slot(1)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "cneb", {slot(2)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "nsa", {slot(0)}, gives(""), "no integer analog outputs"},
        {call_phase::any_time, "stdnsa", {slot(1)}, gives(""), "no integer analog outputs"},
        {call_phase::any_time, "cnsa", {slot(0)}, gives(""), "no integer analog outputs"},
        {call_phase::any_time, "nsad", {slot(0)}, gives(delay_name), "the wait setting"},
        {call_phase::any_time, "stdnsad", {slot(1)}, gives(""), "one analog output only"},
        {call_phase::any_time, "cnsad", {raw_slot(65536)}, gives(delay_name), "65536 reads as channel 0"},
        {call_phase::any_time, "nsb", {slot(0)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "stdnsb", {slot(1)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "cnsb", {slot(2)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "neadouble", {num(0.0)}, gives("masse (g) contacts 0-1"), "channel 0"},
        {call_phase::any_time, "stdneadouble", {num(1.5)}, gives("masse (g) contacts 4-5"), "1.5 rounds away, to 2"},
        {call_phase::any_time, "cneadouble", {num(0.5)}, gives("masse (g) contacts 2-3"), "0.5 rounds away, to 1"},
        {call_phase::any_time, "neadouble", {num(2.5)}, gives(""), "2.5 rounds away, to 3"},
        {call_phase::any_time, "nebdouble", {num(0.0)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "stdnebdouble", {num(1.0)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "cnebdouble", {num(2.0)}, gives(""), "no binary inputs"},
        {call_phase::any_time, "nsadouble", {num(0.4)}, gives(delay_name), "0.4 rounds to 0"},
        {call_phase::any_time, "stdnsadouble", {num(0.5)}, gives(""), "0.5 rounds away, to 1"},
        {call_phase::any_time, "cnsadouble", {num(-0.4)}, gives(delay_name), "-0.4 rounds to 0"},
        {call_phase::any_time, "nsbdouble", {num(0.0)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "stdnsbdouble", {num(1.0)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "cnsbdouble", {num(2.0)}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "stdneadstr", {txt("0.5")}, gives("masse (g) contacts 0-1"), "0.5 rounds to even, to 0"},
        {call_phase::any_time, "stdneadstr", {txt("")}, gives("masse (g) contacts 0-1"), "an empty text reads as 0"},
        {call_phase::any_time, "cneadstr", {txt("1.5")}, gives("masse (g) contacts 4-5"), "1.5 rounds to even, to 2"},
        {call_phase::any_time, "stdnsadstr", {txt("0")}, gives(delay_name), "channel 0"},
        {call_phase::any_time, "cnsadstr", {txt("abc")}, gives(delay_name), "an unreadable text reads as 0"},
        {call_phase::any_time, "cnsadstr", {txt("1")}, gives(""), "channel 1"},
        {call_phase::any_time, "stdnebstr", {txt("0")}, gives(""), "no binary inputs"},
        {call_phase::any_time, "cnebstr", {txt("$0")}, gives(""), "no binary inputs"},
        {call_phase::any_time, "stdnsbstr", {txt("0")}, gives(""), "no declared binary outputs"},
        {call_phase::any_time, "cnsbstr", {txt("%0")}, gives(""), "no declared binary outputs"},

        // Operations the scale does not have.
        {call_phase::any_time, "eb", {slot(0)}, gives(not_available), "no binary inputs"},
        {call_phase::any_time, "stdeb", {slot(1)}, gives(not_available), "no binary inputs"},
        {call_phase::any_time, "ceb", {raw_slot(65535)}, gives(not_available), "no binary inputs"},
        {call_phase::any_time, "ebdouble", {num(0.0)}, gives(-777.0), "no binary inputs"},
        {call_phase::any_time, "stdebdouble", {num(1.0)}, gives(-777.0), "no binary inputs"},
        {call_phase::any_time, "cebdouble", {num(-3.0)}, gives(-777.0), "no binary inputs"},
        {call_phase::any_time, "stdebstr", {txt("0")}, gives("-777"), "no binary inputs"},
        {call_phase::any_time, "cebstr", {txt("abc")}, gives("-777"), "no binary inputs"},
        {call_phase::any_time, "sa", {slot(0), slot(12)}, gives(not_available), "no integer analog outputs"},
        {call_phase::any_time, "stdsa", {slot(1), slot(5)}, gives(not_available), "no integer analog outputs"},
        {call_phase::any_time, "csa", {slot(0), slot(-3)}, gives(not_available), "no integer analog outputs"},
        {call_phase::any_time, "rsa", {slot(0)}, gives(std::int16_t{0}), "sa stored nothing"},
        {call_phase::any_time, "stdrsa", {slot(1)}, gives(std::int16_t{0}), "sa stored nothing"},
        {call_phase::any_time, "crsa", {slot(0)}, gives(std::int16_t{0}), "sa stored nothing"},

        // Binary output table: sb stores and answers -777, rsb reads back.
        {call_phase::any_time, "sb", {slot(3), slot(7)}, gives(not_available), "store 7 at index 3"},
        {call_phase::any_time, "rsb", {slot(3)}, gives(std::int16_t{7}), "7 stored at index 3"},
        {call_phase::any_time,
         "stdsb",
         {slot(0), raw_slot(0x00012345)},
         gives(not_available),
         "a value beyond 16 bits"},
        {call_phase::any_time, "stdrsb", {slot(0)}, gives(std::int16_t{0x2345}), "only the low 16 bits were stored"},
        {call_phase::any_time, "csb", {raw_slot(65536 + 1), slot(0x8000)}, gives(not_available), "index 65537 is 1"},
        {call_phase::any_time, "crsb", {slot(1)}, gives(std::int16_t{-32768}), "read back sign-extended"},
        {call_phase::any_time, "sbdouble", {num(4.5), num(6.5)}, gives(-777.0), "4.5 and 6.5 round away: 7 at 5"},
        {call_phase::any_time, "rsbdouble", {num(5.0)}, gives(7.0), "7 stored at index 5"},
        {call_phase::any_time, "stdsbdouble", {num(6.0), num(-3.5)}, gives(-777.0), "-3.5 rounds away, to -4"},
        {call_phase::any_time, "stdrsbdouble", {num(6.4)}, gives(-4.0), "-4 stored at index 6"},
        {call_phase::any_time, "csbdouble", {num(7.0), num(40000.0)}, gives(-777.0), "40000 beyond 16 bits"},
        {call_phase::any_time, "crsbdouble", {num(7.0)}, gives(-25536.0), "the low 16 bits of 40000, signed"},
        {call_phase::any_time, "csbstr", {txt("2"), txt("7")}, gives("-777"), "store 7 at index 2"},
        {call_phase::any_time, "crsbdouble", {num(2.0)}, gives(7.0), "7 stored at index 2"},
        {call_phase::any_time, "stdsbstr", {txt("$8"), txt("%101")}, gives("-777"), "hexadecimal index, binary value"},
        {call_phase::any_time, "rsb", {slot(8)}, gives(std::int16_t{5}), "5 stored at index 8"},

        // The analog output: sad on channel 0 sets the wait and the value
        // rsad reports; other channels change nothing.
        {call_phase::any_time, "sad", {slot(1), num(5.0)}, gives(5.0), "channel 1 changes nothing"},
        {call_phase::any_time, "rsad", {slot(0)}, gives(0.0), "still nothing set"},
        {call_phase::any_time, "sad", {slot(0), num(250.4)}, gives(250.4), "the value comes back unchanged"},
        {call_phase::any_time, "rsad", {slot(7)}, gives(250.4), "reported whatever the channel"},
        {call_phase::any_time, "stdsad", {slot(0), num(2.5)}, gives(2.5), "set 2.5"},
        {call_phase::any_time, "stdrsad", {slot(0)}, gives(2.5), "2.5 reported"},
        {call_phase::any_time, "csad", {raw_slot(65536), num(-1.25)}, gives(-1.25), "65536 reads as channel 0"},
        {call_phase::any_time, "crsad", {slot(0)}, gives(-1.25), "-1.25 reported"},
        {call_phase::any_time, "sadouble", {num(0.4), num(12.0)}, gives(12.0), "0.4 rounds to channel 0"},
        {call_phase::any_time, "rsadouble", {num(3.0)}, gives(12.0), "reported whatever the channel"},
        {call_phase::any_time, "stdsadouble", {num(1.0), num(99.0)}, gives(99.0), "channel 1 changes nothing"},
        {call_phase::any_time, "stdrsadouble", {num(0.0)}, gives(12.0), "still 12"},
        {call_phase::any_time, "csadouble", {num(-0.4), num(3.75)}, gives(3.75), "-0.4 rounds to channel 0"},
        {call_phase::any_time, "crsadouble", {num(1.0)}, gives(3.75), "3.75 reported"},
        {call_phase::any_time, "stdsadstr", {txt("0"), txt("250")}, gives("250"), "a wait of 250 ms"},
        {call_phase::any_time, "stdrsad", {slot(0)}, gives(250.0), "250 reported"},
        {call_phase::any_time,
         "stdsadstr",
         {txt("0"), txt("0.1")},
         gives("0.1000000015"),
         "the text is read in single precision"},
        {call_phase::any_time,
         "stdrsad",
         {slot(0)},
         gives(single_precision_tenth),
         "the single-precision 0.1, widened"},
        {call_phase::any_time, "csadstr", {txt("1"), txt("12.5")}, gives("12.5"), "channel 1 changes nothing"},
        {call_phase::any_time, "crsad", {slot(0)}, gives(single_precision_tenth), "still the single-precision 0.1"},
        // A wait of 0 keeps the exchanges below quick.
        {call_phase::any_time, "csadstr", {txt("0.4"), txt("0")}, gives("0"), "a wait of 0 ms"},
        {call_phase::any_time, "rsad", {slot(0)}, gives(0.0), "0 reported"},

        // Over a second later channel 0 asks the scale; none answers.
        {call_phase::after_exchange, "ead", {slot(0)}, gives(error_reading), "no scale: the error reading"},
        {call_phase::after_exchange, "stdead", {slot(0)}, gives(error_reading), "channel 0 keeps the error reading"},
        {call_phase::after_exchange, "cead", {slot(0)}, gives(error_reading), "channel 0 keeps the error reading"},
        {call_phase::after_exchange, "ea", {slot(0)}, gives(error_decigrams), "the error reading in decigrams"},
        {call_phase::after_exchange, "stdea", {slot(0)}, gives(error_decigrams), "the error reading in decigrams"},
        {call_phase::after_exchange, "cea", {raw_slot(65536)}, gives(error_decigrams), "65536 reads as channel 0"},
        {call_phase::after_exchange, "eadouble", {num(0.0)}, gives(error_reading), "channel 0"},
        {call_phase::after_exchange, "stdeadouble", {num(0.4)}, gives(error_reading), "0.4 rounds to channel 0"},
        {call_phase::after_exchange, "ceadouble", {num(-0.4)}, gives(error_reading), "-0.4 rounds to channel 0"},
        {call_phase::after_exchange,
         "stdeadstr",
         {txt("0")},
         gives(error_reading_text),
         "single precision, ten decimals"},
        {call_phase::after_exchange, "ceadstr", {txt("0.5")}, gives(error_reading_text), "0.5 rounds to even, to 0"},
    };
    return table;
}

// ---- Running the cases --------------------------------------------------------

std::string printable(const char* text) {
    // A library may hand back a null pointer as text; constructing a string from it would be
    // undefined behaviour, so it gets a form of its own, without quotes.
    if (text == nullptr) return "(null)";
    std::string shown = "\"";
    // Read as unsigned so that bytes from 0x80 up stay positive. As a signed char, 0xE9 would be
    // widened to a negative int and print as FFFFFFE9 instead of E9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // Backslash and quote are escaped along with the non-printing bytes, so the output is
        // unambiguous: a shown \xE9 is always one byte and never four characters that the library
        // really returned. The message also stays plain ASCII whatever code page the terminal
        // uses.
        if (*p >= 0x20 && *p < 0x7F && *p != '\\' && *p != '"') {
            shown += static_cast<char>(*p);
        } else {
            // An escape takes four characters and the terminating zero, for example \xE9, so eight
            // bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", *p);
            shown += escape;
        }
    }
    return shown + "\"";
}

// Writes the expected value for a failure message, in the same form result_fault uses for the
// returned one, so that the two can be compared by eye.
std::string describe(const expected_result& expected) {
    char buffer[64];
    switch (expected.kind) {
        case integer: return std::to_string(expected.integer);
        // Seventeen significant digits tell any two different doubles apart. The widened
        // single-precision 0.1 shows as 0.10000000149011612, where %g would print 0.1 and hide why
        // the comparison failed. The return builds a std::string from the buffer before the buffer
        // goes away.
        case number: std::snprintf(buffer, sizeof buffer, "%.17g", expected.number); return buffer;
        case text: break;
    }
    return printable(expected.text);
}

// Builds the call as it would be written in source. The case sad with slot(0) and num(250.4)
// becomes sad(0x5A5A0000, 250.4).
std::string describe_call(const abi_case& c) {
    std::string shown = std::string(c.name) + "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0) shown += ", ";
        const call_argument& arg = c.args[i];
        char buffer[48];
        if (arg.kind == arg_kind::slot) {
            // The whole slot is shown, upper half included, because these cases are about which
            // bits count: slot(-1) prints as 0x5A5AFFFF, raw_slot(65536) as 0x00010000.
            std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(arg.slot_bits));
            shown += buffer;
        } else if (arg.kind == arg_kind::number) {
            // Six digits are enough here, as the argument only has to be recognised in the table;
            // exact digits matter for results.
            std::snprintf(buffer, sizeof buffer, "%g", arg.number);
            shown += buffer;
        } else {
            shown += printable(arg.text);
        }
    }
    return shown + ")";
}

// What differs between the result and the expectation; empty when they agree.
std::string result_fault(const abi::call_outcome& outcome, const expected_result& expected) {
    switch (expected.kind) {
        // The full register is judged, not just its low half. For the expected -32768 of crsb it
        // must hold 0xFFFF8000; 0x00008000 has the right 16 bits but is a fault.
        case integer: return abi::integer_result_fault(outcome.eax, expected.integer);
        case number:
            // Exact equality on purpose: a value such as 250.4 has to come back unchanged, and a
            // tolerance would hide a detour through single precision. A NaN equals nothing and is
            // therefore reported.
            if (outcome.number == expected.number) return {};
            {
                char buffer[96];
                std::snprintf(buffer, sizeof buffer, "returned %.17g", outcome.number);
                return buffer;
            }
        case text: break;
    }
    // Checked before strcmp, which must not be given a null pointer. The expected text is not
    // checked, so a text case must always supply one; the empty string is a valid expectation and
    // differs from null.
    if (outcome.text == nullptr) return "returned a null text";
    if (std::strcmp(outcome.text, expected.text) == 0) return {};
    return "returned " + printable(outcome.text);
}

// The answer a reading gives once the library has asked the scale.
expected_result after_an_exchange(const expected_result& expected) {
    // Picks the error reading in the form the export returns: -7778 for decigrams, -777.77 for a
    // double, the ten-decimal text otherwise. Only readings may be passed here; operations the
    // scale lacks answer -777 instead.
    switch (expected.kind) {
        case integer: return gives(error_decigrams);
        case number: return gives(error_reading);
        case text: break;
    }
    return gives(error_reading_text);
}

// Turns the arguments into the letter form of export_entry. A slot followed by a number gives
// "id", as declared for sad; no arguments give the empty string, as for titre.
std::string argument_kinds(const std::vector<call_argument>& args) {
    std::string kinds;
    for (const call_argument& arg : args) kinds += static_cast<char>(arg.kind);
    return kinds;
}

// Collects the outcome of the run. The failures decide the exit code; undecided leads to a note at
// the end and nothing more.
struct run_tally {
    int failures = 0;
    int undecided = 0;
    // Prints at once, so the messages before a crash inside the library are not all held back to
    // the end. One call can be counted several times, once for each convention fault and once for
    // a wrong result.
    void fail(const std::string& message) {
        ++failures;
        std::printf("FAIL %s\n", message.c_str());
    }
};

}  // namespace

// Exit codes: 0 when nothing failed, 1 when a check failed or the library did not load, 2 when the
// test could not be run at all (wrong arguments, or a terminal on which the port question would
// wait).
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: abi_host LIBRARY\n");
        return 2;
    }
    run_tally run;

    // The checker must tell right calls from wrong ones before it judges the library.
    std::vector<std::string> self_test_report;
    bool stack_checked = false;
    // Ends the run before the library is touched, since verdicts from a checker that misjudges its
    // own samples would mean nothing.
    if (!abi::call_checker_self_test(self_test_report, stack_checked)) {
        for (const std::string& line : self_test_report) run.fail("call checker: " + line);
        return 1;
    }
    // Two samples for -1: 0x0000FFFF, extended with zeros, must be refused, and 0xFFFFFFFF,
    // extended with the sign, must pass. Testing both catches a check that refuses everything as
    // well as one that accepts everything.
    if (!abi::integer_result_fault(0x0000FFFFu, -1).empty() && abi::integer_result_fault(0xFFFFFFFFu, -1).empty()) {
        std::printf("call checker: %s\n", stack_checked ? "wrong conventions, sizes and results are caught"
                                                        : "one C convention here: no stack to check");
    } else {
        run.fail("call checker: sign extension of 16-bit results is not judged right");
        return 1;
    }
    // A window the user closes; a question on the terminal would wait.
    if (library_host::port_question_place() == library_host::question_place::terminal) {
        std::fprintf(stderr,
                     "abi_host: a controlling terminal is open: the port question would wait for an answer "
                     "(run under setsid)\n");
        return 2;
    }

    // The library may run its load sequence (port probe, port question) in
    // the loader's notification or on the first call of an export: the
    // window watcher runs until the last call.
    const monotonic_clock::time_point before_load = monotonic_clock::now();
    // Has to start before load_library: the question may come up during the load, which would then
    // not return until someone answers.
    library_host::start_port_question_user("");
    std::string load_error;
    void* library = library_host::load_library(argv[1], &load_error);
    // Taken right after the load returns, before any printing, as it is the first estimate of the
    // latest moment an exchange can have happened.
    const monotonic_clock::time_point after_load = monotonic_clock::now();
    if (library == nullptr) {
        // The watcher is already running at this point, so the failure path must stop it too.
        library_host::stop_port_question_user();
        run.fail(std::string("cannot load ") + argv[1] + ": " + load_error);
        return 1;
    }
    std::printf("loaded %s in %lld ms\n", argv[1],
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(after_load - before_load).count()));

    // Holds pointers into the constant exports array, which stay valid for the whole run.
    std::map<std::string, const export_entry*> declared;
    // Contains just the names the library really has. A missing one is reported here once; its
    // cases are then skipped, and the search goes on so that one run lists all the gaps.
    std::map<std::string, void*> resolved;
    for (const export_entry& e : exports) {
        declared[e.name] = &e;
        if (void* fn = library_host::find_export(library, e.name)) {
            resolved[e.name] = fn;
        } else {
            run.fail(std::string("export not found: ") + e.name);
        }
    }

    // Must match the library's one-second reading cache. It is used in both directions: a
    // first_second case is decisive while less than this has passed, and an after_exchange case
    // needs more than this to have passed.
    constexpr auto cache_lifetime = std::chrono::milliseconds(1000);
    // The library stamps its last exchange at the end of its load sequence:
    // no earlier than before_load, no later than the end of the first call.
    // Any later exchange ends within a reading call.
    monotonic_clock::time_point latest_possible_exchange = after_load;
    bool first_call = true;
    // The wait is needed once. After the first reading of that group channel 0 holds the error
    // reading, and a further exchange without a scale would yield the same.
    bool waited_for_exchange = false;
    std::set<std::string> called;

    for (const abi_case& c : cases()) {
        const auto declaration = declared.find(c.name);
        // Checks the host's own two tables against each other before anything is called. The order
        // of the conditions matters: the declaration may be read only after it is known to exist.
        if (declaration == declared.end() || argument_kinds(c.args) != declaration->second->arguments ||
            c.expected.kind != declaration->second->result) {
            run.fail(std::string("host table: case ") + describe_call(c) + " does not match the declaration of " +
                     c.name);
            // The case is left out, not called with a doubtful layout. If no other case uses the
            // export, it is also listed as never called at the end.
            continue;
        }
        const auto fn = resolved.find(c.name);
        if (fn == resolved.end()) continue;  // reported above

        if (c.phase == call_phase::after_exchange && !waited_for_exchange) {
            // Over a second since anything could have asked the scale: the next
            // reading of channel 0 must ask it.
            std::this_thread::sleep_until(latest_possible_exchange + cache_lifetime + std::chrono::milliseconds(100));
            // The sleep above ends 1100 ms after the latest possible exchange. If that was 300 ms
            // into the run, the reading starts at 1400 ms at the earliest; if the moment has
            // already passed, there is no sleep.
            waited_for_exchange = true;
        }

        const export_entry& e = *declaration->second;
        const abi::call_outcome outcome = abi::call_export(fn->second, e.convention, c.args, e.result);
        // Read directly after the call, before any strings are built, so that the time of the
        // report does not count against the one-second limit.
        const monotonic_clock::time_point ended = monotonic_clock::now();
        // Noted whatever the verdict; the check for uncalled exports is about coverage, not
        // success.
        called.insert(c.name);
        // The load sequence may run inside this first call and not in the loader, so its end
        // replaces the end of the load as the latest possible exchange.
        if (first_call) {
            latest_possible_exchange = std::max(latest_possible_exchange, ended);
            first_call = false;
        }

        const std::string call = describe_call(c) + " [" + c.meaning + "]";
        // Convention faults are reported apart from the result, as a function can return the right
        // value and still leave the stack or registers wrong.
        for (const std::string& fault : outcome.convention_faults) run.fail(call + ": " + fault);

        std::string fault = result_fault(outcome, c.expected);
        // Measured from before the load, the earliest the library can have stamped its cache. A
        // call ending 950 ms after that is certainly within the cache's second. One ending at 1200
        // ms may be or not, depending on when the stamp was set, and counts as undecided.
        if (c.phase == call_phase::first_second && ended - before_load > cache_lifetime) {
            // Too late to tell the initial cache from an exchange: either answer
            // is right, and this call may itself have asked the scale.
            latest_possible_exchange = ended;
            // Clears the fault only when the answer fits an exchange; a value that fits neither
            // case still fails. Convention faults were reported above and are not affected.
            if (!fault.empty() && result_fault(outcome, after_an_exchange(c.expected)).empty()) fault.clear();
            ++run.undecided;
        }
        if (!fault.empty()) run.fail(call + ": " + fault + ", expected " + describe(c.expected));
    }

    for (const export_entry& e : exports) {
        // Exports that were not found are passed over here, having been reported when they were
        // looked up.
        if (resolved.count(e.name) != 0 && called.count(e.name) == 0) run.fail(std::string("never called: ") + e.name);
    }
    // Stopped only after the last call, since the first call may still bring up the question, and
    // before the library is unloaded.
    if (library_host::stop_port_question_user().shown)
        std::printf("the port-choice window was shown and closed (a cancel)\n");
    // From here on the addresses in resolved must not be called any more. A failed unload counts
    // as a failure like any other.
    if (!library_host::unload_library(library)) run.fail("unloading the library failed");

    // Tells the reader that a slow load weakened part of the test. It does not change the exit
    // code, as both answers were acceptable.
    if (run.undecided > 0) {
        std::printf("note: %d reading(s) ended over a second after load; the initial cache was not decisive for them\n",
                    run.undecided);
    }
    // The first number is the size of the case table, and the second the number of declared
    // exports.
    std::printf("%zu calls of %zu exports, %d failure(s)\n", cases().size(), std::size(exports), run.failures);
    return run.failures == 0 ? 0 : 1;
}
