#pragma once

#include <memory>
#include <mutex>

#include "sources/list_source.h"
#include "sources/recent/recent.h"

namespace sources::recent {

// The run's recently viewed servers, shared by the browser and the History list's source.
// Every access holds the mutex.
struct SharedRecent {
  std::mutex mutex;
  Recent recent;
};

// The History list's source: the current history in one Entries event, then Done.
class RecentSource : public ListSource {
 public:
  explicit RecentSource(std::shared_ptr<SharedRecent> recent) : recent_(std::move(recent)) {}

  std::string title() const override { return "History"; }
  // Takes the entries now, under the lock; the future only sends them.
  asio::awaitable<void> fetch(qlm_core::runtime::Sender<SourceEvent> sender) override;

 private:
  std::shared_ptr<SharedRecent> recent_;
};

}  // namespace sources::recent
