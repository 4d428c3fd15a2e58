/*
 * Checks the chart's calculations: tick positions and labels, time and duration texts, the
 * splitting of a series into runs, and the mapping between data and pixels. Times go in as UTC
 * seconds, and a splitter argument turns them into calendar fields, so one range gives different
 * ticks under utc_split and local_split. Calls with local_split depend on the process's zone and
 * need a live ZoneScope around them.
 */
#include <gtest/gtest.h>

#include <time.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/chart/model.h"

namespace {

namespace chart = kit::chart;
using qlm_core::history::Range;

// Mon 5 Jan 2026 00:00 UTC.
constexpr std::int64_t kMonday = 1767571200;

// Runs the body with the process's local zone set to `zone`.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied because the pointer from getenv may not survive the setenv below; had_ keeps an unset
    // TZ apart from an empty one.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs even when an ASSERT leaves the test early, so later tests get back the zone they started
  // with.
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ChartTicks, ValueTicksStepAtMostFourIntervals) {
  struct Case {
    double max;
    std::vector<double> ticks;
  };
  // 100 fits four steps of 25; 101 would need a fifth, so the step grows to 50 and the last tick
  // is 150. Zero, negative and NaN maxima give the single tick 0.
  const Case cases[] = {
      {100, {0, 25, 50, 75, 100}},
      {101, {0, 50, 100, 150}},
      {37, {0, 10, 20, 30, 40}},
      {0, {0}},
      {-5, {0}},
      {std::nan(""), {0}},
      {1, {0, 0.25, 0.5, 0.75, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chart::y_ticks(c.max), c.ticks) << c.max;
  }
  auto empty = chart::ChartModel::make(Range::Day, 0, 86400, 300, {}, 0, chart::utc_split);
  EXPECT_EQ(empty.scales.top, 1.0);
}

TEST(ChartTicks, TimeTicksFollowTheSplittersZone) {
  const std::int64_t start = kMonday;
  const std::int64_t end = kMonday + 86400 - 1;
  auto utc = chart::x_ticks(Range::Day, start, end, chart::utc_split);
  ASSERT_EQ(utc.size(), 8u);
  EXPECT_EQ(utc[0].second, "Mon 5");
  EXPECT_EQ(utc[1].second, "03:00");
  EXPECT_EQ(utc[7].second, "21:00");
  {
    // Half an hour off the hour: the ticks still fall on Kolkata's own whole hours.
    ZoneScope zone("Asia/Kolkata");
    // Kolkata is UTC+5:30, so the range opens at 05:30 local and the next multiple of three hours
    // is 30 minutes in.
    auto ticks = chart::x_ticks(Range::Day, start, end, chart::local_split);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].first, kMonday + 30 * 60);  // 06:00 local
    EXPECT_EQ(ticks[0].second, "06:00");
    for (const auto& t : ticks) EXPECT_EQ(chart::local_split(t.first).hour % 3, 0u);
  }
  {
    ZoneScope zone("Europe/Berlin");
    auto ticks = chart::x_ticks(Range::Day, start, end, chart::local_split);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].first, kMonday + 2 * 3600);  // 03:00 local
    EXPECT_EQ(ticks.back().second, "Tue 6");        // local midnight, 23:00 UTC
    EXPECT_EQ(chart::time_label(kMonday, chart::local_split), "Mon 5 Jan, 01:00");
  }
  // Week: midnights; Month: every fifth midnight from the first; Year: first of the month.
  auto week = chart::x_ticks(Range::Week, start, start + 7 * 86400 - 1, chart::utc_split);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week[1].second, "Tue 6");
  // Opens at 01:00 on 5 Jan, so the first midnight is 6 Jan; 11, 16, 21, 26 and 31 Jan follow
  // before the end on 4 Feb.
  auto month = chart::x_ticks(Range::Month, start + 3600, start + 30 * 86400, chart::utc_split);
  ASSERT_EQ(month.size(), 6u);
  EXPECT_EQ(month[0].second, "Jan 6");
  EXPECT_EQ(month[1].second, "Jan 11");
  auto year = chart::x_ticks(Range::Year, start - 40 * 86400, start + 40 * 86400, chart::utc_split);
  ASSERT_EQ(year.size(), 3u);
  EXPECT_EQ(year[0].second, "Dec");
  EXPECT_EQ(year[1].second, "2026");
  EXPECT_EQ(year[2].second, "Feb");
}

