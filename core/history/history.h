#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/history/sqlite.h"
#include "core/history/types.h"
#include "core/result.h"

namespace qlm_core::history {

inline constexpr std::size_t kMaxBatch = 5000;

using IdMap = std::unordered_map<std::string, std::int64_t>;

// The canonical "host:port" form (lower-case host, port without leading zeros; 27015 when
// none is given), or nullopt when the text is not an acceptable address.
std::optional<std::string> normalize_address(std::string_view text);

// Trims Unicode white space from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

Result<std::int64_t> server_id(sqlite::Database& db, IdMap& ids, const std::string& address);

// table 0 is buckets_5m, anything else buckets_1h; start is already a bucket boundary.
Result<void> merge_bucket(sqlite::Database& db, int table, std::int64_t server, std::int64_t start,
                          const rollup::Agg& agg);

// Writes one map change inside the caller's transaction; false when it was redundant.
Result<bool> set_map(sqlite::Database& db, std::int64_t server, std::int64_t t,
                     std::string_view map);

enum class RollUp { FiveMinutes, Hourly };

// One chunk of one roll-up: (new watermark, rows written).
Result<std::pair<std::int64_t, std::uint64_t>> roll_up(sqlite::Database& db,
                                                       const std::vector<std::int64_t>& servers,
                                                       RollUp which, std::int64_t from,
                                                       std::int64_t to);

// The history store: one connection, its statement cache and the address-to-id map, used
// under one lock by every call.
class History {
 public:
  explicit History(sqlite::Database db, std::string path = {});

  // Creates the folder when missing, opens (or creates) the file and prepares it.
  static Result<History> open(const std::string& path, std::int64_t now);

  Result<RecordCounts> record(std::span<const Sample> samples, std::int64_t now);
  Result<bool> record_map(std::string_view address, std::string_view map, std::int64_t t,
                          std::int64_t now);
  Result<Maintenance> maintain(std::int64_t now);
  Result<Series> query(std::string_view address, Range range, std::int64_t now);
  Result<std::vector<MapChange>> maps(std::string_view address, std::uint32_t limit);

  Result<std::optional<std::int64_t>> lookup_server(const std::string& normalized);

  const std::string& path() const { return path_; }
  // For the importer and tests: the connection, used only with lock() held.
  sqlite::Database& database() { return db_; }
  IdMap& ids() { return ids_; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  History(History&& other) noexcept
      : db_(std::move(other.db_)), path_(std::move(other.path_)), ids_(std::move(other.ids_)) {}

 private:
  Result<RecordCounts> record_locked(std::span<const Sample> samples, std::int64_t now);
  Result<bool> record_map_locked(const std::string& address, std::string_view map, std::int64_t t);
  Result<Maintenance> maintain_locked(std::int64_t now);
  Result<std::optional<std::int64_t>> lookup_locked(const std::string& normalized);

  sqlite::Database db_;
  std::string path_;
  IdMap ids_;
  std::mutex mutex_;
};

}  // namespace qlm_core::history
