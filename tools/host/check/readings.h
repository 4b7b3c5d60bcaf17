// Reading masses one channel at a time and showing them, as plain lines or
// as a live table redrawn in place; a failed reading is explained from the
// driver's journal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device_calls.h"
#include "driver/device_description.h"
#include "journal_reading/journal_reader.h"
#include "screen/live_screen.h"

namespace vardelo_host {

// The driver answers from its cache until more than 1000 ms have passed since
// the end of its last exchange with the scale. A reading is therefore taken
// that long after the previous one ended, plus a margin for the two clocks:
// every reading is a fresh one, one every 1.1 s plus the length of an
// exchange (the wait, 300 ms unless set, and the reply), about 1.4 s.
inline constexpr std::chrono::milliseconds driver_refresh_interval{1000};
inline constexpr std::chrono::milliseconds clock_margin{100};
inline constexpr std::chrono::milliseconds wait_between_readings = driver_refresh_interval + clock_margin;
// The driver opens the port while it loads, and an Uno restarts at each
// opening: its bootloader waits about a second, then its program takes its
// first conversions, about 1.5 s in all. The first reading waits that out
// with a margin, so that a check of a good scale starts with a good reading.
inline constexpr std::chrono::milliseconds board_restart_allowance{2500};
inline constexpr std::chrono::milliseconds wait_before_first_reading =
    board_restart_allowance > wait_between_readings ? board_restart_allowance : wait_between_readings;

// The reading a driver of this interface gives when the scale did not answer.
inline constexpr double error_reading = -777.77;
bool is_error_reading(double grams);

inline constexpr std::size_t sparkline_length = 20;

// One character per reading, from the lowest (U+2581) to the highest (U+2588)
// of the readings shown; an error reading is a middle dot.
std::string sparkline(std::span<const std::optional<double>> history);

struct channel_row {
    std::int32_t channel = 0;
    std::string unit;             // from the ead name, e.g. "g"
    bool declared = false;        // the driver names this ead channel
    bool has_decigrams = false;   // the driver names the ea channel of the same number
    std::string decigram_unit;    // from the ea name, e.g. "dg"
    std::string name;             // the ead name
    std::optional<double> grams;  // the latest reading
    std::optional<std::int32_t> decigrams;
    std::optional<failure_explanation> failure;  // why the latest reading failed
    std::optional<std::string> warning;          // what looks wrong in a good one
    std::vector<std::optional<double>> history;  // last readings; nullopt = error reading
};

// One row per channel to read, from what the driver declared.
std::vector<channel_row> rows_for(const device_description& description, std::span<const std::int32_t> channels);

// The text after "lecture N : " for the latest reading of row.
std::string reading_text(const channel_row& row);

class reading_view {
  public:
    virtual ~reading_view() = default;
    virtual void begin(std::span<const channel_row> rows) = 0;
    // reading_number counts from 1; fresh is the index of the row just read.
    virtual void show(long reading_number, std::optional<long> count, std::span<const channel_row> rows,
                      std::size_t fresh) = 0;
    virtual void end() = 0;
};

// One line per reading (and one more for a warning): for pipes, files and tests.
class plain_view final : public reading_view {
  public:
    explicit plain_view(text_sink out) : out_(std::move(out)) {}
    void begin(std::span<const channel_row>) override {}
    void show(long reading_number, std::optional<long> count, std::span<const channel_row> rows,
              std::size_t fresh) override;
    void end() override {}

  private:
    text_sink out_;
};

// A status line, one row per channel, then what went wrong, redrawn in
// place on the screen; every line fits the screen's width.
class live_view final : public reading_view {
  public:
    explicit live_view(live_screen& screen) : screen_(screen) {}
    void begin(std::span<const channel_row> rows) override;
    void show(long reading_number, std::optional<long> count, std::span<const channel_row> rows,
              std::size_t fresh) override;
    void end() override;

  private:
    void draw(std::string_view status, std::span<const channel_row> rows, std::optional<std::size_t> fresh);
    live_screen& screen_;
    std::size_t lines_drawn_ = 0;
    bool ended_ = false;
};

// The lines a frame of the live table holds, for a screen of this width
// (0: unknown, nothing is cut).
std::vector<std::string> live_frame(std::string_view status, std::span<const channel_row> rows,
                                    std::optional<std::size_t> fresh, std::size_t columns);

class reading_pacer {
  public:
    virtual ~reading_pacer() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Waits until the deadline; false as soon as the user asked to stop.
    virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
    virtual bool stop_requested() const = 0;
};

struct reading_plan {
    std::optional<long> count;                    // none: until stopped
    std::vector<std::int32_t> declared_channels;  // the driver's ead channels, to explain a refused one
};

// no_port: no port was named at load, so no reading can succeed: the tool
// stops after saying why, instead of asking a link that is not there.
enum class reading_outcome { finished, interrupted, no_port };

struct reading_summary {
    reading_outcome outcome = reading_outcome::finished;
    long good_readings = 0;
    long failed_readings = 0;
};

// Reads rows in turn, each reading wait_between_readings after the end of
// the previous one (the first such a time after the start: the driver's
// clock starts when it is loaded), until plan.count readings are done or
// the pacer says stop, or no port is left to read.
reading_summary run_readings(device_calls& device, std::vector<channel_row>& rows, const reading_plan& plan,
                             reading_pacer& pacer, reading_view& view, journal_source& journal);

}  // namespace vardelo_host
