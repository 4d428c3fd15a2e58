#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/channel.h"
#include "core/steam/servers.h"
#include "persist/settings/settings.h"
#include "sources/list_source.h"
#include "sources/steam/steam_key.h"

namespace sources::steam {

// What the next Internet list request asks for.
struct SteamQuery {
  // The whole list request, connection to the last server read. Whole seconds in the
  // program; tests give milliseconds.
  std::chrono::milliseconds timeout{30000};
  std::uint32_t app_id = 10;
  std::uint32_t limit = 10000;

  bool operator==(const SteamQuery&) const = default;
};

// What the last finished fetch learned; zero and false before the first one ends.
struct FetchStats {
  std::uint64_t servers = 0;   // servers in the last answer
  bool limit_reached = false;  // the answer was as long as the limit
  bool rate_limited = false;   // the last fetch failed with HTTP 429

  bool operator==(const FetchStats&) const = default;
};

// Entries go to the list in chunks of at most this many.
inline constexpr std::size_t kChunk = 500;

// The query the settings ask for: steamListTimeoutSec, and QLM_STEAM_LIMIT when it gives a
// value, else steamListLimit.
SteamQuery query_from_settings(const persist::settings::Settings& settings, std::uint32_t app_id);

// Converts the servers chunk by chunk and sends one Entries event per chunk (also an empty
// one), then Done. False when the receiver went away: nothing more was converted or sent.
bool send_servers(const std::vector<qlm_core::steam::SteamServer>& servers,
                  const qlm_core::runtime::Sender<SourceEvent>& sender);

// The Internet list's source: the Steam Web API server list of one game. One per browser,
// shared with the Internet list; the query, the statistics and the key each have a lock.
class SteamSource : public ListSource {
 public:
  SteamSource(std::shared_ptr<SteamKey> key, SteamQuery query);

  // Takes the list timeout and limit for the next fetch; the app id stays.
  void apply_settings(const persist::settings::Settings& settings);
  // The Steam game of the next fetch.
  void set_app_id(std::uint32_t app_id);
  SteamQuery query() const;
  FetchStats stats() const;
  const std::shared_ptr<SteamKey>& key() const { return key_; }

  // "Steam: {game}".
  std::string title() const override;
  // Takes the query now; the future asks Steam and sends the servers in chunks.
  asio::awaitable<void> fetch(qlm_core::runtime::Sender<SourceEvent> sender) override;
  // One ping per distinct address, with the Internet list's own ping settings.
  asio::awaitable<void> ping_round(std::vector<services::query::Target> targets,
                                   persist::settings::Settings settings,
                                   qlm_core::runtime::Sender<services::query::Answer> sender,
                                   services::query::CancelFlag cancel) override;

  // The statistics behind their lock, shared with running fetches.
  struct SharedStats {
    mutable std::mutex mutex;
    FetchStats stats;
  };

 private:
  std::shared_ptr<SteamKey> key_;
  mutable std::mutex query_lock_;
  SteamQuery query_;
  std::shared_ptr<SharedStats> stats_ = std::make_shared<SharedStats>();
};

}  // namespace sources::steam
