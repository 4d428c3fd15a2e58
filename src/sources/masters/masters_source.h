#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "sources/list_source.h"
#include "sources/masters/book.h"
#include "sources/masters/fetch.h"

namespace sources::masters {

// Fetches one master's list for the refresh driver; tests put fakes in its place.
using FetchMaster = std::function<asio::awaitable<FetchResult>(const MasterSpec&, ProgressFn)>;

inline constexpr std::size_t kParallelFetches = 6;

// fetch_master with the spec's endpoints, games and region, and the default limits.
asio::awaitable<FetchResult> fetch_spec(const MasterSpec& spec, ProgressFn progress);

// The refresh driver: marks the pending masters loading, sends the known lists as one
// Replace, fetches the pending masters (6 at a time), sends a Replace after every partial
// list and result, and ends with Done. Once the list has gone it aborts its fetches and
// ends without Done.
asio::awaitable<void> refresh(std::shared_ptr<Book> book,
                              qlm_core::runtime::Sender<SourceEvent> sender, FetchMaster fetch);

// The Masters list's source over the shared Book.
class MastersSource : public ListSource {
 public:
  explicit MastersSource(std::shared_ptr<Book> book, FetchMaster fetch = fetch_spec)
      : book_(std::move(book)), fetch_(std::move(fetch)) {}

  std::string title() const override { return "master servers"; }
  // The next fetch asks every enabled master again.
  void invalidate() override;
  asio::awaitable<void> fetch(qlm_core::runtime::Sender<SourceEvent> sender) override;

 private:
  std::shared_ptr<Book> book_;
  FetchMaster fetch_;
};

}  // namespace sources::masters
