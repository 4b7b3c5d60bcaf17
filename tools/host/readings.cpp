/*
 * Reads the scale's channels one after the other and shows each result as text. run_readings owns
 * the loop: it waits, reads one row's channel, stores the result in that row and hands all the
 * rows to the view. PlainView writes a line for the fresh row, while LiveView redraws a whole
 * table in place with a small graph of each history. A view gets begin first, then one show per
 * stored reading, and end on every normal way out of the loop.
 */
#include "readings.h"

#include <algorithm>
#include <cmath>

#include "base/windows1252.h"

namespace vardelo_host {

using vardelo::text::utf8_length;

namespace {

constexpr std::string_view error_hint =
    "erreur de lecture, la balance n'a pas répondu (port choisi au chargement, câble, programme de la carte ?)";
constexpr std::string_view short_error_hint = "pas de réponse de la balance (port ? câble ?)";
constexpr std::string_view stop_hint = "Ctrl-C pour arrêter";

// Measures with utf8_length because bytes would misalign the table: "…" is three bytes but one
// character. A text longer than the width is kept whole and pushes the rest of its line right.
std::string padded(std::string text, std::size_t width) {
  for (std::size_t length = utf8_length(text); length < width; ++length) text += ' ';
  return text;
}

std::string with_unit(std::string value, const std::string& unit) {
  return unit.empty() ? value : value + " " + unit;
}

std::string channel_label(const ChannelRow& row) { return "ead " + std::to_string(row.channel); }

std::string decigram_text(const ChannelRow& row) {
  if (!row.decigrams) return {};
  return with_unit(std::to_string(*row.decigrams), row.decigram_unit);
}

std::string reading_counter(long reading_number, std::optional<long> count) {
  std::string text = "lecture " + std::to_string(reading_number);
  if (count) text += " sur " + std::to_string(*count);
  return text;
}

}  // namespace

// Compares with a small margin, since a decimal fraction such as -777.77 has no exact double.
bool is_error_reading(double grams) { return std::fabs(grams - error_reading) < 0.005; }

// Scales the marks between the lowest and highest values present: 0, 50 and 100 give levels 0, 4
// and 7. Missing values become dots and do not affect the scale. If all are missing, neither bound
// is ever read.
std::string sparkline(std::span<const std::optional<double>> history) {
  std::optional<double> lowest;
  std::optional<double> highest;
  for (const auto& value : history) {
    if (!value) continue;
    lowest = lowest ? std::min(*lowest, *value) : *value;
    highest = highest ? std::max(*highest, *value) : *value;
  }
  std::string out;
  for (const auto& value : history) {
    if (!value) {
      out += "\u00B7";
      continue;
    }
    int level = 3;  // a steady mass draws a flat line halfway up
    // Also prevents a division by zero when all values are equal or there is just one.
    if (*highest > *lowest) {
      level = static_cast<int>(std::lround((*value - *lowest) / (*highest - *lowest) * 7.0));
    }
    // U+2581 LOWER ONE EIGHTH BLOCK to U+2588 FULL BLOCK: E2 96 81..88.
    out += "\xE2\x96";
    out += static_cast<char>(0x81 + level);
  }
  return out;
}

// Gives one row per requested channel, in the order asked. A channel the driver does not declare
// still gets a row, with declared left false and no name, and run_readings reads it like the
// others.
std::vector<ChannelRow> rows_for(const DeviceDescription& description, std::span<const std::int32_t> channels) {
  std::vector<ChannelRow> rows;
  for (const auto channel : channels) {
    ChannelRow row;
    row.channel = channel;
    if (const auto* declared = description.find(ChannelKind::analog_input_double, channel)) {
      row.declared = true;
      row.name = declared->name;
      row.unit = unit_of(declared->name);
    }
    if (const auto* decigrams = description.find(ChannelKind::analog_input_16bit, channel)) {
      row.has_decigrams = true;
      row.decigram_unit = unit_of(decigrams->name);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string reading_text(const ChannelRow& row) {
  std::string text = channel_label(row) + " = ";
  if (!row.grams) return text + "(pas encore lue)";
  text += number_text(*row.grams);
  // Returns before the unit is added, because the error value is not a mass.
  if (is_error_reading(*row.grams)) return text + " : " + std::string(error_hint);
  text = with_unit(text, row.unit);
  if (row.decigrams) text += " (ea " + std::to_string(row.channel) + " = " + decigram_text(row) + ")";
  return text;
}

void PlainView::show(long reading_number, std::optional<long> count, std::span<const ChannelRow> rows,
                     std::size_t fresh) {
  out_(reading_counter(reading_number, count) + " : " + reading_text(rows[fresh]) + "\n");
}

// Hides the cursor, so end must follow to bring it back.
void LiveView::begin(std::span<const ChannelRow> rows) {
  out_("\x1b[?25l");
  draw("première lecture dans un instant (" + std::string(stop_hint) + ")", rows, std::nullopt);
}

void LiveView::show(long reading_number, std::optional<long> count, std::span<const ChannelRow> rows,
                    std::size_t fresh) {
  draw(reading_counter(reading_number, count) + " (" + std::string(stop_hint) + ")", rows, fresh);
}

// May be called more than once; the cursor sequence is written the first time only.
void LiveView::end() {
  if (ended_) return;
  ended_ = true;
  out_("\x1b[?25h");
}

// Builds the frame as one string and writes it in one call. Going back up relies on the cursor
// still being just below the last table, so nothing else may write to the terminal between two
// draws.
void LiveView::draw(std::string_view status, std::span<const ChannelRow> rows, std::optional<std::size_t> fresh) {
  std::string frame;
  if (lines_drawn_ > 0) {
    // Back to the start of the table drawn last time.
    frame += "\x1b[" + std::to_string(lines_drawn_) + "A\r";
  }
  // Each line is erased before it is rewritten, or a shorter text would leave the end of the old
  // one visible.
  frame += "\x1b[2K" + std::string(status) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    std::string line = fresh && *fresh == i ? "> " : "  ";
    line += padded(channel_label(row), 7);
    if (!row.grams) {
      // All three branches fill 13 + 11 columns, so the graphs stay aligned whatever the row's
      // state.
      line += padded("…", 13) + padded("", 11);
    } else if (is_error_reading(*row.grams)) {
      line += padded(number_text(*row.grams), 13) + padded("", 11);
    } else {
      line += padded(with_unit(number_text(*row.grams), row.unit), 13) + padded(decigram_text(row), 11);
    }
    line += padded(sparkline(row.history), sparkline_length + 2);
    line += row.grams && is_error_reading(*row.grams) ? std::string(short_error_hint) : row.name;
    frame += "\x1b[2K" + line + "\n";
  }
  lines_drawn_ = rows.size() + 1;
  out_(frame);
}

// count is the total of readings, not of rounds: with two rows and a count of 3, the rows read are
// 0, 1, 0. Without a count, only an interruption ends the loop once there are rows.
ReadingOutcome run_readings(DeviceCalls& device, std::vector<ChannelRow>& rows, std::optional<long> count,
                            Pacer& pacer, ReadingView& view) {
  view.begin(rows);
  // Must come before the loop, which takes a remainder by the number of rows.
  if (rows.empty()) {
    view.end();
    return ReadingOutcome::finished;
  }
  if (!pacer.wait(wait_between_readings)) {
    view.end();
    return ReadingOutcome::interrupted;
  }
  for (long reading_number = 1;; ++reading_number) {
    const std::size_t index = static_cast<std::size_t>((reading_number - 1) % static_cast<long>(rows.size()));
    auto& row = rows[index];
    const double grams = device.read_grams(row.channel);
    std::optional<std::int32_t> decigrams;
    // Same channel within the driver's refresh interval: answered from its cache.
    if (row.has_decigrams && !is_error_reading(grams)) decigrams = device.read_decigrams(row.channel);
    // Checked after the device calls and before anything is stored, so the rows keep their last
    // complete reading.
    if (pacer.stop_requested()) {
      // A reading cut short by Ctrl-C is not shown.
      view.end();
      return ReadingOutcome::interrupted;
    }
    row.grams = grams;
    row.decigrams = decigrams;
    // An error is stored as a gap; its large negative value would otherwise flatten the rest of
    // the graph.
    row.history.push_back(is_error_reading(grams) ? std::nullopt : std::optional<double>(grams));
    if (row.history.size() > sparkline_length) row.history.erase(row.history.begin());
    view.show(reading_number, count, rows, index);
    // Leaves before the wait, so there is no pause after the last reading.
    if (count && reading_number >= *count) break;
    if (!pacer.wait(wait_between_readings)) {
      view.end();
      return ReadingOutcome::interrupted;
    }
  }
  view.end();
  return ReadingOutcome::finished;
}

}  // namespace vardelo_host
