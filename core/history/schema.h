#pragma once

#include <cstdint>
#include <string>

#include "core/history/sqlite.h"
#include "core/result.h"

namespace qlm_core::history {

inline constexpr int kSchemaVersion = 1;

// Any failure of the database library as a storage error with the library's text.
Error storage_error(const Error& library_error);

Result<std::int64_t> read_meta(sqlite::Database& db, const std::string& key);
Result<void> write_meta(sqlite::Database& db, std::int64_t rolled_5m, std::int64_t rolled_1h);

namespace schema {
// The connection's page cache (KiB), the log size (pages) at which a commit checkpoints, and
// the size (bytes) the log file is cut back to once it starts over; set with WAL.
inline constexpr int kCacheKiB = 16384;
inline constexpr int kCheckpointPages = 16384;
inline constexpr std::int64_t kLogKeepBytes = 16 << 20;

// Prepares a freshly opened connection: busy timeout, version check, creation of a new
// file, and WAL with synchronous NORMAL (and the cache and checkpoint sizes) when asked.
Result<void> init(sqlite::Database& db, std::int64_t now, bool wal);
}  // namespace schema

}  // namespace qlm_core::history
