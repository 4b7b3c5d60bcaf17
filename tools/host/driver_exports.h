// The exports the tool calls, declared as any host of this interface
// declares them: the callee-pops ("std") flavour, resolved by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_calls.h"
#include "library_loader.h"

// Callee-pops on 32-bit x86 Windows; elsewhere there is one C convention.
#if defined(_WIN32) && defined(__i386__)
#define VARDELO_HOST_CALLEE_POPS __attribute__((stdcall))
#else
#define VARDELO_HOST_CALLEE_POPS
#endif

namespace vardelo_host {

using TextExport = const char*(VARDELO_HOST_CALLEE_POPS*)();
using ChannelTextExport = const char*(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using ChannelIntegerExport = std::int32_t(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using ChannelDoubleExport = double(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel);
using ChannelSetDoubleExport = double(VARDELO_HOST_CALLEE_POPS*)(std::int32_t channel, double value);

struct DriverExports {
  TextExport stdtitre = nullptr;
  TextExport stddetail = nullptr;
  ChannelTextExport stdnea = nullptr;
  ChannelTextExport stdnead = nullptr;
  ChannelTextExport stdneb = nullptr;
  ChannelTextExport stdnsa = nullptr;
  ChannelTextExport stdnsad = nullptr;
  ChannelTextExport stdnsb = nullptr;
  ChannelIntegerExport stdea = nullptr;
  ChannelDoubleExport stdead = nullptr;
  ChannelSetDoubleExport stdsad = nullptr;
  ChannelDoubleExport stdrsad = nullptr;
};

// Looks up every export the tool uses, calling none of them. Returns false
// and lists the names not found in missing when any is absent.
bool resolve_exports(const DriverLibrary& library, DriverExports& exports, std::vector<std::string>& missing);

// DeviceCalls over the resolved exports; texts are copied at once (they stay
// valid only until the next call) and converted from Windows-1252.
class Driver final : public DeviceCalls {
 public:
  explicit Driver(const DriverExports& exports) : exports_(exports) {}
  std::string title() override;
  std::string detail() override;
  std::string channel_name(ChannelKind kind, std::int32_t channel) override;
  double read_grams(std::int32_t channel) override;
  std::int32_t read_decigrams(std::int32_t channel) override;
  double set_analog_output(std::int32_t channel, double value) override;
  double analog_output_readback(std::int32_t channel) override;

 private:
  DriverExports exports_;
};

}  // namespace vardelo_host
