#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "sources/list_source.h"
#include "sources/masters/book.h"

namespace sources::masters {

// Fetches one master's list.
using FetchMaster = std::function<asio::awaitable<FetchResult>(MasterSpec)>;

inline constexpr std::size_t kParallelFetches = 6;

// Stand-in fetch of one master: its HTTP list URLs in order, then its UDP addresses, until
// one gives a list; else the last error ("no address" without endpoints).
asio::awaitable<FetchResult> fetch_master(MasterSpec spec);

// The refresh driver: marks the pending masters loading, sends the known lists as one
// Replace, fetches the pending masters (6 at a time), sends a Replace after every result
// and ends with Done. Stops without Done once the list has gone.
asio::awaitable<void> refresh(std::shared_ptr<Book> book,
                              qlm_core::runtime::Sender<SourceEvent> sender, FetchMaster fetch);

// The Masters list's source over the shared Book.
class MastersSource : public ListSource {
 public:
  explicit MastersSource(std::shared_ptr<Book> book, FetchMaster fetch = fetch_master)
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
