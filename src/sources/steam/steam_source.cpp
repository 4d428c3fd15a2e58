/*
 * Fetches the server list of one Steam game and turns it into source events. fetch hands run_fetch
 * its own copies and shared pointers, so the coroutine does not refer back to the SteamSource.
 * run_fetch reads the key, asks Steam under a deadline and ends either in fail, with one Failed
 * event, or in send_servers, with chunks of entries and then Done. The query and the statistics
 * have separate locks, each held only for a short copy or update.
 */
#include "sources/steam/steam_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/runtime/timeout.h"
#include "core/steam/filter.h"
#include "core/steam/list.h"
#include "services/query/a2s_querier.h"
#include "sources/steam/describe.h"
#include "sources/steam/games.h"
#include "sources/steam/ping_round.h"

namespace sources::steam {

namespace {

using qlm_core::Result;
using qlm_core::steam::SteamError;
using qlm_core::steam::SteamServer;
using Stats = SteamSource::SharedStats;

// Replaces the whole struct, so a failed fetch also resets the server count to 0 and limit_reached
// to false.
void record(Stats& shared, FetchStats stats) {
  std::lock_guard lock(shared.mutex);
  shared.stats = stats;
}

// The statistics and the key status change before the event, so a view redrawing on the
// event already sees them.
void fail(const SteamError& error, SteamKey& key, Stats& stats,
          const qlm_core::runtime::Sender<SourceEvent>& sender) {
  // Only a refusal by Steam changes the key's status here; a timeout or a rate limit says nothing
  // about the key.
  if (error.kind() == SteamError::Kind::Rejected) key.mark_rejected();
  FetchStats after;
  after.rate_limited = error.kind() == SteamError::Kind::RateLimited;
  record(stats, after);
  SourceEvent event{SourceEvent::Failed{describe(error, key.kept_in_memory())}};
  sender.send(std::move(event));
}

std::uint64_t whole_seconds_up(std::chrono::milliseconds span) {
  // A negative span is raised to 0 before the cast, which would otherwise wrap it to a huge
  // number.
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(span.count(), 0));
  // Rounds up: 1500 ms gives 2499 / 1000 = 2, 1000 ms gives 1, and 1 ms gives 1 rather than a
  // timeout of 0 seconds.
  return (ms + 999) / 1000;
}

asio::awaitable<void> run_fetch(Result<std::string, SteamError> base, SteamQuery query,
                                std::shared_ptr<SteamKey> key, std::shared_ptr<Stats> stats,
                                qlm_core::runtime::Sender<SourceEvent> sender) {
  // Tested before the key is read, so a bad base address ends the fetch without a keychain access.
  if (!base) {
    fail(base.error(), *key, *stats, sender);
    co_return;
  }
  auto secret = co_await key->get();
  if (!secret) {
    fail(secret.error(), *key, *stats, sender);
    co_return;
  }
  qlm_core::steam::ServerFilter filter;
  filter.app_id = query.app_id;
  // The client's own limit covers only the connection; a server that accepts and then
  // stalls is ended by this deadline on the whole request.
  auto op = qlm_core::steam::list_servers(query.timeout, std::move(*base), std::move(*secret),
                                          std::move(filter), query.limit);
  auto within = qlm_core::runtime::with_timeout(std::move(op), query.timeout);
  auto outcome = co_await std::move(within);
  // Two layers: an empty outer value means the deadline passed, while an error inside it came from
  // the request itself.
  if (!outcome) {
    fail(SteamError::timeout(whole_seconds_up(query.timeout)), *key, *stats, sender);
    co_return;
  }
  if (!*outcome) {
    fail(outcome->error(), *key, *stats, sender);
    co_return;
  }
  // Refers into outcome, which lives in this coroutine's frame until send_servers has returned.
  const auto& list = **outcome;
  FetchStats after;
  after.servers = list.servers.size();
  after.limit_reached = list.truncated;
  record(*stats, after);
  send_servers(list.servers, sender);
}

}  // namespace

SteamQuery query_from_settings(const persist::settings::Settings& settings, std::uint32_t app_id) {
  SteamQuery query;
  query.timeout = std::chrono::seconds(settings.steamListTimeoutSec);
  query.app_id = app_id;
  // The environment is read on each call, so its limit also wins over settings applied later.
  query.limit = limit_from_env().value_or(settings.steamListLimit);
  return query;
}

bool send_servers(const std::vector<SteamServer>& servers,
                  const qlm_core::runtime::Sender<SourceEvent>& sender) {
  // With 1200 servers the chunks are 0 to 499, 500 to 999 and 1000 to 1199. With no servers the
  // loop sends nothing and only Done follows.
  for (std::size_t start = 0; start < servers.size(); start += kChunk) {
    const std::size_t end = std::min(servers.size(), start + kChunk);
    std::vector<model::server::Entry> chunk;
    chunk.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      // A server that to_entry gives no entry for is dropped, so a chunk can be shorter than its
      // range.
      if (auto entry = to_entry(servers[i])) chunk.push_back(std::move(*entry));
    }
    SourceEvent event{SourceEvent::Entries{std::move(chunk)}};
    if (!sender.send(std::move(event))) return false;
  }
  return sender.send(SourceEvent{SourceEvent::Done{}});
}

SteamSource::SteamSource(std::shared_ptr<SteamKey> key, SteamQuery query)
    : key_(std::move(key)), query_(query) {}

void SteamSource::apply_settings(const persist::settings::Settings& settings) {
  std::lock_guard lock(query_lock_);
  // The old app id is read and the new query written under one lock, so a set_app_id from another
  // thread is not lost between them.
  query_ = query_from_settings(settings, query_.app_id);
}

void SteamSource::set_app_id(std::uint32_t app_id) {
  std::lock_guard lock(query_lock_);
  query_.app_id = app_id;
}

SteamQuery SteamSource::query() const {
  std::lock_guard lock(query_lock_);
  return query_;
}

FetchStats SteamSource::stats() const {
  std::lock_guard lock(stats_->mutex);
  return stats_->stats;
}

std::string SteamSource::title() const {
  return fmt::format("Steam: {}", game_name(query().app_id));
}

asio::awaitable<void> SteamSource::fetch(qlm_core::runtime::Sender<SourceEvent> sender) {
  // Everything is taken here, on the caller's thread: later changes reach the next fetch.
  return run_fetch(qlm_core::steam::api_base_from_env(), query(), key_, stats_, std::move(sender));
}

asio::awaitable<void> SteamSource::ping_round(
    std::vector<services::query::Target> targets, persist::settings::Settings settings,
    qlm_core::runtime::Sender<services::query::Answer> sender, services::query::CancelFlag cancel) {
  // The plan is made during the call, not when the returned awaitable runs, so nothing later
  // depends on this function's settings.
  const PingPlan plan = ping_plan(settings);
  auto querier = std::make_shared<services::query::A2s>(plan.timeout, plan.retries);
  return ping_each_address(std::move(targets), std::move(querier), std::move(sender),
                           std::move(cancel), plan.concurrency, plan.per_host);
}

}  // namespace sources::steam
