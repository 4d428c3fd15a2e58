#include "state/browser/list_fetch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <limits>

#include "core/runtime/channel.h"
#include "sources/list_source.h"
#include "state/browser/locator.h"
#include "state/servers/server_list_state.h"

namespace state::browser {

namespace {

using servers::ServerListState;
using sources::SourceEvent;

template <typename F>
void to_ui(const QPointer<ServerListState>& list, F fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [list, fn = std::move(fn)]() mutable {
        if (list) fn(*list);
      },
      Qt::QueuedConnection);
}

void fold(SourceBatch& batch, SourceEvent event) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SourceEvent::Entries>) {
          for (auto& entry : e.entries) batch.entries.push_back(std::move(entry));
        } else if constexpr (std::is_same_v<E, SourceEvent::Replace>) {
          batch.replacement = std::move(e.entries);
        } else if constexpr (std::is_same_v<E, SourceEvent::Done>) {
          batch.done = true;
        } else {
          batch.error = std::move(e.text);
        }
      },
      std::move(event.value));
}

// Waits for an event, lets the batch period pass, takes what else is waiting and hands the
// batch to the list; at Done or the end of the events, hands over the end of the fetch.
asio::awaitable<void> fetch_task(qlm_core::runtime::Receiver<SourceEvent> receiver,
                                 QPointer<ServerListState> list, std::weak_ptr<int> alive,
                                 std::shared_ptr<sources::ListSource> source, std::int64_t since,
                                 std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  bool first = true;
  bool replaced = false;
  for (;;) {
    std::optional<SourceEvent> event = co_await receiver.recv();
    if (alive.expired()) co_return;
    if (!event) break;
    timer.expires_after(period);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    SourceBatch batch;
    fold(batch, std::move(*event));
    for (auto& more : receiver.drain()) fold(batch, std::move(more));
    batch.first = first;
    first = false;
    replaced = replaced || batch.replacement.has_value();
    batch.replaced = replaced;
    batch.since = since;
    batch.source = source;
    const bool done = batch.done;
    to_ui(list, [batch = std::move(batch)](ServerListState& s) mutable {
      ListFetch::of(s).apply_source_batch(std::move(batch));
    });
    if (alive.expired()) co_return;
    // Events after Done are never read.
    if (done) break;
  }
  to_ui(list, [](ServerListState& s) { ListFetch::of(s).finish_fetch(); });
}

}  // namespace

ListFetch::ListFetch(ServerListState& list) : QObject(&list), list_(list) {}

ListFetch& ListFetch::of(ServerListState& list) {
  if (auto* existing = list.findChild<ListFetch*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  return *new ListFetch(list);
}

std::int64_t ListFetch::wall_now() const {
  if (list_.env().wall_seconds) return list_.env().wall_seconds();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void ListFetch::fetch(bool force) {
  const auto source = list_.source();
  if (!source || !list_.env().runtime) return;
  if (list_.fetching()) {
    pending_ = force || pending_.value_or(false);
    return;
  }
  std::int64_t since = std::numeric_limits<std::int64_t>::min();
  if (force) {
    list_.stop_round();
    since = wall_now();
  }
  list_.set_fetching(true);
  list_.set_status_text(std::nullopt);
  auto [sender, receiver] = qlm_core::runtime::make_channel<SourceEvent>();
  auto& runtime = *list_.env().runtime;
  asio::co_spawn(runtime.executor(), source->fetch(std::move(sender)), asio::detached);
  list_.notify();
  const std::chrono::milliseconds period(servers::current_settings().batchMs);
  asio::co_spawn(runtime.executor(),
                 fetch_task(std::move(receiver), QPointer<ServerListState>(&list_), life_, source,
                            since, period),
                 asio::detached);
}

void ListFetch::apply_source_batch(SourceBatch batch) {
  auto& model = list_.list();
  const auto& lookup = *list_.env().lookup;
  if (batch.replacement) {
    model.replace(std::move(*batch.replacement), lookup);
  } else if (batch.first) {
    model.replace(std::move(batch.entries), lookup);
  } else {
    model.add(std::move(batch.entries), lookup);
  }
  if (auto* locator = Locator::find(list_)) locator->locate();
  if (batch.error) {
    list_.set_status_text(std::move(batch.error));
    list_.set_fetching(false);
    list_.set_loaded(true);
  }
  if (batch.done) {
    list_.set_fetching(false);
    list_.set_loaded(true);
  }
  if (batch.source && batch.source->ping_after_fetch()) {
    if (batch.replaced) {
      list_.ping_stale(batch.since);
    } else if (batch.done) {
      list_.refresh();
    }
  }
  list_.notify();
}

void ListFetch::finish_fetch() {
  if (list_.fetching()) {
    list_.set_fetching(false);
    list_.set_loaded(true);
    list_.notify();
  }
  auto pending = std::exchange(pending_, std::nullopt);
  if (pending) fetch(*pending);
}

}  // namespace state::browser
