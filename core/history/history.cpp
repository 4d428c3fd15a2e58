/*
 * Stores server samples and map changes in SQLite. record and record_map take the store's lock and
 * write in one transaction through their _locked halves. A sample goes into the raw table or, when
 * its time lies before the rolled_5m mark, straight into the buckets through merge_bucket.
 * server_id, merge_bucket and set_map work on a connection and transaction that the caller
 * provides, so the importer can use them too.
 */
#include "core/history/history.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "core/history/schema.h"
#include "core/text/utf8.h"

namespace qlm_core::history {

namespace {

constexpr std::int64_t kSampleWindowBack = 172800;  // 48 hours
constexpr std::int64_t kFutureSlack = 300;
constexpr std::int64_t kMapWindowBack = 34560000;  // 400 days
constexpr std::uint32_t kMaxCount = 1000;
constexpr double kMaxPing = 10000.0;

// Accepts 1 to 64 bytes, not characters, of UTF-8 without control characters. Validity is tested
// first because the loop steps by the decoded length.
bool valid_map_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || !text::valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto d = qlm_core::text::decode(name, i);
    if (d.value < 0x20 || (d.value >= 0x7F && d.value <= 0x9F)) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  return qlm_core::text::trim(text);
}

// The port is read as a number and written back, so "Example.COM:07015" gives "example.com:7015";
// "example.com" alone gives "example.com:27015".
std::optional<std::string> normalize_address(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty() || text.size() > 260) return std::nullopt;
  std::string_view host = text;
  std::uint32_t port = 27015;
  // The last colon splits off the port, so an IPv6 literal such as "::1" leaves a colon in the
  // host and fails the character check below.
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    auto digits = text.substr(colon + 1);
    // At most five digits means at most 99999, so the sum cannot overflow; zero and values above
    // 65535 are turned down after the host check.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.') {
    return std::nullopt;
  }
  std::string out;
  out.reserve(host.size() + 6);
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return std::nullopt;
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (port < 1 || port > 65535) return std::nullopt;
  out += ':';
  out += std::to_string(port);
  return out;
}

// Finds or creates the server's row and remembers its id. Call it inside a transaction with the
// lock held, and clear ids if that transaction does not commit.
Result<std::int64_t> server_id(sqlite::Database& db, IdMap& ids, const std::string& address) {
  if (auto it = ids.find(address); it != ids.end()) return it->second;
  auto insert = db.cached("INSERT OR IGNORE INTO servers (address) VALUES (?1)");
  if (!insert) return insert.error();
  (*insert)->bind(1, std::string_view(address));
  if (auto r = (*insert)->run(); !r) return r.error();
  auto select = db.cached("SELECT id FROM servers WHERE address = ?1");
  if (!select) return select.error();
  (*select)->bind(1, std::string_view(address));
  auto row = (*select)->step();
  if (!row) return row.error();
  if (!*row) return Error::storage("server row vanished");
  std::int64_t id = (*select)->int64(0);
  (*select)->reset();
  ids.emplace(address, id);
  return id;
}

// Adds agg to the bucket at (server, start), creating it when missing. A bucket with ping_n 2,
// ping_sum 100, ping_min 40 and ping_max 60 merged with a single ping of 30 becomes 3, 130, 30 and
// 60. Each call adds, so a sample must be passed only once.
Result<void> merge_bucket(sqlite::Database& db, int table, std::int64_t server, std::int64_t start,
                          const rollup::Agg& agg) {
  // SQLite's two-argument min and max give NULL when either side is NULL. The coalesce on each
  // side puts the other value in its place, so the result is NULL only when neither side has one.
  static const std::string kTail =
      " (server, t, ping_n, ping_sum, ping_min, ping_max, pl_n, pl_sum, pl_max, slots) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (server, t) DO UPDATE SET "
      "ping_n = ping_n + excluded.ping_n, ping_sum = ping_sum + excluded.ping_sum, "
      "ping_min = min(coalesce(ping_min, excluded.ping_min), coalesce(excluded.ping_min, "
      "ping_min)), "
      "ping_max = max(coalesce(ping_max, excluded.ping_max), coalesce(excluded.ping_max, "
      "ping_max)), "
      "pl_n = pl_n + excluded.pl_n, pl_sum = pl_sum + excluded.pl_sum, "
      "pl_max = max(coalesce(pl_max, excluded.pl_max), coalesce(excluded.pl_max, pl_max)), "
      "slots = max(coalesce(slots, excluded.slots), coalesce(excluded.slots, slots))";
  static const std::string k5m = "INSERT INTO buckets_5m" + kTail;
  static const std::string k1h = "INSERT INTO buckets_1h" + kTail;
  auto stmt = db.cached(table == 0 ? k5m : k1h);
  if (!stmt) return stmt.error();
  (*stmt)->bind(1, server).bind(2, start).bind(3, agg.ping_n).bind(4, agg.ping_sum);
  (*stmt)->bind(5, agg.ping_min).bind(6, agg.ping_max).bind(7, agg.pl_n).bind(8, agg.pl_sum);
  (*stmt)->bind(9, agg.pl_max).bind(10, agg.slots);
  if (auto r = (*stmt)->run(); !r) return r.error();
  return Ok{};
}

