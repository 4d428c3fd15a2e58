#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/runtime/channel.h"
#include "persist/settings/settings.h"
#include "services/query/querier.h"
#include "services/query/worker.h"

namespace sources::steam {

// The Internet list's ping limits, read from the settings once per round.
struct PingPlan {
  std::chrono::milliseconds timeout;  // steamPingTimeoutMs, per packet
  std::size_t retries = 0;            // none: a lost packet is a lost ping
  unsigned concurrency = 0;           // steamPingConcurrency
  unsigned per_host = 0;              // perIpLimit

  bool operator==(const PingPlan&) const = default;
};

PingPlan ping_plan(const persist::settings::Settings& settings);

// Queries every distinct address of the targets once (the engine of its first row) and
// hands each answer to every row of that address, in target order. Stops forwarding once
// the round's receiver is gone; the worker then stops at its next check.
asio::awaitable<void> ping_each_address(std::vector<services::query::Target> targets,
                                        std::shared_ptr<services::query::Querier> querier,
                                        qlm_core::runtime::Sender<services::query::Answer> sender,
                                        services::query::CancelFlag cancel, unsigned concurrency,
                                        unsigned per_host);

}  // namespace sources::steam
