/*
 * Copies latency, player and map history from another SQLite file into the history store.
 * open_source opens the file read-only and checks its layout, scan sums it up without writing, and
 * import runs the store's maintenance and then an Importer over each kind of table found. The
 * Importer reads pages in id order and writes each one in a single transaction, together with the
 * marks that a later run compares against. Latency and player rows go into the buckets, not the
 * raw samples table; map rows go through set_map.
 */
#include "core/history/qt.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "core/history/history.h"
#include "core/history/schema.h"
#include "core/text/utf8.h"

namespace qlm_core::history::qt {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kFiveMinuteAge = 1209600;  // 14 days
// A latency of this many milliseconds or more is counted as a timeout and not stored as a ping.
constexpr std::int64_t kTimeout = 2000;
constexpr std::int64_t kMaxCount = 1000;
constexpr int kMaintenanceRounds = 10000;
// Bookkeeping rows of qt_imported under server ids no server row can have: the last source
// id stored per kind, and which file that id belongs to.
constexpr std::int64_t kResumeRow = -1;
constexpr std::int64_t kFileRow = -2;

constexpr Kind kKinds[] = {Kind::Latency, Kind::Players, Kind::Maps};

// All three queries give five columns, filled with NULL where a table has fewer, so run_kind can
// read them in one loop. Paging asks for ids above the last one seen, which needs no row offset.
const char* page_sql(Kind kind) {
  switch (kind) {
    case Kind::Latency:
      return "SELECT id, server_key, timestamp, ping_ms, NULL FROM latency_samples WHERE id > ?1 "
             "ORDER BY id LIMIT ?2";
    case Kind::Players:
      return "SELECT id, server_key, timestamp, player_count, max_players FROM player_counts "
             "WHERE id > ?1 ORDER BY id LIMIT ?2";
    default:
      return "SELECT id, server_key, timestamp, map_name, NULL FROM map_changes WHERE id > ?1 "
             "ORDER BY id LIMIT ?2";
  }
}

// A watermark only rises, whereas kSetMark overwrites: the fingerprint or last id of another file
// may be lower than the stored one.
constexpr const char* kUpsertWatermark =
    "INSERT INTO qt_imported (server, kind, max_t) VALUES (?1, ?2, ?3)\n"
    "                 ON CONFLICT (server, kind) DO UPDATE SET max_t = max(max_t, excluded.max_t)";
constexpr const char* kSetMark =
    "INSERT OR REPLACE INTO qt_imported (server, kind, max_t) VALUES (?1, ?2, ?3)";
constexpr const char* kReadMark = "SELECT max_t FROM qt_imported WHERE server = ?1 AND kind = ?2";

// Integers as they are; reals below 10^15 in magnitude rounded half away from zero.
std::optional<std::int64_t> number(const sqlite::Statement& s, int column) {
  if (s.is_integer(column)) return s.int64(column);
  if (s.is_real(column)) {
    const double v = s.real(column);
    // The checks keep NaN out and the cast within int64; 12.5 becomes 13 and -12.5 becomes -13.
    if (std::isfinite(v) && std::fabs(v) < 1e15) return static_cast<std::int64_t>(std::round(v));
  }
  return std::nullopt;
}

std::optional<std::string> text(const sqlite::Statement& s, int column, std::size_t max) {
  if (!s.is_text(column)) return std::nullopt;
  std::string t = s.text(column);
  if (t.size() > max || !qlm_core::text::valid_utf8(t)) return std::nullopt;
  return t;
}

// A source row, with nullopt for each value that could not be used; handle decides what that
// means. first is the ping for Latency and the player count for Players, second is max_players,
// and map is set for Maps only.
struct Row {
  std::int64_t id = 0;
  std::optional<std::string> key;
  std::optional<std::int64_t> t;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> second;
  std::optional<std::string> map;
};

bool is_regular_file(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Builds an SQLite URI. Other bytes are percent-encoded, since a raw '?' or '#' would end the
// path: "my file.db" becomes "file:my%20file.db?mode=ro", and "C:\h.db" becomes
// "file:/C:/h.db?mode=ro".
std::string uri_of(const std::string& path) {
  std::string uri = "file:";
  if (path.size() > 1 && path[1] == ':') uri += '/';
  for (unsigned char c : path) {
    if (c == '\\') c = '/';
    if (std::isalnum(c) && c < 0x80)
      uri += static_cast<char>(c);
    else if (c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/')
      uri += static_cast<char>(c);
    else
      uri += fmt::format("%{:02X}", c);
  }
  return uri + "?mode=ro";
}

bool valid_map(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  while (!name.empty()) {
    auto c = qlm_core::text::pop_char(name);
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
  }
  return true;
}

// Adds one row to a bucket held in memory. For Latency a is the ping and b is ignored; otherwise a
// is the player count and b the slots. An empty minimum or maximum takes the first value as it is.
void add(rollup::Agg& agg, Kind kind, std::int64_t a, std::int64_t b) {
  auto lower = [](std::optional<std::int64_t>& v, std::int64_t x) { v = v ? std::min(*v, x) : x; };
  auto upper = [](std::optional<std::int64_t>& v, std::int64_t x) { v = v ? std::max(*v, x) : x; };
  if (kind == Kind::Latency) {
    agg.ping_n += 1;
    agg.ping_sum += a;
    lower(agg.ping_min, a);
    upper(agg.ping_max, a);
  } else {
    agg.pl_n += 1;
    agg.pl_sum += a;
    upper(agg.pl_max, a);
    upper(agg.slots, b);
  }
}

// Which file a kind's rows come from: its first row by id, hashed (FNV-1a).
Result<std::int64_t> fingerprint(sqlite::Database& db, Kind kind) {
  auto stmt = db.prepare(fmt::format(
      "SELECT id, CAST(timestamp AS TEXT), CAST(server_key AS TEXT) FROM {} ORDER BY id LIMIT 1",
      table_of(kind)));
  if (!stmt) return storage_error(stmt.error());
  auto row = stmt->step();
  if (!row) return storage_error(row.error());
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // The extra 0xFF, a byte UTF-8 text never contains, marks where each field ends, so "12" then
    // "3" is hashed as different input from "1" then "23".
    h = (h ^ 0xFF) * 1099511628211ull;
  };
  mix(table_of(kind));
  if (*row) {
    mix(std::to_string(stmt->int64(0)));
    mix(stmt->text(1));
    mix(stmt->text(2));
  }
  // Dropping the top bit keeps the value non-negative as an int64. An empty table is hashed by its
  // name alone.
  return static_cast<std::int64_t>(h & 0x7FFFFFFFFFFFFFFFull);
}

// Lives for one import call, so its caches and totals span the pages and kinds of that run, while
// file_ and resume_ are set anew by run_kind for each kind.
class Importer {
 public:
  Importer(History& store, std::int64_t now)
      : store_(store), now_(now), window_(accepted_times(now)) {}

  // Reads a page without the store's lock, then lets write_page take it, so other users of the
  // store can get in between pages. Pages already written stay when a later one fails.
  Result<void> run_kind(Source& source, Kind kind, std::uint64_t total,
                        const std::shared_ptr<std::atomic<bool>>& cancel,
                        const std::function<void(const ImportProgress&)>& progress, bool& stopped) {
    auto print = fingerprint(source.db, kind);
    if (!print) return print.error();
    file_ = *print;
    if (auto r = read_resume(kind); !r) return r.error();
    // Starts from the beginning even when resuming: rows already in are read again, and handle
    // counts them as already.
    std::int64_t last = kMin;
    auto page_stmt = source.db.cached(page_sql(kind));
    if (!page_stmt) return storage_error(page_stmt.error());
    for (;;) {
      std::vector<Row> page;
      sqlite::Statement* s = *page_stmt;
      s->reset();
      s->bind(1, last).bind(2, kPageRows);
      for (;;) {
        auto more = s->step();
        if (!more) return storage_error(more.error());
        if (!*more) break;
        // Paging and the resume mark both compare ids as integers, so an id of another type ends
        // the import.
        if (!s->is_integer(0))
          return Error::storage(fmt::format("{}: id is not an integer", table_of(kind)));
        Row r;
        r.id = s->int64(0);
        r.key = text(*s, 1, 300);
        r.t = number(*s, 2);
        if (kind == Kind::Maps) {
          r.map = text(*s, 3, 256);
        } else {
          r.first = number(*s, 3);
          r.second = number(*s, 4);
        }
        page.push_back(std::move(r));
      }
      s->reset();
      if (page.empty()) return Ok{};
      last = page.back().id;
      if (auto w = write_page(kind, page); !w) return w.error();
      stats.read += page.size();
      // The source may have grown since the scan, so the total passed on is never below the rows
      // read.
      if (progress) progress({stats.read, std::max(stats.read, total), kind});
      // A short page is the last one. Returning before the cancel test leaves stopped false for a
      // table that was read to its end.
      if (static_cast<std::int64_t>(page.size()) < kPageRows) return Ok{};
      if (cancel && cancel->load()) {
        stopped = true;
        return Ok{};
      }
    }
  }

  ImportStats stats;

 private:
  using Key = std::pair<std::int64_t, std::int64_t>;  // server id, bucket start

  // A run over the same file as the last one goes on after the last row that run stored;
  // the ids say exactly what is in, even for rows of one second split over two pages.
  Result<void> read_resume(Kind kind) {
    auto guard = store_.lock();
    auto& db = store_.database();
    // Cleared first, or the previous kind's id would be applied to this kind's table.
    resume_.reset();
    auto same_file = mark(db, kFileRow, kind);
    if (!same_file) return same_file.error();
    if (*same_file && **same_file == file_) {
      auto id = mark(db, kResumeRow, kind);
      if (!id) return id.error();
      resume_ = *id;
    }
    return Ok{};
  }

  // Reads one stored time, id or fingerprint, depending on whether a real server id or a
  // bookkeeping row is asked for; nullopt when there is none.
  Result<std::optional<std::int64_t>> mark(sqlite::Database& db, std::int64_t server, Kind kind) {
    auto stmt = db.cached(kReadMark);
    if (!stmt) return storage_error(stmt.error());
    sqlite::RewindGuard rewind{db};
    (*stmt)->bind(1, server).bind(2, static_cast<std::int64_t>(kind));
    auto row = (*stmt)->step();
    if (!row) return storage_error(row.error());
    if (!*row) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>((*stmt)->int64(0));
  }

  Result<void> write_page(Kind kind, const std::vector<Row>& page) {
    auto guard = store_.lock();
    auto r = write_locked(kind, page);
    // server_id may have cached ids of server rows that a failed page did not commit.
    if (!r) store_.ids().clear();
    return r;
  }

  // Buckets, map changes, watermarks and resume marks share one transaction, so the marks cannot
  // be committed without the rows of their page. page must not be empty, because its last id
  // becomes the resume mark.
  Result<void> write_locked(Kind kind, const std::vector<Row>& page) {
    auto& db = store_.database();
    sqlite::RewindGuard rewind{db};
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return storage_error(tx.error());
    auto r5 = read_meta(db, "rolled_5m");
    if (!r5) return r5.error();
    auto r1 = read_meta(db, "rolled_1h");
    if (!r1) return r1.error();
    // Rows are summed per bucket in memory first, so a bucket costs one upsert per page and not
    // one per row.
    std::map<Key, rollup::Agg> five;
    std::map<Key, rollup::Agg> hour;
    std::set<std::int64_t> touched;
    PageCounts counts;
    for (const Row& row : page) {
      auto outcome = handle(db, kind, row, *r1, five, hour, touched, counts);
      if (!outcome) return outcome.error();
    }
    for (const auto& [key, agg] : five) {
      if (auto m = merge_bucket(db, 0, key.first, key.second, agg); !m) return m.error();
    }
    for (const auto& [key, agg] : hour) {
      if (auto m = merge_bucket(db, 1, key.first, key.second, agg); !m) return m.error();
    }
    auto upsert = db.cached(kUpsertWatermark);
    if (!upsert) return storage_error(upsert.error());
    for (std::int64_t server : touched) {
      (*upsert)->reset();
      (*upsert)
          ->bind(1, server)
          .bind(2, static_cast<std::int64_t>(kind))
          .bind(3, run_max_[{server, static_cast<std::int64_t>(kind)}]);
      if (auto done = (*upsert)->run(); !done) return storage_error(done.error());
    }
    auto set_mark = db.cached(kSetMark);
    if (!set_mark) return storage_error(set_mark.error());
    for (auto [server, value] :
         {std::pair{kFileRow, file_}, std::pair{kResumeRow, page.back().id}}) {
      (*set_mark)->reset();
      (*set_mark)->bind(1, server).bind(2, static_cast<std::int64_t>(kind)).bind(3, value);
      if (auto done = (*set_mark)->run(); !done) return storage_error(done.error());
    }
    if (auto c = tx->commit(); !c) return storage_error(c.error());
    // Counted only once the page is in: a failed page leaves the counters as they were.
    counts.apply(stats);
    for (auto id : counts.servers) servers_.insert(id);
    stats.servers = servers_.size();
    return Ok{};
  }

  struct PageCounts {
    std::uint64_t samples = 0, map_changes = 0, timeouts = 0, repeated = 0, skipped = 0,
                  already = 0;
    std::vector<std::int64_t> servers;
    void apply(ImportStats& s) const {
      s.samples += samples;
      s.map_changes += map_changes;
      s.timeouts += timeouts;
      s.repeated_maps += repeated;
      s.skipped += skipped;
      s.already += already;
    }
  };

  // Sorts one row into a counter and, when it is taken, into a bucket or the maps table. The comma
  // returns count the row and report success; only a database error stops the page.
  Result<void> handle(sqlite::Database& db, Kind kind, const Row& row, std::int64_t rolled_1h,
                      std::map<Key, rollup::Agg>& five, std::map<Key, rollup::Agg>& hour,
                      std::set<std::int64_t>& touched, PageCounts& counts) {
    if (!row.key) return ++counts.skipped, Ok{};
    // Bad keys are cached too, as nullopt, so each distinct key is normalised once per import.
    auto cached = addresses_.find(*row.key);
    if (cached == addresses_.end()) {
      cached = addresses_.emplace(*row.key, normalize_address(*row.key)).first;
    }
    const auto& address = cached->second;
    if (!address) return ++counts.skipped, Ok{};
    if (!row.t || !window_.contains(*row.t)) return ++counts.skipped, Ok{};
    const std::int64_t t = *row.t;
    std::string map;
    if (kind == Kind::Latency) {
      if (!row.first || *row.first < 0) return ++counts.skipped, Ok{};
      if (*row.first >= kTimeout) return ++counts.timeouts, Ok{};
    } else if (kind == Kind::Players) {
      if (!row.first || !row.second || *row.first < 0 || *row.second < 0 ||
          *row.first > kMaxCount || *row.second > kMaxCount) {
        return ++counts.skipped, Ok{};
      }
    } else {
      if (!row.map) return ++counts.skipped, Ok{};
      map = std::string(trim_unicode(*row.map));
      if (!valid_map(map)) return ++counts.skipped, Ok{};
    }
    // Rows a run over this same file already went past are in: the ids say so exactly, even
    // for rows of one second split over two pages. Skipped rows and timeouts count again.
    if (resume_ && row.id <= *resume_) return ++counts.already, Ok{};
    auto id = server_id(db, store_.ids(), *address);
    if (!id) return id.error();
    // Here the second half of the pair is the kind, not a bucket start.
    const Key pair{*id, static_cast<std::int64_t>(kind)};
    // Another file (or none) went before: only the per-server times tell what is in.
    if (!resume_) {
      // The watermark is looked up once and kept as it was before this run. write_locked raises
      // the stored one with each page, so reading it again would drop this run's own later rows:
      // with 5000 stored at the start, rows at 6000 on two different pages must both pass.
      auto mark_it = watermarks_.find(pair);
      if (mark_it == watermarks_.end()) {
        auto w = mark(db, *id, kind);
        if (!w) return w.error();
        mark_it = watermarks_.emplace(pair, w->value_or(kMin)).first;
      }
      if (t <= mark_it->second) return ++counts.already, Ok{};
    }
    if (kind == Kind::Maps) {
      auto stored = set_map(db, *id, t, map);
      if (!stored) return stored.error();
      ++(*stored ? counts.map_changes : counts.repeated);
    }
    counts.servers.push_back(*id);
    auto& run_max = run_max_.try_emplace(pair, kMin).first->second;
    run_max = std::max(run_max, t);
    touched.insert(*id);
    if (kind == Kind::Maps) return Ok{};
    const std::int64_t t5 = floor_to(t, 300);
    const std::int64_t t1 = floor_to(t, 3600);
    // A time of 8000 gives t5 = 7800 and t1 = 7200. A recent row goes into the five-minute bucket
    // and, if rolled_1h has passed t1 (10800, say), into the hour as well, because that hour was
    // already rolled up. An older row goes into the hour alone.
    if (t5 >= now_ - kFiveMinuteAge) {
      add(five[{*id, t5}], kind, *row.first, row.second.value_or(0));
      if (t1 < rolled_1h) add(hour[{*id, t1}], kind, *row.first, row.second.value_or(0));
    } else {
      add(hour[{*id, t1}], kind, *row.first, row.second.value_or(0));
    }
    ++counts.samples;
    return Ok{};
  }

  History& store_;
  std::int64_t now_;
  TimeWindow window_;
  std::int64_t file_ = 0;
  std::optional<std::int64_t> resume_;
  std::unordered_map<std::string, std::optional<std::string>> addresses_;
  std::map<Key, std::int64_t> watermarks_;
  std::map<Key, std::int64_t> run_max_;
  std::set<std::int64_t> servers_;
};

}  // namespace

// Gives scan and import the same bounds. With now at 1700000000 the window runs from 1665440000 to
// 1700086400.
TimeWindow accepted_times(std::int64_t now) {
  constexpr std::int64_t kBack = 34560000;  // 400 days
  constexpr std::int64_t kAhead = 86400;    // one day
  return {now - kBack, now + kAhead};
}

// The fixed names go straight into SQL text, as a table name cannot be bound as a parameter.
const char* table_of(Kind kind) {
  switch (kind) {
    case Kind::Latency:
      return "latency_samples";
    case Kind::Players:
      return "player_counts";
    default:
      return "map_changes";
  }
}

// Lists which of the known tables the file has. One is enough, but each one present must fit its
// page_sql query.
Result<Source> open_source(const std::string& path) {
  if (!is_regular_file(path)) return Error::invalid_input(fmt::format("{}: file not found", path));
  if (!qlm_core::text::valid_utf8(path)) return Error::invalid_input("path is not valid UTF-8");
  auto db = sqlite::Database::open(uri_of(path), {.create = false, .read_only = true});
  if (!db) return Error::storage(fmt::format("{}: {}", path, db.error().detail()));
  if (auto r = db->exec("PRAGMA query_only=1"); !r) return storage_error(r.error());
  db->set_busy_timeout_ms(3000);
  Source source{std::move(*db), {}};
  auto probe = source.db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!probe) return storage_error(probe.error());
  for (Kind kind : kKinds) {
    probe->reset();
    probe->bind(1, std::string_view(table_of(kind)));
    auto row = probe->step();
    if (!row) return storage_error(row.error());
    if (*row) source.kinds.push_back(kind);
  }
  probe->reset();
  if (source.kinds.empty()) {
    return Error::invalid_input("not a Qelmar history database (no known tables)");
  }
  // Preparing a query fails on a missing column, so a wrong layout is reported before the import
  // writes anything.
  for (Kind kind : source.kinds) {
    auto page = source.db.prepare(page_sql(kind));
    if (!page) {
      return Error::invalid_input(
          fmt::format("{} has an unexpected layout: {}", table_of(kind), page.error().detail()));
    }
  }
  return source;
}

