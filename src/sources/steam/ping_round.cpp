/*
 * Pings servers so that rows sharing an address cost one query. ping_each_address groups the rows
 * by address and runs two coroutines joined by an internal channel: run_worker produces one stream
 * of answers, and forward copies them out to the rows. Shutdown works through the channel ends, so
 * each side must let go of its own end when it finishes. ping_plan supplies the limits for a round
 * from the settings.
 */
#include "sources/steam/ping_round.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <string>
#include <unordered_map>

namespace sources::steam {

namespace {

using services::query::Answer;
using services::query::Target;
using RowsByAddress = std::unordered_map<std::string, std::vector<std::string>>;

// Drops its copy of the internal sender as soon as the worker ends, so the forwarder sees
// the channel close.
asio::awaitable<void> run_worker(std::vector<Target> targets,
                                 std::shared_ptr<services::query::Querier> querier,
                                 qlm_core::runtime::Sender<Answer> internal,
                                 services::query::CancelFlag cancel, unsigned concurrency,
                                 unsigned per_host) {
  auto op = services::query::worker(std::move(targets), std::move(querier), internal,
                                    std::move(cancel), concurrency, per_host);
  co_await std::move(op);
  // A coroutine parameter can outlive the last statement. If this sender stayed, forward could
  // wait in recv while the caller waits for both coroutines.
  internal.reset();
}

asio::awaitable<void> forward(qlm_core::runtime::Receiver<Answer> internal_param,
                              std::shared_ptr<const RowsByAddress> rows,
                              qlm_core::runtime::Sender<Answer> round) {
  {
    // Leaving this block drops the receiver, which tells the worker to stop.
    auto internal = std::move(internal_param);
    bool open = true;
    while (open) {
      std::optional<Answer> answer = co_await internal.recv();
      if (!answer) break;
      // The row_id of an internal answer holds the address, as set in ping_each_address, and is
      // swapped for the real row ids here.
      auto found = rows->find(answer->row_id);
      if (found == rows->end()) continue;
      for (const auto& row_id : found->second) {
        Answer copy;
        copy.row_id = row_id;
        copy.result = answer->result;
        // A failed send means the round's receiver has gone; clearing open ends the outer loop as
        // well.
        if (!round.send(std::move(copy))) {
          open = false;
          break;
        }
      }
    }
  }
  round.reset();
}

}  // namespace

PingPlan ping_plan(const persist::settings::Settings& settings) {
  PingPlan plan;
  plan.timeout = std::chrono::milliseconds(settings.steamPingTimeoutMs);
  plan.retries = 0;
  plan.concurrency = settings.steamPingConcurrency;
  plan.per_host = settings.perIpLimit;
  return plan;
}

asio::awaitable<void> ping_each_address(std::vector<Target> targets,
                                        std::shared_ptr<services::query::Querier> querier,
                                        qlm_core::runtime::Sender<Answer> sender,
                                        services::query::CancelFlag cancel, unsigned concurrency,
                                        unsigned per_host) {
  using namespace asio::experimental::awaitable_operators;
  auto rows = std::make_shared<RowsByAddress>();
  std::vector<Target> queries;
  for (auto& target : targets) {
    // Rows r1 and r3 at A and r2 at B give two queries, A and B, with A mapped to r1 and r3.
    auto [it, fresh] = rows->try_emplace(target.address);
    if (fresh) {
      Target query;
      query.row_id = target.address;
      query.address = target.address;
      query.engine = target.engine;
      queries.push_back(std::move(query));
    }
    it->second.push_back(std::move(target.row_id));
  }
  targets.clear();
  auto internal = qlm_core::runtime::make_channel<Answer>();
  // Both channel ends are moved away, so no sender is left in this frame to keep the channel open.
  auto work = run_worker(std::move(queries), std::move(querier), std::move(internal.first),
                         std::move(cancel), concurrency, per_host);
  auto pass_on = forward(std::move(internal.second), std::move(rows), std::move(sender));
  auto both = std::move(work) && std::move(pass_on);
  co_await std::move(both);
}

}  // namespace sources::steam
