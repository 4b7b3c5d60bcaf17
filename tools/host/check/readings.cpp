/*
 * Reads masses from the driver one channel at a time and words them as plain lines or as a table
 * redrawn in place. run_readings sets the pace, stores each result in its channel_row and then
 * hands all the rows to a reading_view, so a row has to be complete before show is called. The
 * journal is drained after each reading into facts kept for the whole run and evidence for that
 * reading alone, and failures and warnings are worded from these. live_frame builds the table as
 * text without touching the screen; live_view draws it.
 */
#include "check/readings.h"

#include <algorithm>
#include <cmath>

#include "screen/number_text.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

constexpr std::string_view stop_hint = "Ctrl-C pour arrêter";

// Counts with utf8_length rather than size(), since the accents and the "…" shown here take
// several bytes each. Text already as long as the width comes back uncut and pushes the columns
// after it to the right.
std::string padded(std::string text, std::size_t width) {
    for (std::size_t length = utf8_length(text); length < width; ++length) text += ' ';
    return text;
}

std::string with_unit(std::string value, const std::string& unit) { return unit.empty() ? value : value + " " + unit; }

std::string channel_label(const channel_row& row) { return "ead " + std::to_string(row.channel); }

std::string decigram_text(const channel_row& row) {
    if (!row.decigrams) return {};
    return with_unit(std::to_string(*row.decigrams), row.decigram_unit);
}

std::string reading_counter(long reading_number, std::optional<long> count) {
    std::string text = "lecture " + std::to_string(reading_number);
    if (count) text += " sur " + std::to_string(*count);
    return text;
}

}  // namespace

// The tolerance absorbs rounding in the driver's double: -777.772 still counts as the error value,
// -777.78 does not.
bool is_error_reading(double grams) { return std::fabs(grams - error_reading) < 0.005; }

// The first pass finds the extremes of the good readings, the second scales each one between them.
// For 10, 12 and 17 the levels are 0, 2 and 7, since (12 - 10) / (17 - 10) * 7 = 2. A history with
// no good reading gives only dots.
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
        // Equal extremes would divide by zero below. Both optionals hold a value here, because the
        // first pass has already seen this reading.
        if (*highest > *lowest) {
            level = static_cast<int>(std::lround((*value - *lowest) / (*highest - *lowest) * 7.0));
        }
        // U+2581 LOWER ONE EIGHTH BLOCK to U+2588 FULL BLOCK: E2 96 81..88.
        out += "\xE2\x96";
        out += static_cast<char>(0x81 + level);
    }
    return out;
}

