/*
 * Connects the tool to a loaded driver: export names become typed function pointers, and
 * loaded_driver turns its virtual calls into calls through them. resolve_exports must have
 * returned true before a loaded_driver is used, because the pointers are called without a null
 * check. The driver_library must stay loaded for as long as those calls are made.
 */
#include "driver/driver_exports.h"

#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

// Export is deduced from the slot, so the cast always takes the signature and calling convention
// declared for that field. A name not found is recorded and leaves the slot as it was.
template <typename Export>
void bind(const driver_library& library, const char* name, Export& slot, std::vector<std::string>& missing) {
    const export_address address = library.find_export(name);
    if (address == nullptr) {
        missing.emplace_back(name);
    } else {
        slot = reinterpret_cast<Export>(address);
    }
}

// A null text becomes "", which describe_device takes as a channel that is not declared.
std::string copied_text(const char* text) { return text == nullptr ? std::string() : windows1252_to_utf8(text); }

}  // namespace

// The lookups go on after a failure, so missing ends up with all the absent names rather than the
// first. Clearing it first makes the result depend on this call alone.
bool resolve_exports(const driver_library& library, driver_exports& exports, std::vector<std::string>& missing) {
    missing.clear();
    bind(library, "stdtitre", exports.stdtitre, missing);
    bind(library, "stddetail", exports.stddetail, missing);
    bind(library, "stdnea", exports.stdnea, missing);
    bind(library, "stdnead", exports.stdnead, missing);
    bind(library, "stdneb", exports.stdneb, missing);
    bind(library, "stdnsa", exports.stdnsa, missing);
    bind(library, "stdnsad", exports.stdnsad, missing);
    bind(library, "stdnsb", exports.stdnsb, missing);
    bind(library, "stdea", exports.stdea, missing);
    bind(library, "stdead", exports.stdead, missing);
    bind(library, "stdsad", exports.stdsad, missing);
    bind(library, "stdrsad", exports.stdrsad, missing);
    return missing.empty();
}

std::string loaded_driver::title() { return copied_text(exports_.stdtitre()); }

std::string loaded_driver::detail() { return copied_text(exports_.stddetail()); }

std::string loaded_driver::channel_name(channel_kind kind, std::int32_t channel) {
    // Each channel kind has its own naming export; a new kind needs a case here, or name_of stays
    // null at the call below.
    channel_text_export name_of = nullptr;
    switch (kind) {
        case channel_kind::analog_input_16bit: name_of = exports_.stdnea; break;
        case channel_kind::analog_input_double: name_of = exports_.stdnead; break;
        case channel_kind::binary_input: name_of = exports_.stdneb; break;
        case channel_kind::analog_output_16bit: name_of = exports_.stdnsa; break;
        case channel_kind::analog_output_double: name_of = exports_.stdnsad; break;
        case channel_kind::binary_output: name_of = exports_.stdnsb; break;
    }
    return copied_text(name_of(channel));
}

double loaded_driver::read_grams(std::int32_t channel) { return exports_.stdead(channel); }

std::int32_t loaded_driver::read_decigrams(std::int32_t channel) { return exports_.stdea(channel); }

double loaded_driver::set_analog_output(std::int32_t channel, double value) { return exports_.stdsad(channel, value); }

double loaded_driver::analog_output_readback(std::int32_t channel) { return exports_.stdrsad(channel); }

}  // namespace vardelo_host