Result<Scan> scan(const std::string& path, std::int64_t now) {
  auto source = open_source(path);
  if (!source) return source.error();
  Scan out;
  is_regular_file(path, &out.bytes);
  auto& db = source->db;
  const TimeWindow window = accepted_times(now);
  for (Kind kind : source->kinds) {
    const char* table = table_of(kind);
    // Every row the table holds, whatever order their ids are in and however many ids were
    // left unused; the times only of the rows the import would take.
    auto range = db.prepare(fmt::format(
        "SELECT count(*), min(CASE WHEN typeof(timestamp) = 'integer' AND timestamp BETWEEN ?1 "
        "AND ?2 THEN timestamp END), max(CASE WHEN typeof(timestamp) = 'integer' AND timestamp "
        "BETWEEN ?1 AND ?2 THEN timestamp END) FROM {}",
        table));
    if (!range) return storage_error(range.error());
    range->bind(1, window.from).bind(2, window.to);
    auto row = range->step();
    if (!row) return storage_error(row.error());
    std::uint64_t rows = 0;
    if (*row) {
      if (range->int64(0) > 0) rows = static_cast<std::uint64_t>(range->int64(0));
      // min and max give NULL when no timestamp falls inside the window; first and last then stay
      // as they are.
      if (range->is_integer(1)) {
        const std::int64_t t = range->int64(1);
        out.first = out.first ? std::min(*out.first, t) : t;
      }
      if (range->is_integer(2)) {
        const std::int64_t t = range->int64(2);
        out.last = out.last ? std::max(*out.last, t) : t;
      }
    }
    (kind == Kind::Latency   ? out.latency_rows
     : kind == Kind::Players ? out.player_rows
                             : out.map_rows) = rows;
    if (kind == Kind::Maps) {
      // Counts raw key text, so two spellings of one address count twice; without a map_changes
      // table servers keeps its default.
      auto count = db.prepare("SELECT count(DISTINCT server_key) FROM map_changes");
      if (!count) return storage_error(count.error());
      auto has = count->step();
      if (!has) return storage_error(has.error());
      if (*has && count->int64(0) > 0) out.servers = static_cast<std::uint64_t>(count->int64(0));
    }
  }
  return out;
}

