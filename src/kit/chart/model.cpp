/*
 * Computes what a time chart needs before anything is drawn: tick positions and labels on both
 * axes, the scales that map time and value to plot coordinates, and the texts for times, buckets,
 * durations and values. ChartModel::make ties it together: the value ticks fix the top of the
 * scale, start, end and step fix its time span, and the time ticks are then placed with that
 * scale. Calendar fields come from the Splitter passed in, so the same code labels local time or
 * UTC.
 */
#include "kit/chart/model.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kit::chart {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* weekday_name(const LocalParts& p) {
  return kWeekdays[p.weekday % 7];
}
const char* month_name(const LocalParts& p) {
  return kMonths[p.month % 12];
}

std::string date_text(const LocalParts& p) {
  return fmt::format("{} {} {}", weekday_name(p), p.day, month_name(p));
}

std::string clock_text(const LocalParts& p) {
  return fmt::format("{:02}:{:02}", p.hour, p.minute);
}

LocalParts parts_of(const struct tm& tm) {
  LocalParts p;
  // struct tm counts years from 1900. Its months count from 0 and are kept that way, as month_name
  // and the January test in x_ticks expect.
  p.year = tm.tm_year + 1900;
  p.month = static_cast<std::uint32_t>(tm.tm_mon);
  p.day = static_cast<std::uint32_t>(tm.tm_mday);
  p.weekday = static_cast<std::uint32_t>(tm.tm_wday);
  p.hour = static_cast<std::uint32_t>(tm.tm_hour);
  p.minute = static_cast<std::uint32_t>(tm.tm_min);
  return p;
}

// Multiples counted from the epoch, also below zero.
std::int64_t ceil_to(std::int64_t t, std::int64_t step) {
  // Rounding the negated time down and negating again rounds up: with step 900, 1000 becomes
  // -1000, then -1800, then 1800.
  return -qlm_core::history::floor_to(-t, step);
}

double round_half_away(double v) {
  return std::round(v);
}

}  // namespace

LocalParts local_split(std::int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  return parts_of(tm);
}

LocalParts utc_split(std::int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  return parts_of(tm);
}

// A point sits in the middle of its bucket, hence the half step. With start 0, step 10, span 100
// and width 200, time 40 lands at 90, while tick_x puts a tick for the same time at 80, the
// bucket's left edge. Points are clamped to the plot, ticks are not.
float Scales::point_x(std::int64_t t) const {
  const double x =
      (static_cast<double>(t) + static_cast<double>(step) * 0.5 - static_cast<double>(start)) /
      static_cast<double>(span) * width;
  return static_cast<float>(std::clamp(x, 0.0, static_cast<double>(width)));
}

float Scales::tick_x(std::int64_t t) const {
  return static_cast<float>(static_cast<double>(t - start) / static_cast<double>(span) * width);
}

float Scales::y(double value) const {
  const double h = height;
  const double y = h - value / top * h;
  // NaN would pass through the clamp unchanged, so it is put on the base line first.
  if (std::isnan(y)) return static_cast<float>(h);
  return static_cast<float>(std::clamp(y, 0.0, h));
}

// Binary search for the first point at or right of x, then a comparison with its left neighbour.
// The times must be in ascending order. Left of all points both candidates are the first one,
// right of all points both are the last, and a tie goes to the earlier point.
std::optional<std::size_t> Scales::nearest(const Scales& scales,
                                           const std::vector<std::int64_t>& times, float x) {
  const std::size_t n = times.size();
  if (n == 0) return std::nullopt;
  std::size_t lo_i = 0;
  std::size_t hi_i = n;
  while (lo_i < hi_i) {
    const std::size_t mid = lo_i + (hi_i - lo_i) / 2;
    if (scales.point_x(times[mid]) < x)
      lo_i = mid + 1;
    else
      hi_i = mid;
  }
  const std::size_t p = lo_i;
  const std::size_t lo = p == 0 ? 0 : p - 1;
  const std::size_t hi = std::min(p, n - 1);
  const float d_hi = std::fabs(scales.point_x(times[hi]) - x);
  const float d_lo = std::fabs(scales.point_x(times[lo]) - x);
  return d_hi < d_lo ? hi : lo;
}

std::vector<double> y_ticks(double max) {
  // Zero, negative and NaN maxima all become 1e-9. The limit below is then 0, so the only tick is
  // 0 and make falls back to a top of 1.
  double m = std::isnan(max) ? 1e-9 : std::max(max, 1e-9);
  const double raw = m * 0.25;
  double step = 1.0;
  if (std::isfinite(raw) && raw > 0) {
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first round step that is at least a quarter of the maximum. For 7 the quarter is
    // 1.75, so the step is 2 and the ticks are 0, 2, 4, 6, 8; for 10 the step is 2.5 and the ticks
    // end exactly at 10.
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
      step = f * p;
      if (step >= raw - 1e-12) break;
    }
  }
  std::vector<double> ticks{0.0};
  const double limit = m - 1e-9;
  if (limit > 0) {
    for (int i = 1;; ++i) {
      // Rounding to two decimals removes floating-point noise such as 0.30000000000000004 for the
      // third multiple of 0.1.
      const double tick = round_half_away(i * step * 100) / 100;
      ticks.push_back(tick);
      if (tick >= limit || !std::isfinite(tick)) break;
    }
  }
  return ticks;
}

