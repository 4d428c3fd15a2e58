/*
 * Hands a snapshot of the shared history to a channel, copying it under the lock and sending it
 * without.
 */
#include "sources/recent/recent_source.h"

namespace sources::recent {

namespace {

// Takes its arguments by value, so the coroutine owns them after fetch has returned.
asio::awaitable<void> send_all(std::vector<model::server::Entry> entries,
                               qlm_core::runtime::Sender<SourceEvent> sender) {
  sender.send(SourceEvent{SourceEvent::Entries{std::move(entries)}});
  sender.send(SourceEvent{SourceEvent::Done{}});
  co_return;
}

}  // namespace

asio::awaitable<void> RecentSource::fetch(qlm_core::runtime::Sender<SourceEvent> sender) {
  std::vector<model::server::Entry> entries;
  {
    std::lock_guard lock(recent_->mutex);
    entries = recent_->recent.entries();
  }
  return send_all(std::move(entries), std::move(sender));
}

}  // namespace sources::recent
