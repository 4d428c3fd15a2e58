/*
 * Turns a server's recorded ping or player series into a chart model and the summary figures that
 * go with it. Both model functions scan the points for extremes, take a weighted average, derive
 * the top of the scale, have base_model set up the model and then add guides and marks to it. The
 * marks are made from unbroken runs of points, so bands and lines end at a gap instead of bridging
 * it. Nothing here keeps state between calls; the level and text helpers depend on their argument
 * alone.
 */
#include "dialogs/history/models.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "dialogs/history/colours.h"

namespace dialogs::history {

namespace hist = qlm_core::history;
namespace chart = kit::chart;

// The limits belong to the worse level: 80 is already Fair and 150 already Poor. Because the
// comparison is unrounded, 79.6 is Good although ms_text shows it as "80 ms".
Level level_of(double ms) {
  if (ms < kFairMs) return Level::Good;
  if (ms < kPoorMs) return Level::Fair;
  return Level::Poor;
}

const char* level_word(Level level) {
  switch (level) {
    case Level::Good:
      return "good";
    case Level::Fair:
      return "fair";
    default:
      return "poor";
  }
}

chart::Colour level_colour(Level level) {
  switch (level) {
    case Level::Good:
      return colours::kGood;
    case Level::Fair:
      return colours::kFair;
    default:
      return colours::kPoor;
  }
}

std::string ms_text(std::optional<double> ms) {
  if (!ms) return "\u2014";
  return fmt::format("{} ms", static_cast<std::int64_t>(std::round(*ms)));
}

std::string players_text(std::optional<double> players) {
  if (!players) return "\u2014";
  return fmt::format("{:.1f}", *players);
}

std::optional<std::uint32_t> point_slots(const hist::Point& point) {
  return point.slots;
}

std::string count_text(std::optional<std::uint32_t> count) {
  if (!count) return "\u2014";
  return std::to_string(*count);
}

namespace {

std::vector<std::int64_t> times_of(const hist::Series& series) {
  std::vector<std::int64_t> times;
  times.reserve(series.points.size());
  for (const auto& p : series.points) times.push_back(p.t);
  return times;
}

// Flags each point by whether it has the wanted value and lets chart::runs cut the series into
// index pairs. Callers read a pair as first up to but not including end. The times must match
// series.points index for index.
template <typename Has>
std::vector<std::pair<std::size_t, std::size_t>> runs_where(const hist::Series& series,
                                                            const std::vector<std::int64_t>& times,
                                                            Has has) {
  std::vector<bool> present;
  present.reserve(series.points.size());
  for (const auto& p : series.points) present.push_back(has(p));
  return chart::runs(times, present, hist::step_seconds(series.step));
}

// Weighted by samples; a point without samples still counts once.
template <typename Get>
std::optional<double> weighted_mean(const hist::Series& series, Get get) {
  // An average of 50 from 3 samples and one of 90 from 0 samples give (150 + 90) / 4 = 60.
  double sum = 0;
  double weight = 0;
  for (const auto& p : series.points) {
    const std::optional<double> v = get(p);
    if (!v) continue;
    const double w = p.samples == 0 ? 1.0 : static_cast<double>(p.samples);
    sum += *v * w;
    weight += w;
  }
  // The weight stays 0 when no point has the value; returning nothing avoids dividing zero by
  // zero.
  if (weight == 0) return std::nullopt;
  return sum / weight;
}

chart::ChartModel base_model(const hist::Series& series, hist::Range range, double top,
                             const chart::Splitter& split) {
  return chart::ChartModel::make(range, series.start, series.end, hist::step_seconds(series.step),
                                 times_of(series), top, split);
}

}  // namespace

std::pair<chart::ChartModel, Summary> latency_model(const hist::Series& series, hist::Range range,
                                                    const chart::Splitter& split) {
  Summary summary;
  std::vector<double> highs;
  double max_avg = 0;
  for (const auto& p : series.points) {
    if (p.ping_min)
      summary.lowest = summary.lowest ? std::min(*summary.lowest, *p.ping_min) : *p.ping_min;
    if (p.ping_max) {
      // Gathered in point order here and sorted later, for the percentile that sets the scale.
      highs.push_back(*p.ping_max);
      summary.highest = summary.highest ? std::max(*summary.highest, *p.ping_max) : *p.ping_max;
    }
    if (p.ping_avg) max_avg = std::max(max_avg, *p.ping_avg);
  }
  summary.average = weighted_mean(series, [](const hist::Point& p) { return p.ping_avg; });

  // The 98th percentile of the highs keeps one freak ping from flattening the chart.
  double top = 20;
  if (!highs.empty()) {
    std::sort(highs.begin(), highs.end());
    const std::size_t n = highs.size();
    // With 120 highs the index is floor(117.6) = 117, which passes over the two largest; with 10
    // it is 9, the largest itself.
    const std::size_t index = std::min(static_cast<std::size_t>(std::floor(0.98 * n)), n - 1);
    top = std::max(highs[index], 20.0);
  }
  // The average line needs room even where the percentile is lower: an average of 200 raises the
  // top to at least 230.
  top = std::max(top, 1.15 * max_avg);

  auto model = base_model(series, range, top, split);
  model.guides.push_back({fmt::format("{} ms", kFairMs), kFairMs, colours::kFairGuide});
  model.guides.push_back({fmt::format("{} ms", kPoorMs), kPoorMs, colours::kPoorGuide});

  // These times came from series.points in the same order, so the run indices below are valid for
  // both.
  const auto& times = model.times;
  chart::Band band;
  band.colour = colours::kLatencyBand;
  // A band point needs both edges, so a bucket with just one of them breaks the run, and the
  // dereferences below rely on that.
  for (auto [first, end] : runs_where(series, times, [](const hist::Point& p) {
         return p.ping_min.has_value() && p.ping_max.has_value();
       })) {
    auto& run = band.runs.emplace_back();
    for (std::size_t i = first; i < end; ++i) {
      const auto& p = series.points[i];
      run.push_back({p.t, *p.ping_max, *p.ping_min});
    }
  }
  model.marks.emplace_back(std::move(band));

  // One line per level colour, in the order the colours first appear; a stretch takes the
  // colour of the worse of its two ends, and neighbouring polylines share their end points.
  std::vector<chart::Line> lines;
  // The returned reference points into a vector that may reallocate when another colour is added,
  // so use it at once and do not keep it.
  auto line_of = [&lines](chart::Colour colour) -> chart::Line& {
    for (auto& line : lines) {
      if (line.colour == colour) return line;
    }
    auto& line = lines.emplace_back();
    line.colour = colour;
    line.width = colours::kLineWidth;
    return line;
  };
  for (auto [first, end] :
       runs_where(series, times, [](const hist::Point& p) { return p.ping_avg.has_value(); })) {
    auto point = [&](std::size_t i) {
      return chart::LinePoint{series.points[i].t, *series.points[i].ping_avg};
    };
    // A lone point has no neighbour to pair with. Without this branch the loop below would not run
    // and current would be dereferenced while empty.
    if (end - first == 1) {
      line_of(level_colour(level_of(*series.points[first].ping_avg)))
          .runs.push_back({point(first)});
      continue;
    }
    std::optional<chart::Colour> current;
    std::vector<chart::LinePoint> poly;
    for (std::size_t k = first; k + 1 < end; ++k) {
      // Averages 60, 70, 90, 70 give a good stretch of 60, 70 and a fair one of 70, 90, 70: the
      // step from 70 to 90 is judged by the 90.
      const double worse = std::max(*series.points[k].ping_avg, *series.points[k + 1].ping_avg);
      const chart::Colour colour = level_colour(level_of(worse));
      if (current && *current != colour) {
        line_of(*current).runs.push_back(std::move(poly));
        // Clearing after the move guarantees an empty vector, which makes the next line start
        // again at point k, the end point of the stretch just stored.
        poly.clear();
      }
      if (poly.empty()) poly.push_back(point(k));
      poly.push_back(point(k + 1));
      current = colour;
    }
    line_of(*current).runs.push_back(std::move(poly));
  }
  for (auto& line : lines) model.marks.emplace_back(std::move(line));
  return {std::move(model), summary};
}

std::pair<chart::ChartModel, Summary> players_model(const hist::Series& series, hist::Range range,
                                                    std::optional<std::uint32_t> max_slots,
                                                    const chart::Splitter& split) {
  Summary summary;
  // Searches backwards so that the last point with a slot count wins; the caller's max_slots is
  // used only when no point has one.
  for (auto it = series.points.rbegin(); it != series.points.rend(); ++it) {
    if (it->slots) {
      summary.max_slots = it->slots;
      break;
    }
  }
  if (!summary.max_slots) summary.max_slots = max_slots;
  for (const auto& p : series.points) {
    // The strict comparison keeps the earliest bucket on a tie: 12 players at two times report the
    // first.
    if (p.players_max && (!summary.peak || *p.players_max > summary.peak->second)) {
      summary.peak = {p.t, *p.players_max};
    }
  }
  summary.average = weighted_mean(series, [](const hist::Point& p) { return p.players_avg; });

  // Starting at 1 keeps the scale above zero when there are no slots and no players. The peak
  // counts too, as it can exceed the slot count: 16 slots and a peak of 20 give 20.
  double top = 1;
  if (summary.max_slots) top = std::max(top, static_cast<double>(*summary.max_slots));
  if (summary.peak) top = std::max(top, static_cast<double>(summary.peak->second));

  auto model = base_model(series, range, top, split);
  if (summary.max_slots) {
    model.guides.push_back({fmt::format("{} slots", *summary.max_slots),
                            static_cast<double>(*summary.max_slots), colours::kSlots});
  }
  const auto& times = model.times;
  chart::Band band;
  band.colour = colours::kPlayersBand;
  chart::Line peak;
  peak.colour = colours::kPlayersPeak;
  peak.width = colours::kPeakLineWidth;
  for (auto [first, end] :
       runs_where(series, times, [](const hist::Point& p) { return p.players_max.has_value(); })) {
    auto& run = band.runs.emplace_back();
    std::vector<chart::LinePoint> poly;
    for (std::size_t i = first; i < end; ++i) {
      const auto& p = series.points[i];
      run.push_back({p.t, static_cast<double>(*p.players_max), 0});
      poly.push_back({p.t, static_cast<double>(*p.players_max)});
    }
    // A single point makes no line, so it shows in the band but not in the peak line.
    if (poly.size() >= 2) peak.runs.push_back(std::move(poly));
  }
  chart::Line average;
  average.colour = colours::kPlayersAverage;
  average.width = colours::kLineWidth;
  // The average gets its own runs because a point may have an average without a maximum, or the
  // reverse.
  for (auto [first, end] :
       runs_where(series, times, [](const hist::Point& p) { return p.players_avg.has_value(); })) {
    auto& poly = average.runs.emplace_back();
    for (std::size_t i = first; i < end; ++i) {
      poly.push_back({series.points[i].t, *series.points[i].players_avg});
    }
  }
  model.marks.emplace_back(std::move(band));
  model.marks.emplace_back(std::move(peak));
  model.marks.emplace_back(std::move(average));
  return {std::move(model), summary};
}

}  // namespace dialogs::history
