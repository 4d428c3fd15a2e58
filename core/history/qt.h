#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/history/sqlite.h"
#include "core/result.h"

namespace qlm_core::history {
class History;
}

// The predecessor's history database ("qlm_analytics.db"): opened strictly read-only,
// summarised by scan(), and copied into the store by import() as 5-minute and hourly
// buckets and map changes, one page of source rows per store transaction.
namespace qlm_core::history::qt {

enum class Kind : std::uint8_t { Latency = 0, Players = 1, Maps = 2 };

inline constexpr std::int64_t kPageRows = 20000;

// The times whose rows the import takes, relative to the caller's `now`: from 400 days
// back to one day ahead, both ends included.
struct TimeWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool contains(std::int64_t t) const { return t >= from && t <= to; }
};
TimeWindow accepted_times(std::int64_t now);

// `first` and `last` span only the integer times the import takes at the scan's `now`, so a
// file without such rows has no range; the row counts take every row.
struct Scan {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  std::uint64_t latency_rows = 0;
  std::uint64_t player_rows = 0;
  std::uint64_t map_rows = 0;
  std::uint64_t servers = 0;
  std::uint64_t bytes = 0;
};

struct ImportProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  Kind kind = Kind::Latency;
};

// Every row read lands in exactly one of samples, map_changes, timeouts, repeated_maps,
// skipped and already.
struct ImportStats {
  std::uint64_t servers = 0;
  std::uint64_t samples = 0;
  std::uint64_t map_changes = 0;
  std::uint64_t timeouts = 0;
  std::uint64_t repeated_maps = 0;
  std::uint64_t skipped = 0;
  std::uint64_t already = 0;
  std::uint64_t read = 0;
  double seconds = 0;
  bool stopped = false;
};

struct Source {
  sqlite::Database db;
  std::vector<Kind> kinds;
};

const char* table_of(Kind kind);

Result<Source> open_source(const std::string& path);
Result<Scan> scan(const std::string& path, std::int64_t now);

// Takes the store's lock itself, per maintenance round and per page written; reads the
// source without it. Stops between pages once `cancel` is set. A later run continues after
// the last source row a run over the same file stored, so nothing is lost or counted twice.
Result<ImportStats> import(History& store, const std::string& path, std::int64_t now,
                           const std::shared_ptr<std::atomic<bool>>& cancel,
                           const std::function<void(const ImportProgress&)>& progress);

}  // namespace qlm_core::history::qt