namespace {

Result<void> delete_map_row(sqlite::Database& db, std::int64_t server, std::int64_t t) {
  auto del = db.cached("DELETE FROM maps WHERE server = ?1 AND t = ?2");
  if (!del) return del.error();
  (*del)->bind(1, server).bind(2, t);
  if (auto r = (*del)->run(); !r) return r.error();
  return Ok{};
}

// Removes the first change after t when it names the same map: the change at t starts
// that map earlier.
Result<void> drop_next_if_same(sqlite::Database& db, std::int64_t server, std::int64_t t,
                               std::string_view map) {
  auto next = db.cached("SELECT t, map FROM maps WHERE server = ?1 AND t > ?2 ORDER BY t LIMIT 1");
  if (!next) return next.error();
  (*next)->bind(1, server).bind(2, t);
  auto row = (*next)->step();
  if (!row) return row.error();
  if (!*row || (*next)->text(1) != map) return Ok{};
  std::int64_t next_t = (*next)->int64(0);
  (*next)->reset();
  return delete_map_row(db, server, next_t);
}

}  // namespace

// Keeps the rule that neighbouring rows of a server name different maps. With A at 100 and B at
// 200, setting B at 150 removes the row at 200 and inserts one at 150; setting A at 150 writes
// nothing and returns false.
Result<bool> set_map(sqlite::Database& db, std::int64_t server, std::int64_t t,
                     std::string_view map) {
  // The two latest rows at or before t: the one in force and, when that one sits exactly
  // at t, the one before it.
  auto latest =
      db.cached("SELECT t, map FROM maps WHERE server = ?1 AND t <= ?2 ORDER BY t DESC LIMIT 2");
  if (!latest) return latest.error();
  (*latest)->bind(1, server).bind(2, t);
  auto row = (*latest)->step();
  if (!row) return row.error();
  if (*row) {
    const bool at_t = (*latest)->int64(0) == t;
    if ((*latest)->text(1) == map) return false;
    if (at_t) {
      auto prev = (*latest)->step();
      if (!prev) return prev.error();
      if (*prev && (*latest)->text(1) == map) {
        // Replacing the row at t would repeat its predecessor: drop it instead, so the
        // predecessor runs on, and merge a following row of the same name.
        (*latest)->reset();
        if (auto r = delete_map_row(db, server, t); !r) return r.error();
        if (auto r = drop_next_if_same(db, server, t, map); !r) return r.error();
        return true;
      }
    }
  }
  (*latest)->reset();
  // Looks strictly after t, so a row at t itself stays for the INSERT OR REPLACE to overwrite.
  if (auto r = drop_next_if_same(db, server, t, map); !r) return r.error();
  auto insert = db.cached("INSERT OR REPLACE INTO maps (server, t, map) VALUES (?1, ?2, ?3)");
  if (!insert) return insert.error();
  (*insert)->bind(1, server).bind(2, t).bind(3, map);
  if (auto r = (*insert)->run(); !r) return r.error();
  return true;
}

History::History(sqlite::Database db, std::string path)
    : db_(std::move(db)), path_(std::move(path)) {}

Result<History> History::open(const std::string& path, std::int64_t now) {
  std::error_code ec;
  auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) return Error::storage(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  auto db = sqlite::Database::open(path);
  if (!db) return db.error();
  if (auto r = schema::init(*db, now, true); !r) return r.error();
  return History(std::move(*db), path);
}

Result<RecordCounts> History::record(std::span<const Sample> samples, std::int64_t now) {
  if (samples.size() > kMaxBatch) {
    return Error::invalid_input(fmt::format("at most {} samples per batch", kMaxBatch));
  }
  auto guard = lock();
  auto r = record_locked(samples, now);
  // server_id caches ids as it creates rows. Rows of a failed batch are not committed, so a kept
  // id could point at no server.
  if (!r) ids_.clear();
  return r;
}

