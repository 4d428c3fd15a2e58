#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/a2s/types.h"
#include "core/result.h"
#include "model/server/entry.h"

namespace sources::recent {

inline constexpr std::string_view kFileName = "recent.json";
inline constexpr std::size_t kMaxServers = 200;

// One remembered server.
struct RecentServer {
  std::string address;  // canonical host:port
  std::string engine;   // "source" or "goldsrc"
  std::optional<std::string> name;
  std::optional<std::int64_t> lastConnected;
  std::optional<std::int64_t> lastViewed;
  std::uint32_t connections = 0;

  // The later of the two times, an absent one counting as 0.
  std::int64_t recency() const;

  bool operator==(const RecentServer&) const = default;
};

// The file text as servers, newest first, one per address, at most 200; or the error text.
qlm_core::Result<std::vector<RecentServer>, std::string> parse(std::string_view text);

// The recently viewed and connected servers of the configuration folder. Not thread-safe:
// the browser keeps it behind a mutex.
class Recent {
 public:
  // Never fails: a file that cannot be read or parsed gives an empty list and `error`.
  static Recent load(const std::filesystem::path& dir);

  std::string serialize() const;
  // Writes the file; the outcome is in `error`.
  void save();
  // A view (viewed) or a connect at `now` (seconds since the epoch); an address that does
  // not parse changes nothing.
  void record(bool viewed, std::string_view address, qlm_core::a2s::Engine engine,
              std::optional<std::string_view> name, std::int64_t now);
  // The list as rows of the History list, in list order.
  std::vector<model::server::Entry> entries() const;
  // Empties the list and saves.
  void clear();

  const std::filesystem::path& dir() const { return dir_; }
  const std::vector<RecentServer>& servers() const { return servers_; }
  const std::optional<std::string>& error() const { return error_; }
  // The file on disk could not be read and is copied aside before it is first replaced.
  bool backup_pending() const { return backup_; }

 private:
  std::filesystem::path dir_;
  std::vector<RecentServer> servers_;
  std::optional<std::string> error_;
  bool backup_ = false;
};

}  // namespace sources::recent
