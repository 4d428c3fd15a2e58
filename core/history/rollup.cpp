/*
 * Condenses samples into 5-minute buckets and those into hourly ones, then deletes expired rows
 * and hands free pages back. One maintenance round rolls up at most one chunk per level and
 * deletes a limited number of rows per table, so a backlog takes several rounds and caught_up
 * tells the caller whether to go on. The marks rolled_5m and rolled_1h record how far each level
 * has come; they move in the same transaction as the buckets, and deletion of samples and 5-minute
 * buckets depends on them.
 */
#include <fmt/format.h>

#include "core/history/history.h"
#include "core/history/schema.h"

namespace qlm_core::history {

namespace {

// A 5-minute bucket is rolled up no sooner than 90 seconds after it ends, which leaves room for
// late samples: the one from 9600 to 9900 waits until now reaches 9990.
constexpr std::int64_t kMarkLag = 90;
constexpr std::int64_t kKeepSamples = 172800;  // 48 hours
constexpr std::int64_t kKeep5m = 1209600;      // 14 days
constexpr std::int64_t kKeepLong = 34560000;   // 400 days
constexpr std::int64_t kDeleteBudget = 20000;
constexpr std::int64_t kFreePageThreshold = 511;
constexpr int kVacuumPages = 512;

// Merges new figures into a bucket that already exists. Counts and sums add up, so a source row
// must never be rolled up twice. SQLite's two-argument min and max return null if either side is
// null, so each coalesce fills in the other side: null and 40 give 40, and only two nulls stay
// null.
const char* const kCombine =
    " ON CONFLICT (server, t) DO UPDATE SET "
    "ping_n = ping_n + excluded.ping_n, ping_sum = ping_sum + excluded.ping_sum, "
    "ping_min = min(coalesce(ping_min, excluded.ping_min), coalesce(excluded.ping_min, ping_min)), "
    "ping_max = max(coalesce(ping_max, excluded.ping_max), coalesce(excluded.ping_max, ping_max)), "
    "pl_n = pl_n + excluded.pl_n, pl_sum = pl_sum + excluded.pl_sum, "
    "pl_max = max(coalesce(pl_max, excluded.pl_max), coalesce(excluded.pl_max, pl_max)), "
    "slots = max(coalesce(slots, excluded.slots), coalesce(excluded.slots, slots))";

struct RollUpSpec {
  const char* source;
  std::int64_t step;
  std::int64_t span;
  std::string statement;
};

// Pings of 40, null and 60 give ping_n 2, ping_sum 100 and pl_n 3. The hourly statement sums those
// counts, because its source rows are already totals.
const RollUpSpec& spec(RollUp which) {
  static const RollUpSpec five{
      "samples", 300, 3600,
      std::string("INSERT INTO buckets_5m (server, t, ping_n, ping_sum, ping_min, ping_max, "
                  "pl_n, pl_sum, pl_max, slots) "
                  "SELECT server, (t / 300) * 300 AS bucket, count(ping), coalesce(sum(ping), 0), "
                  "min(ping), max(ping), count(*), sum(players), max(players), max(slots) "
                  "FROM samples WHERE server = ?1 AND t >= ?2 AND t < ?3 GROUP BY bucket") +
          kCombine};
  static const RollUpSpec hourly{
      "buckets_5m", 3600, 86400,
      std::string("INSERT INTO buckets_1h (server, t, ping_n, ping_sum, ping_min, ping_max, "
                  "pl_n, pl_sum, pl_max, slots) "
                  "SELECT server, (t / 3600) * 3600 AS bucket, sum(ping_n), sum(ping_sum), "
                  "min(ping_min), max(ping_max), sum(pl_n), sum(pl_sum), max(pl_max), max(slots) "
                  "FROM buckets_5m WHERE server = ?1 AND t >= ?2 AND t < ?3 GROUP BY bucket") +
          kCombine};
  return which == RollUp::FiveMinutes ? five : hourly;
}

// Deletes up to the budget of expired rows of one table, oldest first per server.
Result<std::int64_t> expire(sqlite::Database& db, const std::vector<std::int64_t>& servers,
                            const char* table, std::int64_t cutoff) {
  const std::string select = fmt::format(
      "SELECT t FROM {} WHERE server = ?1 AND t < ?2 ORDER BY t LIMIT 1 OFFSET ?3", table);
  const std::string remove = fmt::format("DELETE FROM {} WHERE server = ?1 AND t < ?2", table);
  std::int64_t count = 0;
  for (std::int64_t id : servers) {
    if (count >= kDeleteBudget) break;
    const std::int64_t remaining = kDeleteBudget - count;
    auto sel = db.cached(select);
    if (!sel) return sel.error();
    (*sel)->bind(1, id).bind(2, cutoff).bind(3, remaining);
    auto row = (*sel)->step();
    if (!row) return row.error();
    // The select skips as many expired rows as the budget still allows and returns the time of the
    // next one; the delete then stops just before it. With 25000 expired rows and 20000 left, that
    // is row 20001. No row means the rest fits the budget, so the cutoff itself is the bound.
    const std::int64_t bound = *row ? (*sel)->int64(0) : cutoff;
    (*sel)->reset();
    auto del = db.cached(remove);
    if (!del) return del.error();
    (*del)->bind(1, id).bind(2, bound);
    auto n = (*del)->run();
    if (!n) return n.error();
    count += *n;
  }
  return count;
}

}  // namespace

Result<std::pair<std::int64_t, std::uint64_t>> roll_up(sqlite::Database& db,
                                                       const std::vector<std::int64_t>& servers,
                                                       RollUp which, std::int64_t from,
                                                       std::int64_t to) {
  using Out = std::pair<std::int64_t, std::uint64_t>;
  if (from >= to) return Out{from, 0};
  const RollUpSpec& s = spec(which);
  const std::string first_sql =
      fmt::format("SELECT min(t) FROM {} WHERE server = ?1 AND t >= ?2", s.source);
  std::optional<std::int64_t> first;
  for (std::int64_t id : servers) {
    auto stmt = db.cached(first_sql);
    if (!stmt) return stmt.error();
    (*stmt)->bind(1, id).bind(2, from);
    auto row = (*stmt)->step();
    if (!row) return row.error();
    // min() over no rows still returns one row, holding null.
    if (*row && !(*stmt)->is_null(0)) {
      std::int64_t t = (*stmt)->int64(0);
      if (!first || t < *first) first = t;
    }
    (*stmt)->reset();
  }
  // Nothing to roll up before the target, so the mark jumps over the gap in one go.
  if (!first || *first >= to) return Out{to, 0};
  // With from 0, a first sample at 7450 and a 5-minute step, the chunk runs from 7200 to 10800.
  // Rounding down must not reach below from, since rows before it are already in the buckets.
  const std::int64_t chunk_start = std::max(from, floor_to(*first, s.step));
  const std::int64_t chunk_end = std::min(chunk_start + s.span, to);
  std::uint64_t rows = 0;
  for (std::int64_t id : servers) {
    auto stmt = db.cached(s.statement);
    if (!stmt) return stmt.error();
    (*stmt)->bind(1, id).bind(2, chunk_start).bind(3, chunk_end);
    auto n = (*stmt)->run();
    if (!n) return n.error();
    rows += static_cast<std::uint64_t>(*n);
  }
  return Out{chunk_end, rows};
}

Result<Maintenance> History::maintain(std::int64_t now) {
  auto guard = lock();
  auto result = maintain_locked(now);
  return result;
}

Result<Maintenance> History::maintain_locked(std::int64_t now) {
  Maintenance m;
  {
    auto tx = sqlite::Transaction::begin(db_);
    if (!tx) return tx.error();
    std::vector<std::int64_t> servers;
    {
      auto stmt = db_.cached("SELECT id FROM servers");
      if (!stmt) return stmt.error();
      for (;;) {
        auto row = (*stmt)->step();
        if (!row) return row.error();
        if (!*row) break;
        servers.push_back((*stmt)->int64(0));
      }
    }
    auto r5 = read_meta(db_, "rolled_5m");
    if (!r5) return r5.error();
    auto r1 = read_meta(db_, "rolled_1h");
    if (!r1) return r1.error();
    // The max keeps the mark from moving back when the clock does.
    const std::int64_t mark5 = std::max(*r5, floor_to(now - kMarkLag, 300));
    auto five = roll_up(db_, servers, RollUp::FiveMinutes, *r5, mark5);
    if (!five) return five.error();
    const auto [new5, rows5] = *five;
    // Bounded by what the 5-minute pass reached, not by its target, so an hour is rolled up only
    // once its 5-minute buckets are done: at 9900 the hourly target is 7200.
    const std::int64_t mark1 = std::max(*r1, floor_to(new5, 3600));
    auto hourly = roll_up(db_, servers, RollUp::Hourly, *r1, mark1);
    if (!hourly) return hourly.error();
    const auto [new1, rows1] = *hourly;
    m.rows_5m = rows5;
    m.rows_1h = rows1;
    // Must be committed together with the buckets: if the marks stayed behind, the next round
    // would add the same rows again.
    if (auto w = write_meta(db_, new5, new1); !w) return w.error();

    bool budget_spent = false;
    // Samples and 5-minute buckets go only once they are both old enough and rolled up, so a
    // backlog delays deletion instead of losing data.
    const std::pair<const char*, std::int64_t> retention[] = {
        {"samples", std::min(new5, now - kKeepSamples)},
        {"buckets_5m", std::min(new1, now - kKeep5m)},
        {"buckets_1h", now - kKeepLong},
        {"maps", now - kKeepLong},
    };
    for (const auto& [table, cutoff] : retention) {
      auto n = expire(db_, servers, table, cutoff);
      if (!n) return n.error();
      if (*n >= kDeleteBudget) budget_spent = true;
      m.deleted += static_cast<std::uint64_t>(*n);
    }
    if (auto c = tx->commit(); !c) return c.error();
    m.caught_up = !budget_spent && new5 == mark5 && new1 == mark1;
  }
  // Runs after the commit, and only when at least 512 pages are free, enough for one full vacuum
  // step.
  auto free_pages = db_.prepare("PRAGMA freelist_count");
  if (!free_pages) return free_pages.error();
  auto row = free_pages->step();
  if (!row) return row.error();
  if (*row && free_pages->int64(0) > kFreePageThreshold) {
    auto vacuum = db_.prepare(fmt::format("PRAGMA incremental_vacuum({})", kVacuumPages));
    if (!vacuum) return vacuum.error();
    if (auto r = vacuum->run(); !r) return r.error();
  }
  return m;
}

}  // namespace qlm_core::history
