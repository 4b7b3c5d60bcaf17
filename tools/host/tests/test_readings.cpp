/*
 * Drives the reading loop with a scripted device, clock, journal and screen, and checks the exact
 * text, frames, device calls and waits that come out. For each reading run_readings waits on the
 * pacer, asks the device for one channel, takes the journal lines written meanwhile and passes the
 * result to a plain or live view. The rows are shared by the loop and the view and keep each
 * channel's history, so they must outlive both. Time is simulated: the clock moves only at waits
 * or when a test moves it, so the intervals can be compared exactly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "driver_lines.h"
#include "fake_device.h"
#include "check/readings.h"
#include "screen/text_encoding.h"

namespace vardelo_host {
namespace {

using namespace std::chrono_literals;
using testing::fake_device;

// A clock that moves only when told: each wait jumps to its deadline, and
// each reading of the device takes exchange_time. Says "stop" at the wait
// or the reading chosen by the test.
class fake_pacer final : public reading_pacer {
  public:
    std::optional<std::size_t> stop_at_wait;      // 0 = the first wait
    std::optional<std::size_t> stop_during_read;  // 0 = during the first reading
    // Needed only with stop_during_read, which has no effect while this is null. The device must
    // outlive the pacer's use of it.
    fake_device* device = nullptr;
    // Every deadline asked for, past ones included. Its size before a wait is also that wait's
    // number, which stop_at_wait is compared with.
    std::vector<std::chrono::steady_clock::time_point> deadlines;
    std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};

    std::chrono::steady_clock::time_point now() override { return clock; }
    bool wait_until(std::chrono::steady_clock::time_point deadline) override {
        // Compared before the deadline is added, so that 0 means the first wait. The wait that is
        // stopped is still recorded and still moves the clock; only its false result tells the
        // loop to end.
        if (stop_at_wait && deadlines.size() == *stop_at_wait) stopped_ = true;
        deadlines.push_back(deadline);
        // A deadline already past leaves the clock alone, since a steady clock never goes back.
        if (deadline > clock) clock = deadline;
        return !stopped_;
    }
    bool stop_requested() const override {
        // The device has logged the call by the time the loop asks, hence the + 1: with
        // stop_during_read = 1 the stop shows once two "ead " calls are logged. The answer is kept
        // in stopped_, which is mutable for this const method, so it stays true whatever the count
        // becomes.
        if (stop_during_read && device != nullptr && reads() == *stop_during_read + 1) stopped_ = true;
        return stopped_;
    }

  private:
    std::size_t reads() const {
        std::size_t count = 0;
        // The blank in "ead " keeps out the "ea 0" calls for decigrams, which belong to a reading
        // already counted.
        for (const auto& call : device->calls) count += call.starts_with("ead ") ? 1 : 0;
        return count;
    }
    mutable bool stopped_ = false;
};

// stand_in_journal lines handed out one batch per call, as a driver would have
// written them between two readings.
class scripted_journal final : public journal_source {
  public:
    // Batch 0 goes to the call made before the first reading, and batch n to the one after reading
    // n. An exchange's lines put one batch too early would explain the wrong reading.
    std::vector<std::vector<std::string>> batches;
    std::vector<journal_line> new_lines() override {
        std::vector<journal_line> lines;
        // Calls past the last batch get no lines. Each text is given the same time stamp and must
        // then parse as a journal frame, because the result of read_frame is dereferenced
        // unchecked.
        if (next_ < batches.size()) {
            for (const auto& text : batches[next_])
                lines.push_back(*vardelo::journal::read_frame("2025-03-14 10:00:00.000 " + text));
        }
        ++next_;
        return lines;
    }

  private:
    std::size_t next_ = 0;
};

// Leaves the loop with nothing to explain a failure from, so tests that use it get the general
// message about port, cable and board program.
class no_journal final : public journal_source {
  public:
    std::vector<journal_line> new_lines() override { return {}; }
};

// A screen that keeps every frame.
class recording_screen final : public live_screen {
  public:
    // With 0 the rows are not cut; a test that cares about fitting sets a real width.
    std::size_t width = 0;
    std::vector<std::vector<std::string>> frames;
    bool began = false;
    bool ended = false;
    std::size_t columns() override { return width; }
    void begin() override { began = true; }
    // The span only lends its lines for the call, so they are copied to be compared after the run.
    void draw(std::span<const std::string> lines) override { frames.emplace_back(lines.begin(), lines.end()); }
    void end() override { ended = true; }
};

// Runs without a journal. The rows decide which channels are read: the {0, 1, 2} passed here stays
// the same for a test with a single row, which reads that row's channel only.
reading_summary run(device_calls& device, std::vector<channel_row>& rows, std::optional<long> count,
                    reading_pacer& pacer, reading_view& view) {
    no_journal journal;
    return run_readings(device, rows, {count, {0, 1, 2}}, pacer, view, journal);
}

// Channels 0 and 1 have both a mass in grams and one in decigrams, while channel 2 has only its
// ead. That difference lets the tests check that ea is never asked where it is not declared.
fake_device scale() {
    fake_device device;
    device.names = {
        {{channel_kind::analog_input_16bit, 0}, "masse (dg) contacts 0-1"},
        {{channel_kind::analog_input_16bit, 1}, "masse (dg) contacts 2-3"},
        {{channel_kind::analog_input_double, 0}, "masse (g) contacts 0-1"},
        {{channel_kind::analog_input_double, 1}, "masse (g) contacts 2-3"},
        {{channel_kind::analog_input_double, 2}, "force (N) capteur"},
    };
    return device;
}

// Asks the device for its description, so tests that compare its whole call list clear it after
// this and before the run.
std::vector<channel_row> rows_of(fake_device& device, std::vector<std::int32_t> channels) {
    return rows_for(describe_device(device), channels);
}

std::vector<std::string> reads_only(const fake_device& device) {
    std::vector<std::string> out;
    for (const auto& call : device.calls) {
        // The prefix covers both "ea 0" and "ead 0" and keeps their order, dropping the other
        // calls.
        if (call.starts_with("ea")) out.push_back(call);
    }
    return out;
}

struct collected_text {
    std::string text;
    // The sink writes through this, so the object must stay in place for as long as the view may
    // print.
    text_sink sink() {
        return [this](std::string_view part) { text += part; };
    }
};

// The unit is what stands in brackets in the name: "masse (dg) contacts 0-1" gives dg. Channel 7
// has no name at all, and still gets a row, marked undeclared and without a unit.
TEST(Readings, RowsTakeUnitsFromTheNames) {
    auto device = scale();
    const auto rows = rows_of(device, {0, 2, 7});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].declared);
    EXPECT_EQ(rows[0].unit, "g");
    EXPECT_TRUE(rows[0].has_decigrams);
    EXPECT_EQ(rows[0].decigram_unit, "dg");
    EXPECT_EQ(rows[1].unit, "N");
    EXPECT_FALSE(rows[1].has_decigrams) << "no ea 2 declared";
    EXPECT_FALSE(rows[2].declared);
    EXPECT_EQ(rows[2].unit, "");
}

TEST(Readings, EachReadingAsksOneChannelInTurnAfterTheDriversRefreshInterval) {
    auto device = scale();
    // Values go out in reading order, not by channel: the fourth, 13.0, goes to channel 0, whose
    // turn comes again after channel 2.
    device.readings = {12.35, 250.0, 0.5, 13.0};
    auto rows = rows_of(device, {0, 1, 2});
    device.calls.clear();
    fake_pacer pacer;
    // An exchange takes the driver's wait and the reply: 400 ms here.
    std::vector<std::chrono::steady_clock::time_point> read_starts;
    std::vector<std::chrono::steady_clock::time_point> read_ends;
    // Moves the clock while the loop is inside the device call, so that a wait counted from the
    // start of an exchange would differ from one counted from its end. The hook runs for ead only:
    // three ea calls are made as well, yet four starts are recorded.
    device.during_read = [&] {
        read_starts.push_back(pacer.clock);
        pacer.clock += 400ms;
        read_ends.push_back(pacer.clock);
    };
    const auto start = pacer.clock;
    collected_text out;
    plain_view view(out.sink());

    const auto summary = run(device, rows, 4, pacer, view);
    EXPECT_EQ(summary.outcome, reading_outcome::finished);
    EXPECT_EQ(summary.good_readings, 4);
    EXPECT_EQ(summary.failed_readings, 0);

    // ea only where it is declared, right after the ead of the same channel.
    EXPECT_EQ(reads_only(device),
              (std::vector<std::string>{"ead 0", "ea 0", "ead 1", "ea 1", "ead 2", "ead 0", "ea 0"}));
    // The first reading waits for the board's restart at the driver's
    // opening of its port, past the driver's first second after its load;
    // each next one is counted from the end of the previous exchange, when
    // the driver stamps its clock: 1.1 s after it, 1.5 s from start to start.
    ASSERT_EQ(read_starts.size(), 4u);
    EXPECT_EQ(read_starts[0] - start, board_restart_allowance);
    EXPECT_GT(read_starts[0] - start, wait_between_readings);
    for (std::size_t i = 1; i < read_starts.size(); ++i) {
        EXPECT_EQ(read_starts[i] - read_ends[i - 1], wait_between_readings) << i;
        EXPECT_GT(read_starts[i] - read_ends[i - 1], driver_refresh_interval) << "always a fresh exchange";
    }
    EXPECT_EQ(pacer.deadlines.size(), 4u) << "no wait after the last reading";
    EXPECT_EQ(out.text,
              "lecture 1 sur 4 : ead 0 = 12.35 g (ea 0 = 124 dg)\n"
              "lecture 2 sur 4 : ead 1 = 250 g (ea 1 = 2500 dg)\n"
              "lecture 3 sur 4 : ead 2 = 0.5 N\n"
              "lecture 4 sur 4 : ead 0 = 13 g (ea 0 = 130 dg)\n");
    // Readings 1 and 4, the two that fell to channel 0. The other rows' values do not mix in.
    EXPECT_EQ(rows[0].history, (std::vector<std::optional<double>>{12.35, 13.0}));
}

TEST(Readings, ErrorReadingIsShownWithAHintAndWithoutDecigrams) {
    auto device = scale();
    device.readings = {-777.77, -3.5};
    auto rows = rows_of(device, {0});
    device.calls.clear();
    fake_pacer pacer;
    collected_text out;
    plain_view view(out.sink());

    const auto summary = run(device, rows, 2, pacer, view);
    EXPECT_EQ(summary.good_readings, 1);
    EXPECT_EQ(summary.failed_readings, 1);

    // After -777.77 there is no "ea 0" call: a failed exchange has no mass to show in decigrams,
    // and only the second, good reading asks for it.
    EXPECT_EQ(reads_only(device), (std::vector<std::string>{"ead 0", "ead 0", "ea 0"}));
    EXPECT_EQ(out.text,
              "lecture 1 sur 2 : ead 0 = -777.77 : erreur de lecture, la balance n'a pas répondu "
              "(port choisi au lancement, câble, programme de la carte ?)\n"
              "lecture 2 sur 2 : ead 0 = -3.5 g (ea 0 = -35 dg)\n");
    // A failure takes its place in the history as nullopt rather than as -777.77, which would
    // otherwise become the lowest value and flatten the sparkline.
    EXPECT_EQ(rows[0].history, (std::vector<std::optional<double>>{std::nullopt, -3.5}));
}

TEST(Readings, FailedReadingsAreExplainedFromTheJournalLinesOfTheirOwnExchange) {
    using namespace driver_lines;
    auto device = scale();
    // 1235.0 is what the driver makes of "C:12,35 g" once the comma is dropped. It is no error
    // value, so it counts as good, and only the journal line lets the view add its warning.
    device.readings = {-777.77, -777.77, 1235.0};
    auto rows = rows_of(device, {0, 1, 2});
    fake_pacer pacer;
    scripted_journal journal;
    journal.batches = {
        // Before the first reading: the load.
        {listed("COM3"), opened("COM3")},
        {sent(0), no_reply()},
        {sent(1), received("B:7\r\n"), unusable("B:7\r\n", contract::unusable_why::too_few_number_characters)},
        {sent(2), received("C:12,35 g\r\n"), good("1235")},
    };
    collected_text out;
    plain_view view(out.sink());

    // Called directly rather than through run, which would put an empty journal in place of the
    // scripted one.
    const auto summary = run_readings(device, rows, {3, {0, 1, 2}}, pacer, view, journal);
    EXPECT_EQ(summary.good_readings, 1);
    EXPECT_EQ(out.text,
              "lecture 1 sur 3 : ead 0 = -777.77 : pas encore de réponse de la balance à « A » sur « COM3 » dans le "
              "délai d'attente : une carte qui redémarre ou qui répond trop tard se verra à la lecture suivante\n"
              "lecture 2 sur 3 : ead 1 = -777.77 : la réponse « B:7 » de la balance n'a pas de masse d'au moins deux "
              "chiffres : la carte doit envoyer la masse avec au moins deux chiffres, comme « A:7.00 g »\n"
              "lecture 3 sur 3 : ead 2 = 1235 N\n"
              "  attention : la balance a répondu « C:12,35 g », avec une virgule ; le pilote ne garde que "
              "les chiffres et lit 1235 au lieu de 12.35 : le programme de la carte doit écrire un point (12.35)\n");
}

TEST(Readings, NoGoodReadingIsCounted) {
    auto device = scale();
    device.readings = {-777.77};
    auto rows = rows_of(device, {0, 1});
    fake_pacer pacer;
    collected_text out;
    plain_view view(out.sink());
    const auto summary = run(device, rows, 3, pacer, view);
    // Finished only means that the count was reached. A caller that wants to know whether the
    // scale ever answered must look at good_readings.
    EXPECT_EQ(summary.outcome, reading_outcome::finished);
    EXPECT_EQ(summary.good_readings, 0);
    EXPECT_EQ(summary.failed_readings, 3);
}

// A cancelled question leaves no name to open: the tool says why once and
// stops, instead of asking a link that is not there for ever.
TEST(Readings, NoPortNamedAtLoadStopsAfterTheFirstExplainedReading) {
    using namespace driver_lines;
    auto device = scale();
    device.readings = {-777.77};
    auto rows = rows_of(device, {0, 1});
    fake_pacer pacer;
    scripted_journal journal;
    journal.batches = {{listed("COM3"), text(contract::question_cancelled{}), text(contract::no_port_name{})},
                       {no_link(0)}};
    collected_text out;
    plain_view view(out.sink());
    // No count is given and the pacer never stops, so the no_port outcome is the only thing that
    // ends this run.
    const auto summary = run_readings(device, rows, {std::nullopt, {0, 1}}, pacer, view, journal);
    EXPECT_EQ(summary.outcome, reading_outcome::no_port);
    EXPECT_EQ(summary.failed_readings, 1);
    EXPECT_EQ(out.text,
              "lecture 1 : ead 0 = -777.77 : aucun port ouvert : la question du port a été annulée (Échap, "
              "fenêtre fermée, Ctrl-D ou case vide) ; ports trouvés au lancement : COM3 ; relancez et choisissez "
              "le port de la balance\n");
}

TEST(Readings, ErrorReadingIsRecognisedNearItsSinglePrecisionValue) {
    EXPECT_TRUE(is_error_reading(-777.77));
    // The nearest float to -777.77 is about 0.00002 away from the double, so an exact comparison
    // would miss it. The tolerance must still be under 0.07 to leave -777.7 as a real mass.
    EXPECT_TRUE(is_error_reading(static_cast<double>(-777.77f)));
    EXPECT_FALSE(is_error_reading(-777.7));
    EXPECT_FALSE(is_error_reading(-777.0));
    EXPECT_FALSE(is_error_reading(0.0));
}

TEST(Readings, WithoutACountReadingGoesOnUntilStopped) {
    auto device = scale();
    auto rows = rows_of(device, {1});
    fake_pacer pacer;
    // Waits count from 0, so number 5 is the sixth: five readings are made and shown, and the
    // sixth never starts.
    pacer.stop_at_wait = 5;
    collected_text out;
    plain_view view(out.sink());

    EXPECT_EQ(run(device, rows, std::nullopt, pacer, view).outcome, reading_outcome::interrupted);
    EXPECT_NE(out.text.find("lecture 5 : ead 1"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("lecture 6"), std::string::npos) << out.text;
}

TEST(Readings, StopBeforeTheFirstReadingReadsNothing) {
    auto device = scale();
    auto rows = rows_of(device, {0});
    device.calls.clear();
    fake_pacer pacer;
    // The first wait comes before the first reading, so nothing may reach the device. The call
    // list was cleared above so that it can be expected empty.
    pacer.stop_at_wait = 0;
    collected_text out;
    plain_view view(out.sink());

    EXPECT_EQ(run(device, rows, 3, pacer, view).outcome, reading_outcome::interrupted);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(out.text, "");
}

TEST(Readings, AReadingCutShortByStopIsNotShown) {
    auto device = scale();
    // The second value is the error one on purpose: a reading cut short must not be told as a
    // failure of the scale.
    device.readings = {1.0, -777.77};
    auto rows = rows_of(device, {0});
    fake_pacer pacer;
    // Without this the pacer could not count the readings and would never stop during one.
    pacer.device = &device;
    pacer.stop_during_read = 1;
    collected_text out;
    plain_view view(out.sink());

    EXPECT_EQ(run(device, rows, 3, pacer, view).outcome, reading_outcome::interrupted);
    EXPECT_EQ(out.text, "lecture 1 sur 3 : ead 0 = 1 g (ea 0 = 10 dg)\n");
}

TEST(Readings, HistoryKeepsTheLastReadingsOnly) {
    auto device = scale();
    // Each value is its own reading number, counted from 0, so the ends of the history tell which
    // ones were kept: of 0 to 29, the last twenty are 10 to 29.
    for (int i = 0; i < 30; ++i) device.readings.push_back(i);
    auto rows = rows_of(device, {0});
    fake_pacer pacer;
    collected_text out;
    plain_view view(out.sink());
    run(device, rows, 30, pacer, view);
    ASSERT_EQ(rows[0].history.size(), sparkline_length);
    EXPECT_EQ(rows[0].history.front(), 10.0);
    EXPECT_EQ(rows[0].history.back(), 29.0);
}

TEST(Readings, SparklineScalesBetweenTheLowestAndHighest) {
    const struct {
        // The marks have eight heights, spread between the lowest and highest value of this
        // history alone. Errors are left out of that range: with 2 and 4 around a gap, 2 is still
        // the lowest mark. For -10, 10 and 0 the last lies halfway and takes the fifth mark. Equal
        // values leave a range of zero, which has to be handled apart, and take the fourth.
        std::vector<std::optional<double>> history;
        const char* expected;
        const char* meaning;
    } cases[] = {
        {{}, "", "nothing read yet"},
        {{0.0, 7.0}, "▁█", "lowest and highest"},
        {{0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}, "▁▂▃▄▅▆▇█", "one step each"},
        {{5.0, 5.0, 5.0}, "▄▄▄", "a steady mass is a flat line halfway"},
        {{std::nullopt, 2.0, std::nullopt, 4.0}, "·▁·█", "error readings are dots"},
        {{std::nullopt}, "·", "only errors"},
        {{-10.0, 10.0, 0.0}, "▁█▅", "negative masses"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sparkline(c.history), c.expected) << c.meaning;
    }
}

TEST(Readings, LiveViewDrawsAStatusLineAndOneRowPerChannel) {
    auto device = scale();
    device.readings = {12.35, -777.77};
    auto rows = rows_of(device, {0, 1});
    fake_pacer pacer;
    recording_screen screen;
    live_view view(screen);

    run(device, rows, 2, pacer, view);

    EXPECT_TRUE(screen.began);
    EXPECT_TRUE(screen.ended);
    // The later lines index into these frames, so their number and the size of each are asserted
    // before use.
    ASSERT_EQ(screen.frames.size(), 3u) << "the empty table, then one frame per reading";
    EXPECT_EQ(screen.frames[0].size(), 3u) << "status line and two rows";
    const auto& first = screen.frames[1];
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], "lecture 1 sur 2 (Ctrl-C pour arrêter)");
    // The ">" marks the channel just read, and moves to the other row in the next frame while this
    // row keeps its values.
    EXPECT_TRUE(first[1].starts_with("> ead 0  12.35 g      124 dg     ")) << first[1];
    EXPECT_TRUE(first[1].ends_with("masse (g) contacts 0-1")) << first[1];
    const auto& second = screen.frames[2];
    ASSERT_EQ(second.size(), 4u) << "and one line that says what went wrong";
    EXPECT_TRUE(second[1].starts_with("  ead 0  12.35 g")) << "the other row keeps its reading";
    EXPECT_TRUE(second[2].starts_with("> ead 1  -777.77")) << second[2];
    EXPECT_TRUE(second[2].ends_with("pas de réponse de la balance (port ? câble ?)")) << second[2];
    EXPECT_EQ(second[3],
              "ead 1 : erreur de lecture, la balance n'a pas répondu (port choisi au lancement, câble, "
              "programme de la carte ?)");
}

TEST(Readings, LiveFrameFitsTheWidthAndNeverShrinks) {
    auto device = scale();
    device.readings = {-777.77, -777.77, 5.0};
    auto rows = rows_of(device, {0, 1});
    fake_pacer pacer;
    recording_screen screen;
    screen.width = 80;
    live_view view(screen);

    run(device, rows, 3, pacer, view);

    ASSERT_EQ(screen.frames.size(), 4u);
    for (const auto& frame : screen.frames) {
        // Under 80, not up to it: the last column stays free. The length is counted in characters,
        // because accents and sparkline marks take several bytes each in UTF-8.
        for (const auto& line : frame) EXPECT_LT(utf8_length(line), 80u) << line;
    }
    // The same cause on both channels is told once, wrapped over two lines.
    const auto& both_failed = screen.frames[2];
    // A status line, two rows, and the shared explanation on two lines. Readings 1 and 2 failed on
    // channels 0 and 1 with the same cause, so their numbers are joined as "ead 0, 1".
    ASSERT_EQ(both_failed.size(), 5u);
    EXPECT_TRUE(both_failed[3].starts_with("ead 0, 1 : erreur de lecture")) << both_failed[3];
    // Channel 0 reads again: the explanation goes, its lines are blanked.
    const auto& recovered = screen.frames[3];
    // Channel 1 has not been read again, so its failure is still explained, now without channel
    // 0's number. That text has over 100 characters and needs two lines at this width.
    ASSERT_EQ(recovered.size(), 5u);
    EXPECT_TRUE(recovered[3].starts_with("ead 1 : erreur de lecture")) << recovered[3];
}

TEST(Readings, LiveFrameCutsLongRowsAtANarrowWidth) {
    channel_row row;
    row.channel = 0;
    row.name = "masse (g) contacts 0-1";
    row.unit = "g";
    row.grams = 12.35;
    const std::vector<channel_row> rows = {row};
    // Builds the frame without a loop or screen: the 0 is the row just read and 40 the width. The
    // status line fits and stays whole; the row is cut to 39 characters, the last of them the
    // ellipsis.
    const auto lines = live_frame("lecture 1 (Ctrl-C pour arrêter)", rows, 0, 40);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "lecture 1 (Ctrl-C pour arrêter)");
    EXPECT_EQ(utf8_length(lines[1]), 39u);
    EXPECT_TRUE(lines[1].ends_with("…")) << lines[1];
}

TEST(Readings, LiveViewShowsTheCursorAgainWhenStopped) {
    auto device = scale();
    auto rows = rows_of(device, {0});
    fake_pacer pacer;
    // Stops at the second wait, after one reading has been drawn. The view has begun by then, and
    // end() must be called on this way out as on a finished run, or the terminal would be left as
    // the live view set it.
    pacer.stop_at_wait = 1;
    recording_screen screen;
    live_view view(screen);
    EXPECT_EQ(run(device, rows, std::nullopt, pacer, view).outcome, reading_outcome::interrupted);
    EXPECT_TRUE(screen.ended);
}

}  // namespace
}  // namespace vardelo_host
