#include "core/history/schema.h"

#include <fmt/format.h>

#include "core/history/types.h"

namespace qlm_core::history {

namespace {

constexpr const char* kBucketColumns =
    "(server INTEGER NOT NULL, t INTEGER NOT NULL, ping_n INTEGER NOT NULL, "
    "ping_sum INTEGER NOT NULL, ping_min INTEGER, ping_max INTEGER, pl_n INTEGER NOT NULL, "
    "pl_sum INTEGER NOT NULL, pl_max INTEGER, slots INTEGER, PRIMARY KEY (server, t)) "
    "WITHOUT ROWID";

std::string create_batch(std::int64_t rolled_5m, std::int64_t rolled_1h) {
  return fmt::format(
      "BEGIN;"
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
      "CREATE TABLE servers (id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);"
      "CREATE TABLE samples (server INTEGER NOT NULL, t INTEGER NOT NULL, ping INTEGER, "
      "players INTEGER NOT NULL, bots INTEGER NOT NULL, slots INTEGER NOT NULL, "
      "PRIMARY KEY (server, t)) WITHOUT ROWID;"
      "CREATE TABLE buckets_5m {0};"
      "CREATE TABLE buckets_1h {0};"
      "CREATE TABLE maps (server INTEGER NOT NULL, t INTEGER NOT NULL, map TEXT NOT NULL, "
      "PRIMARY KEY (server, t)) WITHOUT ROWID;"
      "CREATE TABLE qt_imported (server INTEGER NOT NULL, kind INTEGER NOT NULL, "
      "max_t INTEGER NOT NULL, PRIMARY KEY (server, kind)) WITHOUT ROWID;"
      "INSERT INTO meta (key, value) VALUES ('rolled_5m', {1}), ('rolled_1h', {2});"
      "PRAGMA user_version = {3};"
      "COMMIT;",
      kBucketColumns, rolled_5m, rolled_1h, kSchemaVersion);
}

}  // namespace

Error storage_error(const Error& library_error) {
  if (library_error.kind() == Error::Kind::Storage) return library_error;
  return Error::storage(library_error.text());
}

Result<std::int64_t> read_meta(sqlite::Database& db, const std::string& key) {
  auto stmt = db.cached("SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return stmt.error();
  (*stmt)->bind(1, std::string_view(key));
  auto row = (*stmt)->step();
  if (!row) return row.error();
  if (!*row) return Error::storage(fmt::format("meta row {} is missing", key));
  if (!(*stmt)->is_integer(0))
    return Error::storage(fmt::format("meta row {} is not an integer", key));
  std::int64_t value = (*stmt)->int64(0);
  (*stmt)->reset();
  return value;
}

Result<void> write_meta(sqlite::Database& db, std::int64_t rolled_5m, std::int64_t rolled_1h) {
  for (auto [key, value] : {std::pair<const char*, std::int64_t>{"rolled_5m", rolled_5m},
                            std::pair<const char*, std::int64_t>{"rolled_1h", rolled_1h}}) {
    auto stmt = db.cached("UPDATE meta SET value = ?2 WHERE key = ?1");
    if (!stmt) return stmt.error();
    (*stmt)->bind(1, std::string_view(key)).bind(2, value);
    auto r = (*stmt)->run();
    if (!r) return r.error();
  }
  return Ok{};
}

namespace schema {

Result<void> init(sqlite::Database& db, std::int64_t now, bool wal) {
  db.set_busy_timeout_ms(5000);
  std::int32_t version = 0;
  {
    auto stmt = db.prepare("PRAGMA user_version");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (*row) version = static_cast<std::int32_t>(stmt->int64(0));
  }
  if (version > kSchemaVersion) {
    return Error::storage(fmt::format(
        "history database is from a newer version of the app (schema {}, this build knows {})",
        version, kSchemaVersion));
  }
  if (version == 0) {
    if (auto r = db.exec("PRAGMA auto_vacuum = INCREMENTAL"); !r) return r.error();
    const std::int64_t rolled_5m = floor_to(now, 300);
    const std::int64_t rolled_1h = floor_to(rolled_5m, 3600);
    if (auto r = db.exec(create_batch(rolled_5m, rolled_1h)); !r) {
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
      return r.error();
    }
  }
  if (wal) {
    if (auto r = db.exec("PRAGMA journal_mode = WAL"); !r) return r.error();
    if (auto r = db.exec("PRAGMA synchronous = NORMAL"); !r) return r.error();
    // A batch of many servers dirties a leaf page per server (the samples are clustered by
    // server): a cache that holds those leaves from batch to batch, and a log that takes
    // many batches before it is copied back, write each page once instead of re-reading and
    // re-copying it every commit. A checkpoint syncs the log and the file, which on a busy
    // disk stalls for a tenth of a second or more, so it comes seldom. All three settings
    // belong to the connection, not to the file.
    if (auto r = db.exec(fmt::format("PRAGMA cache_size = -{}", kCacheKiB)); !r) return r.error();
    if (auto r = db.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", kCheckpointPages)); !r) {
      return r.error();
    }
    if (auto r = db.exec(fmt::format("PRAGMA journal_size_limit = {}", kLogKeepBytes)); !r) {
      return r.error();
    }
  }
  return Ok{};
}

}  // namespace schema

}  // namespace qlm_core::history
