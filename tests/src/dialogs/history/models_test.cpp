/*
 * Builds history series by hand, passes each with a range and a UTC time split to latency_model or
 * players_model, and checks the returned pair of chart model and summary. The marks are read by
 * position and type, so the tests also pin down the order in which a model lays out its band and
 * lines. The last test covers the number texts and level words on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

// No Qt header in this file: it sets the store's "slots" fields.
#include "dialogs/history/models.h"

namespace {

namespace hist = qlm_core::history;
namespace chart = kit::chart;
using namespace dialogs::history;

// The default of one sample gives points equal weight in the average; the player fields keep their
// defaults.
hist::Point ping_point(std::int64_t t, double avg, double lo, double hi,
                       std::uint32_t samples = 1) {
  hist::Point p;
  p.t = t;
  p.samples = samples;
  p.ping_avg = avg;
  p.ping_min = lo;
  p.ping_max = hi;
  return p;
}

// The span is one fixed day from 0 whatever the points are, so point times read as offsets: 300 is
// one five-minute step after 0.
hist::Series series_of(std::vector<hist::Point> points, hist::Step step = hist::Step::FiveMinutes) {
  hist::Series s;
  s.points = std::move(points);
  s.start = 0;
  s.end = 86400;
  s.step = step;
  return s;
}

// The pointers lead into m.marks, so the model must outlive them. That is why callers keep the
// model in a named variable instead of passing a temporary.
std::vector<const chart::Line*> lines_of(const chart::ChartModel& m) {
  std::vector<const chart::Line*> out;
  for (const auto& mark : m.marks) {
    if (const auto* l = std::get_if<chart::Line>(&mark)) out.push_back(l);
  }
  return out;
}

TEST(LatencyModel, EmptySeriesHasGuidesABandAndNoFigures) {
  auto [model, summary] = latency_model(series_of({}), hist::Range::Day, chart::utc_split);
  EXPECT_EQ(model.scales.top, 20);
  // The guides sit at 80 and 150 ms, the same bounds at which level_of changes its answer.
  ASSERT_EQ(model.guides.size(), 2u);
  EXPECT_EQ(model.guides[0].label, "80 ms");
  EXPECT_EQ(model.guides[1].label, "150 ms");
  ASSERT_EQ(model.marks.size(), 1u);
  EXPECT_TRUE(std::get<chart::Band>(model.marks[0]).runs.empty());
  // Without points the figures are absent rather than zero, so no latency of 0 ms is claimed.
  EXPECT_FALSE(summary.average || summary.lowest || summary.highest);
}

TEST(LatencyModel, TopIsThe98thPercentileOfHighsOrTheAverageHeadroom) {
  // Highs 10, 12, 400: index floor(2.94) = 2 holds 400.
  auto three =
      series_of({ping_point(0, 5, 1, 10), ping_point(300, 5, 1, 12), ping_point(600, 5, 1, 400)});
  EXPECT_EQ(latency_model(three, hist::Range::Day, chart::utc_split).first.y_ticks.back(), 400);
  // 100 highs, the largest 900 and the second 60: index 98 holds 60; averages up to 50.
  std::vector<hist::Point> points;
  // Sorted, the highs hold 20 at indexes 0 to 97, 60 at 98 and 900 at 99. One spike thus does not
  // stretch the axis, while the summary still reports it.
  for (int i = 0; i < 98; ++i) points.push_back(ping_point(i * 300, 10, 1, 20));
  points.push_back(ping_point(98 * 300, 50, 1, 60));
  points.push_back(ping_point(99 * 300, 10, 1, 900));
  auto [model, summary] = latency_model(series_of(points), hist::Range::Day, chart::utc_split);
  EXPECT_EQ(model.y_ticks.back(), 60);
  EXPECT_EQ(summary.highest, 900);
  // All below 17 ms: top 20.
  auto small = series_of({ping_point(0, 12, 10, 16)});
  EXPECT_EQ(latency_model(small, hist::Range::Day, chart::utc_split).first.y_ticks.back(), 20);
}

TEST(LatencyModel, LinesTakeTheWorseLevelOfEachStretch) {
  auto up = series_of(
      {ping_point(0, 50, 1, 60), ping_point(300, 60, 1, 70), ping_point(600, 100, 1, 120)});
  const auto up_model = latency_model(up, hist::Range::Day, chart::utc_split).first;
  // Averages 50 and 60 are both good, so the first stretch is green. The second runs from 60 to
  // 100 and takes the fair level of its worse end.
  auto lines = lines_of(up_model);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->colour, 0x5cdc78ffu);
  ASSERT_EQ(lines[0]->runs.size(), 1u);
  EXPECT_EQ(lines[0]->runs[0].size(), 2u);
  EXPECT_EQ(lines[1]->colour, 0xf59e0bffu);
  EXPECT_EQ(lines[1]->runs[0].front().t, 300);  // shares p1 with the green stretch
  auto peak = series_of(
      {ping_point(0, 50, 1, 60), ping_point(300, 100, 1, 120), ping_point(600, 60, 1, 70)});
  const auto peak_model = latency_model(peak, hist::Range::Day, chart::utc_split).first;
  // The 100 in the middle is an end of both stretches, so both are fair and join into one run of
  // three points.
  lines = lines_of(peak_model);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->colour, 0xf59e0bffu);
  EXPECT_EQ(lines[0]->runs[0].size(), 3u);
  // Two runs (a gap), the first good, the second poor.
  auto split = series_of({ping_point(0, 10, 1, 20), ping_point(300, 20, 1, 20),
                          ping_point(3000, 200, 150, 250), ping_point(3300, 150, 150, 250)});
  const auto split_model = latency_model(split, hist::Range::Day, chart::utc_split).first;
  // From 300 to 3000 is nine five-minute steps, so no line bridges the two pairs. The averages 200
  // and 150 are both poor, since 150 itself already counts as poor.
  lines = lines_of(split_model);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->colour, 0x5cdc78ffu);
  EXPECT_EQ(lines[1]->colour, 0xff6467ffu);
}

TEST(LatencyModel, AverageIsWeightedBySamplesAndZeroCountsOnce) {
  auto s = series_of({ping_point(0, 40, 40, 40, 0), ping_point(300, 100, 100, 100, 3)});
  auto summary = latency_model(s, hist::Range::Day, chart::utc_split).second;
  // The point with 0 samples weighs 1 and the other 3, which gives 85; a plain mean would give 70.
  EXPECT_DOUBLE_EQ(*summary.average, (40 + 300) / 4.0);
  EXPECT_EQ(summary.lowest, 40);
}

TEST(PlayersModel, SlotsPeakAndMarks) {
  auto empty = players_model(series_of({}), hist::Range::Day, 32, chart::utc_split);
  EXPECT_EQ(empty.second.max_slots, 32u);
  EXPECT_EQ(empty.first.y_ticks.back(), 40);  // 32 rounds up to the tick step
  ASSERT_EQ(empty.first.guides.size(), 1u);
  EXPECT_EQ(empty.first.guides[0].label, "32 slots");
  // The band and both lines are present even without points, so a mark's index does not depend on
  // the data.
  EXPECT_EQ(empty.first.marks.size(), 3u);
  auto none = players_model(series_of({}), hist::Range::Day, std::nullopt, chart::utc_split);
  // With neither points nor slots the top is 1, which keeps the scale from having no height.
  EXPECT_EQ(none.first.scales.top, 1);
  EXPECT_TRUE(none.first.guides.empty());

  auto point = [](std::int64_t t, std::uint32_t max, std::optional<std::uint32_t> most) {
    hist::Point p;
    p.t = t;
    p.samples = 1;
    p.players_avg = max / 2.0;
    p.players_max = max;
    p.slots = most;
    return p;
  };
  // Peaks equal at 3600 and 7200: the earliest wins; slots are the latest known, not the
  // largest; a lone point draws a band run and an average dot but no peak line.
  auto s = series_of({point(3600, 20, 32), point(7200, 20, 24), point(20000, 5, std::nullopt)},
                     hist::Step::Hour);
  // At an hour's step 3600 and 7200 join, while 20000 stands alone. The 20 passed here gives way
  // to the 24 found in the series.
  auto [model, summary] = players_model(s, hist::Range::Week, 20, chart::utc_split);
  EXPECT_EQ(summary.peak, (std::pair<std::int64_t, std::uint32_t>{3600, 20}));
  EXPECT_EQ(summary.max_slots, 24u);
  const auto& band = std::get<chart::Band>(model.marks[0]);
  EXPECT_EQ(band.runs.size(), 2u);
  EXPECT_EQ(std::get<chart::Line>(model.marks[1]).runs.size(), 1u);
  EXPECT_EQ(std::get<chart::Line>(model.marks[2]).runs.size(), 2u);
}

TEST(HistoryTexts, NumbersAndLevels) {
  EXPECT_EQ(ms_text(79.6), "80 ms");
  EXPECT_EQ(ms_text(45.5), "46 ms");
  EXPECT_EQ(ms_text(std::nullopt), "\u2014");
  EXPECT_EQ(players_text(12), "12.0");
  // The level comes from the unrounded value: 79.6 is written as 80 ms but is still good.
  EXPECT_STREQ(level_word(level_of(79.6)), "good");
  EXPECT_STREQ(level_word(level_of(80)), "fair");
  EXPECT_STREQ(level_word(level_of(149.9)), "fair");
  EXPECT_STREQ(level_word(level_of(150)), "poor");
  // NaN is less than no bound, so it must not pass for good.
  EXPECT_STREQ(level_word(level_of(std::nan(""))), "poor");
}

}  // namespace
