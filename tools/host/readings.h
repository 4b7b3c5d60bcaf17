// Reading masses once a second and showing them, as plain lines or as a
// live table redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_calls.h"
#include "device_description.h"

namespace vardelo_host {

// The driver answers from its cache until more than 1000 ms have passed since
// its last exchange with the scale; waiting that long after each reading, plus
// a margin for the two clocks, makes every reading a fresh one.
inline constexpr std::chrono::milliseconds driver_refresh_interval{1000};
inline constexpr std::chrono::milliseconds clock_margin{100};
inline constexpr std::chrono::milliseconds wait_between_readings = driver_refresh_interval + clock_margin;

// The reading a driver of this interface gives when the scale did not answer.
inline constexpr double error_reading = -777.77;
bool is_error_reading(double grams);

inline constexpr std::size_t sparkline_length = 20;

// One character per reading, from the lowest (U+2581) to the highest (U+2588)
// of the readings shown; an error reading is a middle dot.
std::string sparkline(std::span<const std::optional<double>> history);

struct ChannelRow {
  std::int32_t channel = 0;
  std::string unit;                 // from the ead name, e.g. "g"
  bool declared = false;            // the driver names this ead channel
  bool has_decigrams = false;       // the driver names the ea channel of the same number
  std::string decigram_unit;        // from the ea name, e.g. "dg"
  std::string name;                 // the ead name
  std::optional<double> grams;      // the latest reading
  std::optional<std::int32_t> decigrams;
  std::vector<std::optional<double>> history;  // last readings; nullopt = error reading
};

// One row per channel to read, from what the driver declared.
std::vector<ChannelRow> rows_for(const DeviceDescription& description, std::span<const std::int32_t> channels);

// The text after "lecture N : " for the latest reading of row.
std::string reading_text(const ChannelRow& row);

class ReadingView {
 public:
  virtual ~ReadingView() = default;
  virtual void begin(std::span<const ChannelRow> rows) = 0;
  // reading_number counts from 1; fresh is the index of the row just read.
  virtual void show(long reading_number, std::optional<long> count, std::span<const ChannelRow> rows,
                    std::size_t fresh) = 0;
  virtual void end() = 0;
};

using TextSink = std::function<void(std::string_view)>;

// One line per reading: for pipes, files and tests.
class PlainView final : public ReadingView {
 public:
  explicit PlainView(TextSink out) : out_(std::move(out)) {}
  void begin(std::span<const ChannelRow>) override {}
  void show(long reading_number, std::optional<long> count, std::span<const ChannelRow> rows,
            std::size_t fresh) override;
  void end() override {}

 private:
  TextSink out_;
};

// A table with one row per channel and a status line, redrawn in place with
// ANSI cursor movements; the cursor is hidden meanwhile and shown again at end.
class LiveView final : public ReadingView {
 public:
  explicit LiveView(TextSink out) : out_(std::move(out)) {}
  void begin(std::span<const ChannelRow> rows) override;
  void show(long reading_number, std::optional<long> count, std::span<const ChannelRow> rows,
            std::size_t fresh) override;
  void end() override;

 private:
  void draw(std::string_view status, std::span<const ChannelRow> rows, std::optional<std::size_t> fresh);
  TextSink out_;
  std::size_t lines_drawn_ = 0;
  bool ended_ = false;
};

class Pacer {
 public:
  virtual ~Pacer() = default;
  // Waits for the duration; false as soon as the user asked to stop.
  virtual bool wait(std::chrono::milliseconds duration) = 0;
  virtual bool stop_requested() const = 0;
};

enum class ReadingOutcome { finished, interrupted };

// Reads rows in turn, one reading per wait_between_readings, the first one
// also after such a wait (the driver's clock starts when it is loaded),
// until count readings are done or the pacer says stop.
ReadingOutcome run_readings(DeviceCalls& device, std::vector<ChannelRow>& rows, std::optional<long> count,
                            Pacer& pacer, ReadingView& view);

}  // namespace vardelo_host
