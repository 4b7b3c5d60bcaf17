/*
 * Carries out one check of the scale, from loading the driver to the tool's exit status.
 * check_scale opens the journal, loads the library, resolves its exports, prints what the driver
 * declares and sets the wait if one was given; read_masses then takes the readings when the action
 * is read. Problems are worded on the error output, and those that end the check choose the status
 * returned. The order of the steps matters, because the driver's first call already probes ports
 * and may ask the user a question.
 */
#include "check/scale_check.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/readings.h"
#include "driver/device_description.h"
#include "driver/driver_exports.h"
#include "driver/environment.h"
#include "driver/library_loader.h"
#include "journal_reading/journal_tail.h"
#include "screen/console.h"
#include "screen/number_text.h"

#ifndef VARDELO_DRIVER_FILE_NAME
#error "VARDELO_DRIVER_FILE_NAME, the driver's file name on this platform, comes from the build"
#endif

namespace vardelo_host {
namespace {

// Gives run_readings real time and the user's request to stop. The watch is a member, so it lasts
// exactly as long as the readings do.
class interrupt_pacer final : public reading_pacer {
  public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::chrono::steady_clock::time_point deadline) override {
        // Rounded up so that the wait does not end before the deadline: 1.2 ms left becomes 2 ms,
        // where truncation would give 1. A deadline already past gives a negative value, raised to
        // zero so that wait_for is still called and can report a stop.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        return watch_.wait_for(std::max(left, std::chrono::milliseconds(0)));
    }
    bool stop_requested() const override { return watch_.interrupted(); }

  private:
    interrupt_watch watch_;
};

exit_status read_masses(loaded_driver& driver, const device_description& description, const tool_options& options,
                        journal_source& journal) {
    std::vector<std::int32_t> channels = options.read_channels;
    const auto declared = description.numbers_of(channel_kind::analog_input_double);
    // Channels named in the options replace the declared list; they are not added to it.
    if (channels.empty()) channels = declared;
    if (channels.empty()) {
        write_error("ce pilote ne déclare aucune voie ead : rien à lire");
        return exit_status::unusable_library;
    }
    // Only a warning: the channel stays in the list and is read like the others, and the declared
    // list goes along in the plan to help explain a refusal.
    for (const auto channel : channels) {
        if (description.find(channel_kind::analog_input_double, channel) == nullptr) {
            write_error("attention : la voie ead " + std::to_string(channel) + " n'est pas déclarée par ce pilote");
        }
    }
    auto rows = rows_for(description, channels);
    interrupt_pacer pacer;
    // Declared before view because live_view keeps a reference to it: locals are destroyed in
    // reverse order, so the view goes first. A null screen selects the plain lines.
    const std::unique_ptr<live_screen> screen = open_live_screen();
    std::unique_ptr<reading_view> view;
    if (screen) {
        view = std::make_unique<live_view>(*screen);
    } else {
        view = std::make_unique<plain_view>(write_stdout);
    }
    std::optional<long> count = options.count;
    // A run that nobody can watch or stop needs an end, so it gets a default count. A count given
    // in the options is kept as it is.
    if (!count && !can_be_watched()) {
        count = unseen_reading_count;
        write_error("sans terminal, la lecture s'arrête après " + std::to_string(*count) +
                    " lectures (--count N pour un autre nombre)");
    }
    const auto summary = run_readings(driver, rows, {count, declared}, pacer, *view, journal);
    // Tested before the counts, so a stopped run returns interrupted whether or not some readings
    // succeeded.
    if (summary.outcome == reading_outcome::interrupted) {
        write_stdout("arrêt demandé\n");
        return exit_status::interrupted;
    }
    if (summary.outcome == reading_outcome::no_port) {
        write_error("aucun port ouvert : lecture arrêtée, relancez l'outil pour choisir le port de la balance");
        return exit_status::no_good_reading;
    }
    // One good reading is enough for ok, however many others failed.
    if (summary.good_readings == 0) {
        write_error("aucune lecture n'a réussi");
        return exit_status::no_good_reading;
    }
    return exit_status::ok;
}

}  // namespace

exit_status check_scale(const tool_options& options) {
    const std::string library_path =
        options.library_path.empty() ? path_beside_program(VARDELO_DRIVER_FILE_NAME) : options.library_path;
    // Before the driver's first call, and outliving the library: the driver
    // may hold the file until it is unloaded.
    driver_journal journal(options.journal_path);
    // A refused journal is reported but does not end the check.
    if (!journal.refusal().empty()) write_error(journal.refusal());
    std::string reason;
    const auto library = driver_library::load(library_path, reason);
    if (!library) {
        write_error(library_path + " : " + reason);
        return exit_status::unusable_library;
    }
    // Every name is looked up before the first call: the first call makes the
    // driver probe its ports and ask the user, which a wrong file must not do.
    driver_exports exports;
    std::vector<std::string> missing;
    if (!resolve_exports(*library, exports, missing)) {
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
        write_error(library_path + " : pas un pilote de cette interface, " +
                    (missing.size() == 1 ? "il manque l'export " : "il manque les exports ") + names);
        return exit_status::unusable_library;
    }

    loaded_driver driver(exports);
    // The first call makes the driver ask for the port; its window may open
    // behind this console, which would look blank until it is answered.
    if (console_closes_with_tool()) {
        write_stdout("Une fenêtre demande le port de la balance (peut-être cachée derrière celle-ci).\n");
    }
    const device_description description = describe_device(driver);
    write_stdout(format_description(description, library_path));

    // Done before any reading so that the new wait applies to them. The value read back is printed
    // beside the one requested, which shows what the driver actually kept.
    if (options.wait_ms) {
        driver.set_analog_output(wait_channel, *options.wait_ms);
        write_stdout("délai d'attente fixé à " + number_text(*options.wait_ms) +
                     " ms (sortie sad 0, relue : " + number_text(driver.analog_output_readback(wait_channel)) + ")\n");
    }

    // With any other action the check ends here with ok, without reading a mass.
    if (options.action == tool_action::read) return read_masses(driver, description, options, journal.source());
    return exit_status::ok;
}

}  // namespace vardelo_host
