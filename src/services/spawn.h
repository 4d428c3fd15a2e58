#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/runtime/runtime.h"
#include "services/services.h"

namespace services {

namespace detail {

// The one-shot hand-over to the UI thread. Dropped without a result (the task failed, or
// the runtime went away with it), it delivers the empty outcome.
template <typename T>
class Delivery {
 public:
  Delivery(QObject* owner, std::function<void(std::optional<T>)> done)
      : owner_(owner), done_(std::move(done)) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  ~Delivery() { send(std::nullopt); }

  void send(std::optional<T> result) {
    if (sent_.exchange(true)) return;
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [owner = owner_, done = std::move(done_), result = std::move(result)]() mutable {
          // The owner was released meanwhile: the result is dropped without a trace.
          if (!owner) return;
          done(std::move(result));
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> owner_;
  std::function<void(std::optional<T>)> done_;
  std::atomic<bool> sent_{false};
};

}  // namespace detail

// The bridge from UI code to the runtime and back: starts `task` on the runtime at once and
// later calls `done` on the UI thread with its result, or with std::nullopt (the empty
// outcome) when the task ended without one: an exception, or the runtime dropped. Each
// caller turns the empty outcome into its own error text. When `owner` (the entity or view
// that asked) is gone by then, `done` is not called. T must be default-constructible and
// copyable (Result<...> is).
//
//   services::spawn(this, fetch(address), [this](std::optional<Result<Info>> r) {
//     if (!r) return fail("cancelled");
//     ...
//   });
template <typename T>
void spawn_on(qlm_core::runtime::Runtime& runtime, QObject* owner, asio::awaitable<T> task,
              std::function<void(std::optional<T>)> done) {
  auto delivery = std::make_shared<detail::Delivery<T>>(owner, std::move(done));
  asio::co_spawn(runtime.executor(), std::move(task),
                 [delivery](std::exception_ptr error, T value) {
                   if (error) {
                     delivery->send(std::nullopt);
                   } else {
                     delivery->send(std::optional<T>(std::move(value)));
                   }
                 });
}

// The same on the hub's runtime (services::services()).
template <typename T>
void spawn(QObject* owner, asio::awaitable<T> task, std::function<void(std::optional<T>)> done) {
  spawn_on(services()->runtime(), owner, std::move(task), std::move(done));
}

}  // namespace services