TEST(ChartTicks, TicksNearTheEdgesAreDropped) {
  // span 620 s over 620 px: one second per pixel; the tick is midnight.
  auto at = [](std::int64_t offset) {
    // Puts midnight `offset` pixels from the left edge. A tick needs 24 px on both sides: offset
    // 596 leaves 620 - 596 = 24, offset 597 leaves 23.
    const std::int64_t start = kMonday - offset;
    return chart::ChartModel::make(Range::Day, start, start + 619, 1, {}, 10, chart::utc_split);
  };
  EXPECT_EQ(at(24).x_ticks.size(), 1u);   // exactly 24 px
  EXPECT_EQ(at(23).x_ticks.size(), 0u);   // 23 px
  EXPECT_EQ(at(596).x_ticks.size(), 1u);  // exactly 596 px
  EXPECT_EQ(at(597).x_ticks.size(), 0u);
  // The span counts both end seconds, so 5 to 5 is 1 whatever the step; a reversed range is held
  // at 1.
  EXPECT_EQ(chart::ChartModel::make(Range::Day, 5, 5, 300, {}, 1, chart::utc_split).scales.span, 1);
  EXPECT_EQ(chart::ChartModel::make(Range::Day, 5, 3, 1, {}, 1, chart::utc_split).scales.span, 1);
}

TEST(ChartTexts, LabelsAndDurations) {
  EXPECT_EQ(chart::time_label(kMonday + 14 * 3600 + 300, chart::utc_split), "Mon 5 Jan, 14:05");
  EXPECT_EQ(chart::bucket_label(kMonday + 14 * 3600, 300, chart::utc_split),
            "Mon 5 Jan, 14:00\u201314:05");
  EXPECT_EQ(chart::bucket_label(kMonday + 23 * 3600, 3600, chart::utc_split),
            "Mon 5 Jan, 23:00\u201300:00");
  EXPECT_EQ(chart::bucket_label(kMonday, 86400, chart::utc_split), "Mon 5 Jan 2026");
  // Seconds round to the nearest minute first, so 3599 s is a full hour. From 48 hours on,
  // leftover minutes are dropped: 200000 s is 2 d 7 h 33 min and shows as 2 d 7 h.
  const std::pair<std::int64_t, const char*> durations[] = {
      {-5, "0 min"},
      {89, "1 min"},
      {90, "2 min"},
      {3599, "1 h"},
      {5400, "1 h 30 min"},
      {100000, "27 h 47 min"},
      {2879 * 60, "47 h 59 min"},
      {172800, "2 d"},
      {172799, "2 d"},
      {200000, "2 d 7 h"},
  };
  for (auto [s, text] : durations) EXPECT_EQ(chart::format_duration(s), text) << s;
  EXPECT_EQ(chart::value_text(25), "25");
  EXPECT_EQ(chart::value_text(2.5), "2.5");
  EXPECT_EQ(chart::value_text(0.25), "0.25");
}

TEST(ChartRuns, GapsOfMoreThanOneAndAHalfStepsSplitRuns) {
  using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
  // Runs are half-open index pairs. With step 300 the limit is 450: the gap of 600 splits, a gap
  // of exactly 450 does not. A point flagged false is in no run.
  EXPECT_EQ(chart::runs({0, 300, 600, 1200, 1500}, {true, true, true, true, true}, 300),
            (Runs{{0, 3}, {3, 5}}));
  EXPECT_EQ(chart::runs({0, 450, 900}, {true, true, true}, 300), (Runs{{0, 3}}));
  EXPECT_EQ(chart::runs({0, 300, 600}, {true, false, true}, 300), (Runs{{0, 1}, {2, 3}}));
  EXPECT_EQ(chart::runs({0, 300}, {false, false}, 300), Runs{});
  EXPECT_EQ(chart::runs({0}, {true}, 300), (Runs{{0, 1}}));
}

TEST(ChartScales, NearestPointByBinarySearch) {
  chart::Scales s;
  s.start = 0;
  // A point sits at the middle of its step. Pixel 100 is 50 away from both 50 and 150; pixel 101
  // is nearer to 150.
  s.step = 100;
  s.span = 620;
  const std::vector<std::int64_t> times{0, 100, 200};  // x at 50, 150, 250
  EXPECT_EQ(chart::Scales::nearest(s, times, 0), 0u);
  EXPECT_EQ(chart::Scales::nearest(s, times, 600), 2u);
  EXPECT_EQ(chart::Scales::nearest(s, times, 100), 0u);  // a tie: the earlier
  EXPECT_EQ(chart::Scales::nearest(s, times, 101), 1u);
  EXPECT_EQ(chart::Scales::nearest(s, {100}, 500), 0u);
  EXPECT_EQ(chart::Scales::nearest(s, {}, 5), std::nullopt);
  // y is 200 * (1 - value / top), clamped to 0 and 200 for values outside the scale.
  s.top = 10;
  EXPECT_EQ(s.y(20), 0.0f);
  EXPECT_EQ(s.y(-1), 200.0f);
  EXPECT_EQ(s.y(5), 100.0f);
}

}  // namespace
