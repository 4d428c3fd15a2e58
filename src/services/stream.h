#pragma once

// The runtime→UI stream bridge: a runtime task that produces many results (query answers,
// list pages, log lines, RCON output, recorder batches) sends them into a Channel; the
// bridge takes them in batches and hands each batch to the UI thread. Never write another
// batching loop.
//
// Delivery rules:
// - The bridge waits for an item, lets `period` pass (less once every sender is gone), takes
//   everything already waiting and calls `on_batch` on the UI thread with that batch, in the
//   order the items were sent.
//   A batch is never empty. With a zero period a batch is what was waiting at the first item.
// - Once every sender is gone and the queue is drained, `on_end` is called once on the UI
//   thread, after the last batch. An item for which `last` holds ends the stream the same
//   way: it closes its batch, later items are never read, and `on_end` follows.
// - `stop()`, the death of the stream set (kept as a member of its owner) or of `owner`
//   stops every stream of the set: nothing more is delivered, not even a batch already on its
//   way, and the receivers are dropped so their senders see `send()` fail.
// - Callbacks run on the UI thread only; they may call stop() or start() on their own set.
// - The runtime outlives the set, or `keep_alive` keeps the runtime's owner alive.
//
//   // A member of the owner, declared after what its callbacks use:
//   services::Streams streams_{this, env_.runtime, env_.keep_alive};
//
//   auto [sender, receiver] = qlm_core::runtime::make_channel<Answer>();
//   asio::co_spawn(runtime.executor(), produce(std::move(sender)), asio::detached);
//   streams_.start<Answer>({
//       .receiver = std::move(receiver),
//       .period = std::chrono::milliseconds(settings.batchMs),
//       .on_batch = [this](std::vector<Answer> batch) { apply(std::move(batch)); },
//       .on_end = [this] { finish(); },
//   });

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_set.h"

namespace services {

// One stream: where its items come from, how long a batch gathers, and what the UI does.
template <typename T>
struct Stream {
  qlm_core::runtime::Receiver<T> receiver{};
  std::chrono::milliseconds period{0};
  std::function<void(std::vector<T>)> on_batch{};
  std::function<void()> on_end{};        // optional
  std::function<bool(const T&)> last{};  // optional; runs on the runtime
};

namespace detail {

struct StreamDone {};

struct HandlersBase {
  virtual ~HandlersBase() = default;
};

template <typename T>
struct Handlers : HandlersBase {
  std::function<void(std::vector<T>)> on_batch;
  std::function<void()> on_end;
};

// The UI-thread side of a stream set: the handlers of every stream still running. Only
// the UI thread locks it; the runtime tasks carry weak copies into their deliveries.
struct StreamBoard {
  QPointer<QObject> owner;
  std::unordered_map<std::uint64_t, std::shared_ptr<HandlersBase>> running;

  std::shared_ptr<HandlersBase> find(std::uint64_t id) const {
    if (!owner) return nullptr;
    auto found = running.find(id);
    return found == running.end() ? nullptr : found->second;
  }
};

template <typename F>
void to_ui(F fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

template <typename T>
void deliver_batch(const std::weak_ptr<StreamBoard>& board, std::uint64_t id,
                   std::vector<T> batch) {
  to_ui([board, id, batch = std::move(batch)]() mutable {
    auto live = board.lock();
    if (!live) return;
    // Held here so a callback that stops the set cannot destroy what is running.
    auto handlers = live->find(id);
    if (!handlers) return;
    static_cast<Handlers<T>&>(*handlers).on_batch(std::move(batch));
  });
}

template <typename T>
void deliver_end(const std::weak_ptr<StreamBoard>& board, std::uint64_t id) {
  to_ui([board, id] {
    auto live = board.lock();
    if (!live) return;
    auto handlers = live->find(id);
    if (!handlers) return;
    live->running.erase(id);
    auto& h = static_cast<Handlers<T>&>(*handlers);
    if (h.on_end) h.on_end();
  });
}

inline asio::awaitable<bool> cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

template <typename T>
asio::awaitable<StreamDone> pump(qlm_core::runtime::Receiver<T> receiver,
                                 std::chrono::milliseconds period,
                                 std::function<bool(const T&)> last,
                                 std::weak_ptr<StreamBoard> board, std::uint64_t id) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::optional<T> first = co_await receiver.recv();
    if (co_await cancelled()) co_return StreamDone{};
    if (!first) break;
    bool ended = last && last(*first);
    std::vector<T> batch;
    batch.push_back(std::move(*first));
    if (!ended) {
      if (period.count() > 0 && !receiver.senders_gone()) {
        // Gathers for the period, but stops as soon as the producers are done: the last
        // batch of a round should not wait for items that cannot come.
        using namespace asio::experimental::awaitable_operators;
        timer.expires_after(period);
        co_await (timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) ||
                  receiver.async_wait_senders_gone(asio::use_awaitable));
        if (co_await cancelled()) co_return StreamDone{};
      }
      if (last) {
        // One at a time, so nothing after the last item is taken.
        while (!ended) {
          auto one = receiver.drain(1);
          if (one.empty()) break;
          ended = last(one.front());
          batch.push_back(std::move(one.front()));
        }
      } else {
        for (auto& more : receiver.drain()) batch.push_back(std::move(more));
      }
    }
    deliver_batch<T>(board, id, std::move(batch));
    if (ended) break;
  }
  deliver_end<T>(board, id);
  co_return StreamDone{};
}

}  // namespace detail

// The streams of one owner. Keep it as a member of the owner, so the owner's death stops
// them; see the delivery rules above.
class Streams {
 public:
  // Streams on `runtime`; none start while it is null. `keep_alive` holds the runtime's
  // owner for as long as the set lives.
  Streams(QObject* owner, qlm_core::runtime::Runtime* runtime,
          std::shared_ptr<void> keep_alive = {});
  // Streams on the services hub's runtime, looked up at the first start.
  explicit Streams(QObject* owner);
  ~Streams();
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  template <typename T>
  void start(Stream<T> stream) {
    auto* executor_source = runtime();
    if (!executor_source) return;
    const std::uint64_t id = ++next_id_;
    auto handlers = std::make_shared<detail::Handlers<T>>();
    handlers->on_batch = std::move(stream.on_batch);
    handlers->on_end = std::move(stream.on_end);
    board_->running.emplace(id, std::move(handlers));
    tasks(*executor_source)
        .spawn(detail::pump<T>(std::move(stream.receiver), stream.period, std::move(stream.last),
                               std::weak_ptr<detail::StreamBoard>(board_), id));
  }

  // Stops every running stream; later starts run as usual.
  void stop();
  // Streams started and neither ended nor stopped.
  std::size_t running() const { return board_->running.size(); }

 private:
  qlm_core::runtime::Runtime* runtime();
  qlm_core::runtime::TaskSet<detail::StreamDone>& tasks(qlm_core::runtime::Runtime& runtime);

  // Declared first, so the runtime's owner goes last.
  std::shared_ptr<void> keep_alive_;
  qlm_core::runtime::Runtime* runtime_ = nullptr;
  bool from_hub_ = false;
  std::shared_ptr<detail::StreamBoard> board_;
  std::unique_ptr<qlm_core::runtime::TaskSet<detail::StreamDone>> tasks_;
  std::uint64_t next_id_ = 0;
};

}  // namespace services
