#include "sources/masters/masters_source.h"

#include <asio/this_coro.hpp>
#include <deque>

#include "core/runtime/channel.h"
#include "core/runtime/task_set.h"

// GCC 12 sees Asio's frame recycling (operator new, then the frame's own delete) as a
// mismatch once a large coroutine is inlined; the pair is Asio's and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sources::masters {

namespace {

using Message = std::pair<std::string, Progress>;

bool send_rows(Book& book, const qlm_core::runtime::Sender<SourceEvent>& sender) {
  std::vector<std::pair<MasterSpec, ServerList>> pairs;
  {
    std::lock_guard lock(book.mutex);
    pairs = listed_pairs(book);
  }
  return sender.send(SourceEvent{SourceEvent::Replace{merge(pairs)}});
}

// One master's task: its partial lists and its result go to the driver; a driver that has
// gone drops them.
asio::awaitable<bool> fetch_task(FetchMaster fetch, MasterSpec spec,
                                 qlm_core::runtime::Sender<Message> out) {
  std::string id = spec.id ? *spec.id : std::string();
  auto progress = [&out, id](std::vector<MasterServer> servers) {
    out.send(Message{id, Progress{Progress::Partial{std::move(servers)}}});
  };
  FetchResult result = co_await fetch(spec, progress);
  out.send(Message{std::move(id), Progress{Progress::Done{std::move(result)}}});
  co_return true;
}

ServerList share(std::vector<MasterServer> servers) {
  return std::make_shared<const std::vector<MasterServer>>(std::move(servers));
}

void apply(Book& book, Message message) {
  std::lock_guard lock(book.mutex);
  auto it = book.states.find(message.first);
  // Its master was switched off or changed meanwhile.
  if (it == book.states.end()) return;
  auto& state = it->second;
  if (auto* partial = std::get_if<Progress::Partial>(&message.second.value)) {
    state.servers = share(std::move(partial->servers));
    return;
  }
  auto& result = std::get<Progress::Done>(message.second.value).result;
  if (auto* list = std::get_if<FetchedList>(&result)) {
    state.phase = Listed{};
    state.servers = share(std::move(list->servers));
    state.via = list->via;
    state.note = std::move(list->note);
  } else {
    state.phase = Failed{std::get<std::string>(std::move(result))};
  }
}

}  // namespace

asio::awaitable<FetchResult> fetch_spec(const MasterSpec& spec, ProgressFn progress) {
  return fetch_master(spec.http, spec.udp, spec.games, std::move(progress), spec.region);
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
  if (!send_rows(*book, sender)) co_return;

  auto executor = co_await asio::this_coro::executor;
  qlm_core::runtime::TaskSet<bool> tasks(executor);
  auto [tx, rx] = qlm_core::runtime::make_channel<Message>();
  std::optional<qlm_core::runtime::Sender<Message>> own(std::move(tx));
  std::size_t running = 0;
  // At most six fetches run; the next starts as one reports its result.
  auto start_next = [&] {
    while (!pending.empty() && running < kParallelFetches) {
      tasks.spawn(fetch_task(fetch, std::move(pending.front()), *own));
      pending.pop_front();
      ++running;
    }
    // Without the driver's own sender the channel closes once the last task has ended.
    if (pending.empty()) own.reset();
  };
  start_next();
  for (;;) {
    std::optional<Message> message = co_await rx.recv();
    if (!message) break;
    const bool done = std::holds_alternative<Progress::Done>(message->second.value);
    apply(*book, std::move(*message));
    if (!send_rows(*book, sender)) {
      tasks.cancel();
      co_return;
    }
    if (done) {
      --running;
      start_next();
    }
  }
  while (co_await tasks.next()) {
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
