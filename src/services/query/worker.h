#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <memory>
#include <vector>

#include "core/runtime/channel.h"
#include "services/query/querier.h"
#include "services/query/targets.h"

namespace services::query {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Calls the querier for the target and pairs the result with the target's row id; the
// second form as one query of a lane, which keeps `reuse` for its next query.
asio::awaitable<Answer> query_one(Target target, std::shared_ptr<Querier> querier);
asio::awaitable<Answer> query_one(Target target, std::shared_ptr<Querier> querier,
                                  qlm_core::a2s::SocketReuse& reuse);

// Runs one query round: hosts are served in turn, each host's targets in list order, with
// at most `concurrency` queries in flight in total and `per_host` per host. Each of the
// `concurrency` lanes makes its queries one after another and keeps its socket between them. Every
// answer is sent as it arrives. A raised cancel flag or a closed receiver is noticed after the next
// query completes; queries still running then are aborted and never answered.
asio::awaitable<void> worker(Targets targets, std::shared_ptr<Querier> querier,
                             qlm_core::runtime::Sender<Answer> sender, CancelFlag cancel,
                             unsigned concurrency, unsigned per_host);

}  // namespace services::query
