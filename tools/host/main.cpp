// vardelo-host: loads a driver library of the ea/ead/titre interface, lists
// what it declares and reads its masses, the way a data-acquisition host
// would; for checking a scale and a driver.
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "device_description.h"
#include "driver_exports.h"
#include "library_loader.h"
#include "options.h"
#include "readings.h"

namespace {

using namespace vardelo_host;

constexpr int exit_ok = 0;
constexpr int exit_unusable_library = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;  // as a shell reports a process ended by Ctrl-C

const std::string program_name = "vardelo-host";

void report_error(const std::string& message) { write_stderr(program_name + " : " + message + "\n"); }

class InterruptPacer final : public Pacer {
 public:
  bool wait(std::chrono::milliseconds duration) override { return watch_.wait_for(duration); }
  bool stop_requested() const override { return watch_.interrupted(); }

 private:
  InterruptWatch watch_;
};

// Restores the terminal however the reading ends.
class LiveTerminal {
 public:
  LiveTerminal() : live_(prepare_live_terminal()) {}
  ~LiveTerminal() {
    if (live_) restore_terminal();
  }
  bool live() const { return live_; }

 private:
  bool live_;
};

int read_masses(Driver& driver, const DeviceDescription& description, const Options& options) {
  std::vector<std::int32_t> channels = options.read_channels;
  if (channels.empty()) channels = description.numbers_of(ChannelKind::analog_input_double);
  if (channels.empty()) {
    report_error("ce pilote ne déclare aucune voie ead : rien à lire");
    return exit_unusable_library;
  }
  for (const auto channel : channels) {
    if (description.find(ChannelKind::analog_input_double, channel) == nullptr) {
      report_error("attention : la voie ead " + std::to_string(channel) + " n'est pas déclarée par ce pilote");
    }
  }
  auto rows = rows_for(description, channels);
  InterruptPacer pacer;
  LiveTerminal terminal;
  std::unique_ptr<ReadingView> view;
  if (terminal.live()) {
    view = std::make_unique<LiveView>(write_stdout);
  } else {
    view = std::make_unique<PlainView>(write_stdout);
  }
  const auto outcome = run_readings(driver, rows, options.count, pacer, *view);
  if (outcome == ReadingOutcome::interrupted) {
    write_stdout("arrêt demandé\n");
    return exit_interrupted;
  }
  return exit_ok;
}

int run(const Options& options) {
  std::string reason;
  const auto library = DriverLibrary::load(options.library_path, reason);
  if (!library) {
    report_error(options.library_path + " : " + reason);
    return exit_unusable_library;
  }
  // Every name is looked up before the first call: the first call makes the
  // driver probe its ports and ask the user, which a wrong file must not do.
  DriverExports exports;
  std::vector<std::string> missing;
  if (!resolve_exports(*library, exports, missing)) {
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    report_error(options.library_path + " : pas un pilote de cette interface, " +
                 (missing.size() == 1 ? "il manque l'export " : "il manque les exports ") + names);
    return exit_unusable_library;
  }

  Driver driver(exports);
  const DeviceDescription description = describe_device(driver);
  write_stdout(format_description(description, options.library_path));

  if (options.wait_ms) {
    driver.set_analog_output(0, *options.wait_ms);
    write_stdout("délai de mesure fixé par sad(0, " + number_text(*options.wait_ms) +
                 ") ; rsad(0) rend " + number_text(driver.analog_output_readback(0)) + "\n");
  }

  if (options.action == Action::read) return read_masses(driver, description, options);
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argument_text(argv[i]));

  const ParsedOptions parsed = parse_options(args);
  if (!parsed.options) {
    report_error(parsed.error);
    write_stderr("Pour l'aide : " + program_name + " --help\n");
    return exit_usage;
  }
  switch (parsed.options->action) {
    case Action::help:
      write_stdout(usage_text());
      return exit_ok;
    case Action::version:
      write_stdout(version_text());
      return exit_ok;
    case Action::describe:
    case Action::read:
      break;
  }
  return run(*parsed.options);
}
