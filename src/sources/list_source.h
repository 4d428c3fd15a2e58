#pragma once

#include <asio/awaitable.hpp>
#include <vector>

#include "core/runtime/channel.h"
#include "persist/settings/settings.h"
#include "services/query/querier.h"
#include "services/query/worker.h"

namespace sources {

// Where a list other than the favourites gets its servers from. Shared between the list
// and the work it runs on the runtime.
class ListSource {
 public:
  virtual ~ListSource() = default;

  // The worker of one query round over the list's rows. The settings are read once, here.
  // The default asks A2S with queryTimeoutMs and queryRetries, remoteConcurrency queries in
  // flight and perIpLimit per host.
  virtual asio::awaitable<void> ping_round(
      std::vector<services::query::Target> targets, persist::settings::Settings settings,
      qlm_core::runtime::Sender<services::query::Answer> sender,
      services::query::CancelFlag cancel);
};

}  // namespace sources