// One transaction covers the batch: a bad sample is only counted as skipped, while a database
// error returns before the commit.
Result<RecordCounts> History::record_locked(std::span<const Sample> samples, std::int64_t now) {
  auto tx = sqlite::Transaction::begin(db_);
  if (!tx) return tx.error();
  auto r5 = read_meta(db_, "rolled_5m");
  if (!r5) return r5.error();
  auto r1 = read_meta(db_, "rolled_1h");
  if (!r1) return r1.error();
  auto prepared = db_.cached(
      "INSERT OR IGNORE INTO samples (server, t, ping, players, bots, slots) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!prepared) return prepared.error();
  sqlite::Statement* insert = *prepared;
  RecordCounts counts;
  for (const Sample& s : samples) {
    // The map holds normalised addresses only, and normalising one gives it back: a hit
    // needs no normalising.
    std::optional<std::int64_t> known;
    if (auto it = ids_.find(s.address); it != ids_.end()) known = it->second;
    std::optional<std::string> address;
    if (!known) address = normalize_address(s.address);
    // These checks and the ping check come before server_id, so a rejected sample never creates a
    // server row.
    if ((!known && !address) || s.t < now - kSampleWindowBack || s.t > now + kFutureSlack ||
        s.players > kMaxCount || s.bots > kMaxCount || s.slots > kMaxCount) {
      ++counts.skipped;
      continue;
    }
    std::optional<std::int64_t> ping;
    // A sample without a ping is still stored for its player counts; a ping that is present but
    // not finite, negative or above kMaxPing drops the whole sample.
    if (s.ping) {
      if (!std::isfinite(*s.ping) || *s.ping < 0 || *s.ping > kMaxPing) {
        ++counts.skipped;
        continue;
      }
      ping = static_cast<std::int64_t>(std::round(*s.ping));
    }
    auto id = known ? Result<std::int64_t>(*known) : server_id(db_, ids_, *address);
    if (!id) return id.error();
    // Times from rolled_5m on go into the raw table. An earlier time is already rolled up, so its
    // sample is merged into the buckets instead.
    if (s.t >= *r5) {
      insert->reset();
      insert->bind(1, *id).bind(2, s.t).bind(3, ping);
      insert->bind(4, std::int64_t{s.players}).bind(5, std::int64_t{s.bots});
      insert->bind(6, std::int64_t{s.slots});
      auto changed = insert->run();
      if (!changed) return changed.error();
      // The insert changes no row when it conflicts with a stored one, so a repeat counts as
      // skipped.
      if (*changed > 0) {
        ++counts.stored;
      } else {
        ++counts.skipped;
      }
      continue;
    }
    // The single sample as a bucket of its own; without a ping, ping_n is 0 and the minimum and
    // maximum stay empty, so the merge leaves the stored ones alone.
    rollup::Agg agg;
    agg.ping_n = ping ? 1 : 0;
    agg.ping_sum = ping.value_or(0);
    agg.ping_min = ping;
    agg.ping_max = ping;
    agg.pl_n = 1;
    agg.pl_sum = s.players;
    agg.pl_max = s.players;
    agg.slots = s.slots;
    if (auto m = merge_bucket(db_, 0, *id, floor_to(s.t, 300), agg); !m) return m.error();
    const std::int64_t hour = floor_to(s.t, 3600);
    // A time of 8000 falls in the five-minute bucket 7800 and the hour 7200. With rolled_1h at
    // 10800 that hour is done and gets the sample too; with rolled_1h at 7200 only the five-minute
    // bucket is written.
    if (hour < *r1) {
      if (auto m = merge_bucket(db_, 1, *id, hour, agg); !m) return m.error();
    }
    ++counts.stored;
  }
  if (auto c = tx->commit(); !c) return c.error();
  return counts;
}

// A bad address or name is an error, but a time outside the window gives false, the same answer as
// a redundant change.
Result<bool> History::record_map(std::string_view address, std::string_view map, std::int64_t t,
                                 std::int64_t now) {
  auto normalized = normalize_address(address);
  if (!normalized) return Error::invalid_input(fmt::format("bad server address {}", address));
  auto name = trim_unicode(map);
  if (!valid_map_name(name)) return Error::invalid_input("bad map name");
  if (t < now - kMapWindowBack || t > now + kFutureSlack) return false;
  auto guard = lock();
  auto r = record_map_locked(*normalized, name, t);
  if (!r) ids_.clear();
  return r;
}

Result<bool> History::record_map_locked(const std::string& address, std::string_view map,
                                        std::int64_t t) {
  auto tx = sqlite::Transaction::begin(db_);
  if (!tx) return tx.error();
  auto id = server_id(db_, ids_, address);
  if (!id) return id.error();
  auto wrote = set_map(db_, *id, t, map);
  if (!wrote) return wrote.error();
  // Commits even when set_map found nothing to write, because server_id may have added the
  // server's row.
  if (auto c = tx->commit(); !c) return c.error();
  return *wrote;
}

Result<std::optional<std::int64_t>> History::lookup_server(const std::string& normalized) {
  auto guard = lock();
  return lookup_locked(normalized);
}

// Needs the lock held and an address in normalised form, as the map's keys are. An unknown server
// gives an empty optional, not an error, and unlike server_id this creates no row and adds nothing
// to ids_.
Result<std::optional<std::int64_t>> History::lookup_locked(const std::string& normalized) {
  if (auto it = ids_.find(normalized); it != ids_.end()) {
    return std::optional<std::int64_t>(it->second);
  }
  auto select = db_.cached("SELECT id FROM servers WHERE address = ?1");
  if (!select) return select.error();
  (*select)->bind(1, std::string_view(normalized));
  auto row = (*select)->step();
  if (!row) return row.error();
  std::optional<std::int64_t> id;
  if (*row) id = (*select)->int64(0);
  (*select)->reset();
  return id;
}

}  // namespace qlm_core::history
