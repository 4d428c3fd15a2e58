#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/runtime/channel.h"
#include "persist/settings/settings.h"
#include "services/query/querier.h"
#include "services/query/worker.h"
#include "sources/source_event.h"

namespace sources {

// Where a list other than the favourites gets its servers from. Shared between the list
// and the work it runs on the runtime.
class ListSource {
 public:
  virtual ~ListSource() = default;

  // The source's display title.
  virtual std::string title() const { return {}; }
  // Forgets what the source cached, so that the next fetch asks again.
  virtual void invalidate() {}
  // Called on the UI thread; the returned future runs on the runtime and sends the
  // source's servers as events. The channel closes when the future ends. The default
  // sends nothing.
  virtual asio::awaitable<void> fetch(qlm_core::runtime::Sender<SourceEvent> sender);
  // Whether the list queries its rows after a fetch.
  virtual bool ping_after_fetch() const { return true; }

  // The worker of one query round over the list's rows. The settings are read once, here.
  // The default asks A2S with queryTimeoutMs and queryRetries, remoteConcurrency queries in
  // flight and perIpLimit per host.
  virtual asio::awaitable<void> ping_round(
      std::vector<services::query::Target> targets, persist::settings::Settings settings,
      qlm_core::runtime::Sender<services::query::Answer> sender,
      services::query::CancelFlag cancel);
};

}  // namespace sources