std::vector<std::pair<std::int64_t, std::string>> x_ticks(qlm_core::history::Range range,
                                                          std::int64_t start, std::int64_t end,
                                                          const Splitter& split) {
  using qlm_core::history::Range;
  std::vector<std::pair<std::int64_t, std::string>> ticks;
  std::uint64_t midnights = 0;
  // Walks in quarter hours because some time zones are offset by 30 or 45 minutes, so a full local
  // hour need not be a full hour since the epoch. Splitting each step anew also keeps labels right
  // across daylight saving changes.
  for (std::int64_t t = ceil_to(start, 900); t <= end; t += 900) {
    const LocalParts p = split(t);
    if (p.minute != 0) continue;
    switch (range) {
      case Range::Day:
        if (p.hour % 3 != 0) break;
        ticks.emplace_back(
            t, p.hour == 0 ? fmt::format("{} {}", weekday_name(p), p.day) : clock_text(p));
        break;
      case Range::Week:
        if (p.hour == 0) ticks.emplace_back(t, fmt::format("{} {}", weekday_name(p), p.day));
        break;
      case Range::Month:
        if (p.hour != 0) break;
        // Every midnight is counted, labelled or not, so the first, sixth and eleventh in the
        // range get a label.
        if (midnights++ % 5 == 0) {
          ticks.emplace_back(t, fmt::format("{} {}", month_name(p), p.day));
        }
        break;
      default:
        if (p.hour == 0 && p.day == 1) {
          ticks.emplace_back(t, p.month == 0 ? std::to_string(p.year) : month_name(p));
        }
        break;
    }
  }
  return ticks;
}

ChartModel ChartModel::make(qlm_core::history::Range range, std::int64_t start, std::int64_t end,
                            std::int64_t step, std::vector<std::int64_t> times, double y_max,
                            const Splitter& split) {
  ChartModel model;
  model.y_ticks = kit::chart::y_ticks(y_max);
  const double last = model.y_ticks.back();
  model.scales.top = last > 0 ? last : 1.0;
  std::int64_t span = 1;
  if (end != start) {
    // The end is the start of the last bucket, so one step is added to make room for it: 0 to 900
    // with step 300 has four buckets and a span of 1200. The span never drops below 1, as the
    // scales divide by it.
    span = end - start + step;
    if (span < 2) span = 1;
  }
  model.scales.start = start;
  model.scales.step = step;
  model.scales.span = span;
  for (auto& [t, label] : kit::chart::x_ticks(range, start, end, split)) {
    const float x = model.scales.tick_x(t);
    if (x < 24.0f || x > kPlotWidth - 24.0f) continue;
    model.x_ticks.emplace_back(t, std::make_shared<const std::string>(std::move(label)));
  }
  model.times = std::move(times);
  return model;
}

std::string time_label(std::int64_t t, const Splitter& split) {
  const LocalParts p = split(t);
  return fmt::format("{}, {}", date_text(p), clock_text(p));
}

std::string bucket_label(std::int64_t t, std::int64_t step, const Splitter& split) {
  const LocalParts p = split(t);
  // Buckets of a day or longer show the date with its year and no clock times.
  if (step >= 86400) return fmt::format("{} {}", date_text(p), p.year);
  return fmt::format("{}, {}\u2013{}", date_text(p), clock_text(p), clock_text(split(t + step)));
}

std::string format_duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // Rounds to the nearest minute, halves upwards: 89 seconds give "1 min", 90 give "2 min".
  const double rounded = std::round(static_cast<double>(seconds) / 60.0);
  const std::int64_t m = rounded >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                           : static_cast<std::int64_t>(rounded);
  if (m < 60) return fmt::format("{} min", m);
  // Hours are used up to 47 h 59 min. From 48 hours on, days and hours are shown and the minutes
  // are dropped: 200000 seconds are 3333 minutes, shown as "2 d 7 h".
  if (m < 2880) {
    const auto h = m / 60;
    const auto r = m % 60;
    return r == 0 ? fmt::format("{} h", h) : fmt::format("{} h {} min", h, r);
  }
  const auto d = m / 1440;
  const auto hh = (m / 60) % 24;
  return hh == 0 ? fmt::format("{} d", d) : fmt::format("{} d {} h", d, hh);
}

// Splits the samples into unbroken stretches, each a pair of first index and index after the last.
// A missing value ends a stretch, and so does a distance of more than one and a half steps: with
// step 60, the times 0, 60, 240, 300 give (0, 2) and (2, 4).
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<std::int64_t>& times,
                                                      const std::vector<bool>& present,
                                                      std::int64_t step) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = std::min(times.size(), present.size());
  const double gap = static_cast<double>(step) * 1.5;
  bool open = false;
  std::size_t first = 0;
  std::int64_t last_t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!present[i]) {
      if (open) out.emplace_back(first, i);
      open = false;
      continue;
    }
    if (open && static_cast<double>(times[i] - last_t) > gap) {
      out.emplace_back(first, i);
      open = false;
    }
    // Also reached right after a gap closed the previous stretch, so the sample behind the gap
    // starts the next one.
    if (!open) {
      open = true;
      first = i;
    }
    last_t = times[i];
  }
  if (open) out.emplace_back(first, times.size());
  return out;
}

std::string value_text(double v) {
  // Whole numbers are printed as integers because to_chars picks the shortest form and would write
  // 1000000 as "1e+06". The finite and size checks keep the cast within the integer's range.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    return fmt::format("{}", static_cast<std::int64_t>(v));
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buffer, end);
}

}  // namespace kit::chart