Result<ImportStats> import(History& store, const std::string& path, std::int64_t now,
                           const std::shared_ptr<std::atomic<bool>>& cancel,
                           const std::function<void(const ImportProgress&)>& progress) {
  const auto started = std::chrono::steady_clock::now();
  auto summary = scan(path, now);
  if (!summary) return summary.error();
  // Includes rows that will be skipped, to match stats.read in the progress.
  const std::uint64_t total = summary->latency_rows + summary->player_rows + summary->map_rows;
  auto source = open_source(path);
  if (!source) return source.error();
  // Maintenance runs first, so that rolled_1h is up to date before handle compares hours with it.
  // The cap ends the loop if caught_up never comes, and the import then goes on.
  for (int round = 0; round < kMaintenanceRounds; ++round) {
    auto m = store.maintain(now);
    if (!m) return m.error();
    if (m->caught_up) break;
  }
  Importer importer(store, now);
  bool stopped = false;
  for (Kind kind : source->kinds) {
    // Tested here as well because run_kind checks only after a full page.
    if (cancel && cancel->load()) {
      stopped = true;
      break;
    }
    if (auto r = importer.run_kind(*source, kind, total, cancel, progress, stopped); !r) {
      return r.error();
    }
    if (stopped) break;
  }
  ImportStats stats = importer.stats;
  stats.stopped = stopped;
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return stats;
}

}  // namespace qlm_core::history::qt
