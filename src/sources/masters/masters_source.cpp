#include "sources/masters/masters_source.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <deque>

#include "core/master/http_list.h"
#include "core/master/udp.h"
#include "core/runtime/channel.h"

// GCC 12 sees Asio's frame recycling (operator new, then the frame's own delete) as a
// mismatch once a large coroutine is inlined; the pair is Asio's and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sources::masters {

namespace {

using namespace std::chrono_literals;
using Outcome = std::pair<std::string, FetchResult>;

void send_rows(Book& book, const qlm_core::runtime::Sender<SourceEvent>& sender, bool& alive) {
  std::vector<std::pair<MasterSpec, ServerList>> pairs;
  {
    std::lock_guard lock(book.mutex);
    pairs = listed_pairs(book);
  }
  alive = sender.send(SourceEvent{SourceEvent::Replace{merge(pairs)}});
}

// One master's task: its outcome goes to the driver; a driver that has gone drops it.
asio::awaitable<void> fetch_one(FetchMaster fetch, MasterSpec spec,
                                qlm_core::runtime::Sender<Outcome> done) {
  std::string id = spec.id ? *spec.id : std::string();
  FetchResult result = co_await fetch(std::move(spec));
  Outcome outcome{std::move(id), std::move(result)};
  done.send(std::move(outcome));
}

void apply(Book& book, Outcome outcome) {
  std::lock_guard lock(book.mutex);
  auto it = book.states.find(outcome.first);
  // Its master was switched off or changed meanwhile.
  if (it == book.states.end()) return;
  auto& state = it->second;
  if (auto* list = std::get_if<FetchedList>(&outcome.second)) {
    state.phase = Listed{};
    state.servers = std::make_shared<const std::vector<MasterServer>>(std::move(list->servers));
    state.via = list->via;
    state.note = std::move(list->note);
  } else {
    state.phase = Failed{std::get<std::string>(std::move(outcome.second))};
  }
}

}  // namespace

asio::awaitable<FetchResult> fetch_master(MasterSpec spec) {
  std::string last = "no address";
  for (const auto& url : spec.http) {
    auto answer = co_await qlm_core::master::fetch_http_list(url, 10s, 10s);
    if (!answer) {
      last = answer.error().text();
      continue;
    }
    FetchedList list;
    list.via = Via::Http;
    for (auto& e : *answer) {
      list.servers.push_back({std::move(e.address), std::move(e.name), std::move(e.group),
                              std::move(e.map), e.players, e.max_players});
    }
    co_return list;
  }
  const std::string filter = qlm_core::master::gamedir_filter(spec.games);
  for (const auto& address : spec.udp) {
    auto answer = co_await qlm_core::master::query_udp(address, spec.region, filter, 5s, 60s);
    if (!answer) {
      last = answer.error().text();
      continue;
    }
    FetchedList list;
    list.via = Via::Udp;
    for (const auto& endpoint : answer->servers) {
      MasterServer server;
      const auto ip = endpoint.address();
      server.address = ip.is_v6() ? "[" + ip.to_string() + "]:" + std::to_string(endpoint.port())
                                  : ip.to_string() + ":" + std::to_string(endpoint.port());
      list.servers.push_back(std::move(server));
    }
    co_return list;
  }
  co_return last;
}

asio::awaitable<void> refresh(std::shared_ptr<Book> book,
                              qlm_core::runtime::Sender<SourceEvent> sender, FetchMaster fetch) {
  std::deque<MasterSpec> pending;
  {
    std::lock_guard lock(book->mutex);
    auto specs = pending_specs(*book);
    book->stale = false;
    for (auto& spec : specs) {
      // A failed master's text goes; its previous list stays in the rows while it loads.
      book->states[spec.id ? *spec.id : std::string()].phase = Loading{};
      pending.push_back(std::move(spec));
    }
  }
  bool alive = true;
  send_rows(*book, sender, alive);
  if (!alive) co_return;

  auto executor = co_await asio::this_coro::executor;
  auto [done_tx, done_rx] = qlm_core::runtime::make_channel<Outcome>();
  std::size_t running = 0;
  auto start_next = [&] {
    while (!pending.empty() && running < kParallelFetches) {
      auto spec = std::move(pending.front());
      pending.pop_front();
      ++running;
      asio::co_spawn(executor, fetch_one(fetch, std::move(spec), done_tx), asio::detached);
    }
  };
  start_next();
  while (running > 0) {
    std::optional<Outcome> outcome = co_await done_rx.recv();
    if (!outcome) break;
    --running;
    apply(*book, std::move(*outcome));
    send_rows(*book, sender, alive);
    // The list has gone: no more masters are started; running ones end on their own.
    if (!alive) co_return;
    start_next();
  }
  sender.send(SourceEvent{SourceEvent::Done{}});
}

void MastersSource::invalidate() {
  std::lock_guard lock(book_->mutex);
  book_->stale = true;
}

asio::awaitable<void> MastersSource::fetch(qlm_core::runtime::Sender<SourceEvent> sender) {
  return refresh(book_, std::move(sender), fetch_);
}

}  // namespace sources::masters
