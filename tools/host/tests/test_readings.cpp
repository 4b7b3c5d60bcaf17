#include <gtest/gtest.h>

#include <optional>

#include "fake_device.h"
#include "readings.h"

namespace vardelo_host {
namespace {

using namespace std::chrono_literals;
using testing::FakeDevice;

// Records each wait instead of waiting; says "stop" at the wait or the
// reading chosen by the test.
class FakePacer final : public Pacer {
 public:
  std::optional<std::size_t> stop_at_wait;     // 0 = the first wait
  std::optional<std::size_t> stop_during_read;  // 0 = during the first reading
  FakeDevice* device = nullptr;
  std::vector<std::chrono::milliseconds> waits;

  bool wait(std::chrono::milliseconds duration) override {
    if (stop_at_wait && waits.size() == *stop_at_wait) stopped_ = true;
    waits.push_back(duration);
    return !stopped_;
  }
  bool stop_requested() const override {
    if (stop_during_read && device != nullptr && reads() == *stop_during_read + 1) stopped_ = true;
    return stopped_;
  }

 private:
  std::size_t reads() const {
    std::size_t count = 0;
    for (const auto& call : device->calls) count += call.starts_with("ead ") ? 1 : 0;
    return count;
  }
  mutable bool stopped_ = false;
};

FakeDevice scale() {
  FakeDevice device;
  device.names = {
      {{ChannelKind::analog_input_16bit, 0}, "masse (dg) contacts 0-1"},
      {{ChannelKind::analog_input_16bit, 1}, "masse (dg) contacts 2-3"},
      {{ChannelKind::analog_input_double, 0}, "masse (g) contacts 0-1"},
      {{ChannelKind::analog_input_double, 1}, "masse (g) contacts 2-3"},
      {{ChannelKind::analog_input_double, 2}, "force (N) capteur"},
  };
  return device;
}

std::vector<ChannelRow> rows_of(FakeDevice& device, std::vector<std::int32_t> channels) {
  return rows_for(describe_device(device), channels);
}

std::vector<std::string> reads_only(const FakeDevice& device) {
  std::vector<std::string> out;
  for (const auto& call : device.calls) {
    if (call.starts_with("ea")) out.push_back(call);
  }
  return out;
}

struct CollectedText {
  std::string text;
  TextSink sink() {
    return [this](std::string_view part) { text += part; };
  }
};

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
  device.readings = {12.35, 250.0, 0.5, 13.0};
  auto rows = rows_of(device, {0, 1, 2});
  device.calls.clear();
  FakePacer pacer;
  CollectedText out;
  PlainView view(out.sink());

  EXPECT_EQ(run_readings(device, rows, 4, pacer, view), ReadingOutcome::finished);

