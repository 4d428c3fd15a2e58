/*
 * Answers two requests on the history store: one server's time series and its recent map changes.
 * A range picks a window and a step, then one SQL statement joins raw samples with 5-minute and,
 * for longer ranges, hourly buckets. The marks rolled_5m and rolled_1h, which maintenance moves
 * forward, are the seams between them, so marks and rows are read under one hold of the lock.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/history/history.h"
#include "core/history/schema.h"

namespace qlm_core::history {

std::int64_t step_seconds(Step step) {
  switch (step) {
    case Step::FiveMinutes:
      return 300;
    case Step::Hour:
      return 3600;
    case Step::Day:
      return 86400;
  }
  return 86400;
}

namespace {

struct RangeSpec {
  std::int64_t window;
  Step step;
};

// Window over step gives 288 steps for a day, 168 for a week, 720 for a month and 365 for a year.
RangeSpec range_spec(Range range) {
  switch (range) {
    case Range::Day:
      return {86400, Step::FiveMinutes};
    case Range::Week:
      return {604800, Step::Hour};
    case Range::Month:
      return {2592000, Step::Hour};
    case Range::Year:
      break;
  }
  return {31536000, Step::Day};
}

constexpr const char* kOuter =
    "SELECT (t / ?2) * ?2 AS g, sum(ping_n), sum(ping_sum), min(ping_min), max(ping_max), "
    "sum(pl_n), sum(pl_sum), max(pl_max), max(slots) FROM (";
constexpr const char* kBucketPart =
    "SELECT t, ping_n, ping_sum, ping_min, ping_max, pl_n, pl_sum, pl_max, slots ";
// Shapes a sample as a bucket of one. A null ping adds 0 to the count and sum but stays null for
// min and max, which skip it instead of showing a ping of 0.
constexpr const char* kSamplePart =
    "SELECT t, ping IS NOT NULL, coalesce(ping, 0), ping, ping, 1, players, players, slots ";

// Each part starts where the coarser one ends. Rolled-up rows stay in their source table for a
// while, so without the max() bounds they would be counted twice.
const std::string& long_statement() {
  static const std::string sql =
      std::string(kOuter) + kBucketPart +
      "FROM buckets_1h WHERE server = ?1 AND t >= ?3 AND t < ?4 UNION ALL " + kBucketPart +
      "FROM buckets_5m WHERE server = ?1 AND t >= max(?3, ?4) UNION ALL " + kSamplePart +
      "FROM samples WHERE server = ?1 AND t >= max(?3, ?5)) GROUP BY g ORDER BY g";
  return sql;
}

const std::string& day_statement() {
  static const std::string sql =
      std::string(kOuter) + kBucketPart +
      "FROM buckets_5m WHERE server = ?1 AND t >= ?3 UNION ALL " + kSamplePart +
      "FROM samples WHERE server = ?1 AND t >= max(?3, ?4)) GROUP BY g ORDER BY g";
  return sql;
}

std::optional<std::uint32_t> as_u32(std::optional<std::int64_t> v) {
  if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

Result<Series> History::query(std::string_view address, Range range, std::int64_t now) {
  auto normalized = normalize_address(address);
  if (!normalized) return Error::invalid_input(fmt::format("bad server address {}", address));
  const RangeSpec r = range_spec(range);
  const std::int64_t step = step_seconds(r.step);
  Series series;
  // The unfinished step is the window's last one. With now 1000000 and step 300, floor_to gives
  // 999900 and the start is 1000200 - 86400 = 913800, on a step boundary.
  series.start = floor_to(now, step) + step - r.window;
  series.end = now;
  series.step = r.step;

  auto guard = lock();
  sqlite::RewindGuard rewind{db_};
  auto id = lookup_locked(*normalized);
  if (!id) return id.error();
  if (!*id) return series;
  auto r5 = read_meta(db_, "rolled_5m");
  if (!r5) return r5.error();
  auto r1 = read_meta(db_, "rolled_1h");
  if (!r1) return r1.error();
  const bool day = r.step == Step::FiveMinutes;
  auto stmt = db_.cached(day ? day_statement() : long_statement());
  if (!stmt) return stmt.error();
  (*stmt)->bind(1, **id).bind(2, step).bind(3, series.start);
  if (day) {
    (*stmt)->bind(4, *r5);
  } else {
    (*stmt)->bind(4, *r1).bind(5, *r5);
  }
  for (;;) {
    auto row = (*stmt)->step();
    if (!row) return row.error();
    if (!*row) break;
    const auto& s = **stmt;
    Point p;
    p.t = s.int64(0);
    const std::int64_t ping_n = s.int64(1);
    const std::int64_t pl_n = s.int64(5);
    // If three of ten samples lack a ping, ping_n is 7 and pl_n is 10: the point reports 10
    // samples, but ping_avg divides by 7.
    const std::int64_t n = std::max<std::int64_t>({ping_n, pl_n, 0});
    p.samples = static_cast<std::uint32_t>(
        std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
    if (ping_n > 0) p.ping_avg = static_cast<double>(s.int64(2)) / static_cast<double>(ping_n);
    if (auto v = s.opt_int64(3)) p.ping_min = static_cast<double>(*v);
    if (auto v = s.opt_int64(4)) p.ping_max = static_cast<double>(*v);
    if (pl_n > 0) p.players_avg = static_cast<double>(s.int64(6)) / static_cast<double>(pl_n);
    p.players_max = as_u32(s.opt_int64(7));
    p.slots = as_u32(s.opt_int64(8));
    series.points.push_back(p);
  }
  return series;
}

Result<std::vector<MapChange>> History::maps(std::string_view address, std::uint32_t limit) {
  auto normalized = normalize_address(address);
  if (!normalized) return Error::invalid_input(fmt::format("bad server address {}", address));
  limit = std::clamp<std::uint32_t>(limit, 1, 1000);
  auto guard = lock();
  sqlite::RewindGuard rewind{db_};
  auto id = lookup_locked(*normalized);
  if (!id) return id.error();
  std::vector<MapChange> out;
  if (!*id) return out;
  auto stmt = db_.cached("SELECT t, map FROM maps WHERE server = ?1 ORDER BY t DESC LIMIT ?2");
  if (!stmt) return stmt.error();
  (*stmt)->bind(1, **id).bind(2, std::int64_t{limit});
  for (;;) {
    auto row = (*stmt)->step();
    if (!row) return row.error();
    if (!*row) break;
    MapChange c;
    c.t = (*stmt)->int64(0);
    c.map = (*stmt)->text(1);
    // Rows come newest first, so the entry before this one is the change that ended it: after
    // 1600, a change at 1000 lasted 600. The newest entry gets no duration.
    if (!out.empty()) c.lasted = out.back().t - c.t;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qlm_core::history
