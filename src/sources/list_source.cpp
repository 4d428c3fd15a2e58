/*
 * Default behaviour for a list source: a fetch that ends without events, and a query round run by
 * the shared worker with an A2S querier.
 */
#include "sources/list_source.h"

#include <chrono>
#include <memory>

#include "services/query/a2s_querier.h"

namespace sources {

asio::awaitable<void> ListSource::fetch(qlm_core::runtime::Sender<SourceEvent> sender) {
  sender.reset();
  co_return;
}

asio::awaitable<void> ListSource::ping_round(
    std::vector<services::query::Target> targets, persist::settings::Settings settings,
    qlm_core::runtime::Sender<services::query::Answer> sender, services::query::CancelFlag cancel) {
  auto querier = std::make_shared<services::query::A2s>(
      std::chrono::milliseconds(settings.queryTimeoutMs), settings.queryRetries);
  // This is no coroutine: the querier and limits are taken from the settings at the call, and the
  // worker's awaitable is handed back unstarted.
  return services::query::worker(std::move(targets), std::move(querier), std::move(sender),
                                 std::move(cancel), settings.remoteConcurrency,
                                 settings.perIpLimit);
}

}  // namespace sources