  // ea only where it is declared, right after the ead of the same channel.
  EXPECT_EQ(reads_only(device), (std::vector<std::string>{"ead 0", "ea 0", "ead 1", "ea 1", "ead 2", "ead 0", "ea 0"}));
  // One wait before the first reading (the driver's clock starts at its load)
  // and one between readings, none after the last.
  ASSERT_EQ(pacer.waits.size(), 4u);
  for (const auto wait : pacer.waits) EXPECT_GT(wait, 1000ms);
  EXPECT_EQ(out.text,
            "lecture 1 sur 4 : ead 0 = 12.35 g (ea 0 = 124 dg)\n"
            "lecture 2 sur 4 : ead 1 = 250 g (ea 1 = 2500 dg)\n"
            "lecture 3 sur 4 : ead 2 = 0.5 N\n"
            "lecture 4 sur 4 : ead 0 = 13 g (ea 0 = 130 dg)\n");
  EXPECT_EQ(rows[0].history, (std::vector<std::optional<double>>{12.35, 13.0}));
}

TEST(Readings, ErrorReadingIsShownWithAHintAndWithoutDecigrams) {
  auto device = scale();
  device.readings = {-777.77, -3.5};
  auto rows = rows_of(device, {0});
  device.calls.clear();
  FakePacer pacer;
  CollectedText out;
  PlainView view(out.sink());

  run_readings(device, rows, 2, pacer, view);

  EXPECT_EQ(reads_only(device), (std::vector<std::string>{"ead 0", "ead 0", "ea 0"}));
  EXPECT_EQ(out.text,
            "lecture 1 sur 2 : ead 0 = -777.77 : erreur de lecture, la balance n'a pas répondu "
            "(port choisi au chargement, câble, programme de la carte ?)\n"
            "lecture 2 sur 2 : ead 0 = -3.5 g (ea 0 = -35 dg)\n");
  EXPECT_EQ(rows[0].history, (std::vector<std::optional<double>>{std::nullopt, -3.5}));
}

TEST(Readings, ErrorReadingIsRecognisedNearItsSinglePrecisionValue) {
  EXPECT_TRUE(is_error_reading(-777.77));
  EXPECT_TRUE(is_error_reading(static_cast<double>(-777.77f)));
  EXPECT_FALSE(is_error_reading(-777.7));
  EXPECT_FALSE(is_error_reading(-777.0));
  EXPECT_FALSE(is_error_reading(0.0));
}

TEST(Readings, WithoutACountReadingGoesOnUntilStopped) {
  auto device = scale();
  auto rows = rows_of(device, {1});
  FakePacer pacer;
  pacer.stop_at_wait = 5;
  CollectedText out;
  PlainView view(out.sink());

  EXPECT_EQ(run_readings(device, rows, std::nullopt, pacer, view), ReadingOutcome::interrupted);
  EXPECT_NE(out.text.find("lecture 5 : ead 1"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("lecture 6"), std::string::npos) << out.text;
}

TEST(Readings, StopBeforeTheFirstReadingReadsNothing) {
  auto device = scale();
  auto rows = rows_of(device, {0});
  device.calls.clear();
  FakePacer pacer;
  pacer.stop_at_wait = 0;
  CollectedText out;
  PlainView view(out.sink());

  EXPECT_EQ(run_readings(device, rows, 3, pacer, view), ReadingOutcome::interrupted);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(out.text, "");
}

TEST(Readings, AReadingCutShortByStopIsNotShown) {
  auto device = scale();
  device.readings = {1.0, -777.77};
  auto rows = rows_of(device, {0});
  FakePacer pacer;
  pacer.device = &device;
  pacer.stop_during_read = 1;
  CollectedText out;
  PlainView view(out.sink());

  EXPECT_EQ(run_readings(device, rows, 3, pacer, view), ReadingOutcome::interrupted);
  EXPECT_EQ(out.text, "lecture 1 sur 3 : ead 0 = 1 g (ea 0 = 10 dg)\n");
}

TEST(Readings, HistoryKeepsTheLastReadingsOnly) {
  auto device = scale();
  for (int i = 0; i < 30; ++i) device.readings.push_back(i);
  auto rows = rows_of(device, {0});
  FakePacer pacer;
  CollectedText out;
  PlainView view(out.sink());
  run_readings(device, rows, 30, pacer, view);
  ASSERT_EQ(rows[0].history.size(), sparkline_length);
  EXPECT_EQ(rows[0].history.front(), 10.0);
  EXPECT_EQ(rows[0].history.back(), 29.0);
}

TEST(Readings, SparklineScalesBetweenTheLowestAndHighest) {
  const struct {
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

TEST(Readings, LiveViewRedrawsTheTableInPlace) {
  auto device = scale();
  device.readings = {12.35, -777.77};
  auto rows = rows_of(device, {0, 1});
  FakePacer pacer;
  std::vector<std::string> frames;
  LiveView view([&](std::string_view part) { frames.emplace_back(part); });

  run_readings(device, rows, 2, pacer, view);

  ASSERT_EQ(frames.size(), 5u) << "hide cursor, first table, two redraws, show cursor";
  EXPECT_EQ(frames.front(), "\x1b[?25l");
  EXPECT_EQ(frames.back(), "\x1b[?25h");
  EXPECT_EQ(frames[1].find("\x1b[3A"), std::string::npos) << "the first table is drawn where the cursor is";
  EXPECT_TRUE(frames[2].starts_with("\x1b[3A\r")) << "status line and two rows: back up three lines";
  EXPECT_TRUE(frames[3].starts_with("\x1b[3A\r"));
  EXPECT_NE(frames[2].find("lecture 1 sur 2 (Ctrl-C pour arrêter)"), std::string::npos) << frames[2];
  EXPECT_NE(frames[2].find("> ead 0  12.35 g      124 dg"), std::string::npos) << frames[2];
  EXPECT_NE(frames[2].find("masse (g) contacts 0-1"), std::string::npos) << frames[2];
  EXPECT_NE(frames[3].find("> ead 1  -777.77"), std::string::npos) << frames[3];
  EXPECT_NE(frames[3].find("pas de réponse de la balance"), std::string::npos) << frames[3];
  EXPECT_NE(frames[3].find("  ead 0  12.35 g"), std::string::npos) << "the other row keeps its reading";
  for (std::size_t i = 1; i <= 3; ++i) {
    std::size_t lines = 0;
    for (const char c : frames[i]) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 3u) << "frame " << i;
  }
}

TEST(Readings, LiveViewShowsTheCursorAgainWhenStopped) {
  auto device = scale();
  auto rows = rows_of(device, {0});
  FakePacer pacer;
  pacer.stop_at_wait = 1;
  std::string text;
  LiveView view([&](std::string_view part) { text += part; });
  EXPECT_EQ(run_readings(device, rows, std::nullopt, pacer, view), ReadingOutcome::interrupted);
  EXPECT_TRUE(text.ends_with("\x1b[?25h")) << text;
}

}  // namespace
}  // namespace vardelo_host
