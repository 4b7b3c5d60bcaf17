// The exports the tool calls, declared as any host of this interface
// declares them: the callee-pops ("std") flavour, resolved by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/device_calls.h"
#include "driver/library_loader.h"

// Callee-pops on 32-bit x86 Windows; elsewhere there is one C convention.
#if defined(_WIN32) && defined(__i386__)
#define VARDELO_HOST_CALLEE_POPS __attribute__((stdcall))
#else
#define VARDELO_HOST_CALLEE_POPS
#endif

namespace vardelo_host {

using text_export = const char*(VARDELO_HOST_CALLEE_POPS*)();
using channel_text_export = const char*(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using channel_integer_export = std::int32_t(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using channel_double_export = double(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using channel_set_double_export = double(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel, double value);

struct driver_exports {
    text_export stdtitre = nullptr;
    text_export stddetail = nullptr;
    channel_text_export stdnea = nullptr;
    channel_text_export stdnead = nullptr;
    channel_text_export stdneb = nullptr;
    channel_text_export stdnsa = nullptr;
    channel_text_export stdnsad = nullptr;
    channel_text_export stdnsb = nullptr;
    channel_integer_export stdea = nullptr;
    channel_double_export stdead = nullptr;
    channel_set_double_export stdsad = nullptr;
    channel_double_export stdrsad = nullptr;
};

// Looks up every export the tool uses, calling none of them. Returns false
// and lists the names not found in missing when any is absent.
bool resolve_exports(const driver_library& library, driver_exports& exports, std::vector<std::string>& missing);

// device_calls over the resolved exports; texts are copied at once (they stay
// valid only until the next call) and converted from Windows-1252.
class loaded_driver final : public device_calls {
  public:
    explicit loaded_driver(const driver_exports& exports) : exports_(exports) {}
    std::string title() override;
    std::string detail() override;
    std::string channel_name(channel_kind kind, std::int32_t channel) override;
    double read_grams(std::int32_t channel) override;
    std::int32_t read_decigrams(std::int32_t channel) override;
    double set_analog_output(std::int32_t channel, double value) override;
    double analog_output_readback(std::int32_t channel) override;

  private:
    driver_exports exports_;
};

}  // namespace vardelo_host