// Keeps the order of channels and any repeats. A channel the driver does not declare still gets a
// row, with declared false and no name or unit, so it can be read and its failure explained.
std::vector<channel_row> rows_for(const device_description& description, std::span<const std::int32_t> channels) {
    std::vector<channel_row> rows;
    for (const auto channel : channels) {
        channel_row row;
        row.channel = channel;
        if (const auto* declared = description.find(channel_kind::analog_input_double, channel)) {
            row.declared = true;
            row.name = declared->name;
            row.unit = unit_of(declared->name);
        }
        if (const auto* decigrams = description.find(channel_kind::analog_input_16bit, channel)) {
            row.has_decigrams = true;
            row.decigram_unit = unit_of(decigrams->name);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string reading_text(const channel_row& row) {
    std::string text = channel_label(row) + " = ";
    if (!row.grams) return text + "(pas encore lue)";
    text += number_text(*row.grams);
    // The error value is not a mass, so it is shown without a unit and followed by the reason, or
    // by a general phrase when no explanation was stored.
    if (is_error_reading(*row.grams)) {
        return text + " : " + (row.failure ? row.failure->detail : std::string("erreur de lecture"));
    }
    text = with_unit(text, row.unit);
    if (row.decigrams) text += " (ea " + std::to_string(row.channel) + " = " + decigram_text(row) + ")";
    return text;
}

void plain_view::show(long reading_number, std::optional<long> count, std::span<const channel_row> rows,
                      std::size_t fresh) {
    std::string text = reading_counter(reading_number, count) + " : " + reading_text(rows[fresh]) + "\n";
    if (rows[fresh].warning) text += "  " + *rows[fresh].warning + "\n";
    out_(text);
}

void live_view::begin(std::span<const channel_row> rows) {
    // Drawn with no fresh row, so none is marked, to fill the screen during the 2.5 s before the
    // first reading.
    screen_.begin();
    draw("première lecture dans un instant (" + std::string(stop_hint) + ")", rows, std::nullopt);
}

void live_view::show(long reading_number, std::optional<long> count, std::span<const channel_row> rows,
                     std::size_t fresh) {
    draw(reading_counter(reading_number, count) + " (" + std::string(stop_hint) + ")", rows, fresh);
}

void live_view::end() {
    if (ended_) return;
    ended_ = true;
    screen_.end();
}

std::vector<std::string> live_frame(std::string_view status, std::span<const channel_row> rows,
                                    std::optional<std::size_t> fresh, std::size_t columns) {
    std::vector<std::string> lines;
    lines.push_back(fitted_line(status, columns));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        std::string line = fresh && *fresh == i ? "> " : "  ";
        line += padded(channel_label(row), 7);
        // Each of the three cases fills 13 + 11 columns, so the sparkline starts after column 33
        // (2 + 7 + 13 + 11) in every row whose texts fit.
        if (!row.grams) {
            line += padded("…", 13) + padded("", 11);
        } else if (is_error_reading(*row.grams)) {
            line += padded(number_text(*row.grams), 13) + padded("", 11);
        } else {
            line += padded(with_unit(number_text(*row.grams), row.unit), 13) + padded(decigram_text(row), 11);
        }
        line += padded(sparkline(row.history), sparkline_length + 2);
        // The last column holds one thing: a failure first, then a warning, then the channel's
        // name. Only the short form fits here; the full text goes below the table.
        if (row.failure && row.grams && is_error_reading(*row.grams)) {
            line += row.failure->brief;
        } else if (row.warning) {
            line += "virgule dans la réponse ?";
        } else {
            line += row.name;
        }
        lines.push_back(fitted_line(line, columns));
    }
    // Below the table, what went wrong: one paragraph per cause, naming the
    // channels it touches, in the order of the rows.
    std::vector<std::pair<std::string, std::string>> notes;  // channels, text
    for (const auto& row : rows) {
        std::string text;
        if (row.failure && row.grams && is_error_reading(*row.grams))
            text = row.failure->detail;
        else if (row.warning)
            text = *row.warning;
        if (text.empty()) continue;
        // Identical texts are merged under the first row that gave them: channels 0 and 2 failing
        // for the same reason give one note headed "ead 0, 2".
        const auto same =
            std::find_if(notes.begin(), notes.end(), [&](const auto& note) { return note.second == text; });
        if (same != notes.end())
            same->first += ", " + std::to_string(row.channel);
        else
            notes.emplace_back(channel_label(row), text);
    }
    // Zero stands for no wrapping. The test also keeps an unknown width (columns 0) from
    // underflowing the unsigned subtraction.
    const std::size_t width = columns > 1 ? columns - 1 : 0;
    for (const auto& [channels, text] : notes) {
        const std::string paragraph = channels + " : " + text;
        if (width == 0) {
            lines.push_back(paragraph);
            continue;
        }
        for (auto& piece : wrapped_lines(paragraph, width)) lines.push_back(std::move(piece));
    }
    return lines;
}

void live_view::draw(std::string_view status, std::span<const channel_row> rows, std::optional<std::size_t> fresh) {
    auto lines = live_frame(status, rows, fresh, screen_.columns());
    // A frame never has fewer lines than the one before: leftover lines are blanked.
    if (lines.size() < lines_drawn_) lines.resize(lines_drawn_);
    // Stores the size after padding, so the height never shrinks: a frame of 9 lines followed by
    // one of 6 is drawn as 9, the last 3 empty.
    lines_drawn_ = lines.size();
    screen_.draw(lines);
}

reading_summary run_readings(device_calls& device, std::vector<channel_row>& rows, const reading_plan& plan,
                             reading_pacer& pacer, reading_view& view, journal_source& journal) {
    reading_summary summary;
    journal_facts facts;
    view.begin(rows);
    // Both stop points leave through here, so the view is closed and the readings completed so far
    // stay in the summary.
    const auto stopped = [&] {
        view.end();
        summary.outcome = reading_outcome::interrupted;
        return summary;
    };
    if (rows.empty()) {
        view.end();
        return summary;
    }
    // The lines of the load are facts for every later reading.
    take_lines(facts, journal.new_lines());
    auto next_reading = pacer.now() + wait_before_first_reading;
    for (long reading_number = 1;; ++reading_number) {
        if (!pacer.wait_until(next_reading)) return stopped();
        // Takes the rows in turn: with 3 rows, readings 1 to 5 go to rows 0, 1, 2, 0, 1. The count
        // in the plan is of readings, not of rounds.
        const std::size_t index = static_cast<std::size_t>((reading_number - 1) % static_cast<long>(rows.size()));
        auto& row = rows[index];
        const double grams = device.read_grams(row.channel);
        // The driver stamps its clock at the end of the exchange: the next one
        // is counted from here.
        next_reading = pacer.now() + wait_between_readings;
        std::optional<std::int32_t> decigrams;
        // Same channel within the driver's refresh interval: answered from its cache.
        if (row.has_decigrams && !is_error_reading(grams)) decigrams = device.read_decigrams(row.channel);
        // Taken after both driver calls, so the lines they caused are tied to this reading and not
        // left for the next one.
        const reading_evidence evidence = take_lines(facts, journal.new_lines());
        if (pacer.stop_requested()) return stopped();  // a reading cut short by Ctrl-C is not shown
        row.grams = grams;
        row.decigrams = decigrams;
        // Clears what the row's previous reading left, so that an old explanation is not shown
        // beside a new value.
        row.failure.reset();
        row.warning.reset();
        if (is_error_reading(grams)) {
            row.failure = explain_failure(facts, evidence, row.channel, plan.declared_channels);
            ++summary.failed_readings;
        } else {
            row.warning = decimal_comma_warning(evidence);
            ++summary.good_readings;
        }
        // Errors are stored as nullopt to keep -777.77 out of the sparkline's scale; otherwise 10
        // and 12 would both round to the top level.
        row.history.push_back(is_error_reading(grams) ? std::nullopt : std::optional<double>(grams));
        if (row.history.size() > sparkline_length) row.history.erase(row.history.begin());
        view.show(reading_number, plan.count, rows, index);
        // Tested after show, so the failure and its reason are displayed before the loop ends.
        if (is_error_reading(grams) && no_port_for_good(facts, evidence)) {
            summary.outcome = reading_outcome::no_port;
            break;
        }
        if (plan.count && reading_number >= *plan.count) break;
    }
    view.end();
    return summary;
}

}  // namespace vardelo_host
