#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/history/types.h"

// The time chart's data side: an immutable model of one chart (ticks, guides, marks, the
// point times, the scales) and the pure text helpers of the history views. Nothing here
// draws or reads a clock; calendar fields come from a splitter passed in, so the labels
// follow whatever zone that splitter uses.
namespace kit::chart {

struct LocalParts {
  std::int32_t year = 1970;
  std::uint32_t month = 0;    // 0 = January
  std::uint32_t day = 1;      // 1-31
  std::uint32_t weekday = 4;  // 0 = Sunday
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  bool operator==(const LocalParts&) const = default;
};

// Unix time to calendar fields.
using Splitter = std::function<LocalParts(std::int64_t)>;

// The application's splitter: the local time zone (localtime_r).
LocalParts local_split(std::int64_t t);
// Calendar fields in UTC (tests, tools).
LocalParts utc_split(std::int64_t t);

// 0xRRGGBBAA.
using Colour = std::uint32_t;

struct Guide {
  std::string label;
  double value = 0;
  Colour colour = 0;
};

struct LinePoint {
  std::int64_t t = 0;
  double value = 0;
};
struct BandPoint {
  std::int64_t t = 0;
  double upper = 0;
  double lower = 0;
};
struct Line {
  std::vector<std::vector<LinePoint>> runs;
  float width = 2;
  Colour colour = 0;
};
struct Band {
  std::vector<std::vector<BandPoint>> runs;
  Colour colour = 0;
};
using Mark = std::variant<Line, Band>;

inline constexpr float kPlotWidth = 620;
inline constexpr float kPlotHeight = 200;

struct Scales {
  std::int64_t start = 0;
  std::int64_t step = 300;
  std::int64_t span = 1;
  double top = 1;
  float width = kPlotWidth;
  float height = kPlotHeight;

  // Plot pixels: a point sits in the middle of its bucket (clamped), a tick on its moment.
  float point_x(std::int64_t t) const;
  float tick_x(std::int64_t t) const;
  float y(double value) const;

  // The index of the point nearest to plot x, by binary search; the earlier one on a tie.
  static std::optional<std::size_t> nearest(const Scales& scales,
                                            const std::vector<std::int64_t>& times, float x);
};

struct ChartModel {
  std::vector<double> y_ticks;
  std::vector<std::pair<std::int64_t, std::shared_ptr<const std::string>>> x_ticks;
  std::vector<Guide> guides;
  std::vector<Mark> marks;
  std::vector<std::int64_t> times;
  Scales scales;

  static ChartModel make(qlm_core::history::Range range, std::int64_t start, std::int64_t end,
                         std::int64_t step, std::vector<std::int64_t> times, double y_max,
                         const Splitter& split);
};

std::vector<double> y_ticks(double max);
std::vector<std::pair<std::int64_t, std::string>> x_ticks(qlm_core::history::Range range,
                                                          std::int64_t start, std::int64_t end,
                                                          const Splitter& split);

// "Mon 5 Jan, 14:05".
std::string time_label(std::int64_t t, const Splitter& split);
// "Mon 5 Jan, 14:00–14:05", or "Mon 5 Jan 2026" for day steps.
std::string bucket_label(std::int64_t t, std::int64_t step, const Splitter& split);
// "1 h 30 min", "2 d 7 h"; negative spans count as 0.
std::string format_duration(std::int64_t seconds);

// Stretches of present points drawn connected: (first, end) index ranges; a gap of more than
// 1.5 steps starts a new run.
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<std::int64_t>& times,
                                                      const std::vector<bool>& present,
                                                      std::int64_t step);

// The value-axis text: no decimals for whole numbers, else the shortest exact decimal.
std::string value_text(double v);

}  // namespace kit::chart
