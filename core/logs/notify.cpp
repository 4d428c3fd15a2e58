#include "core/logs/notify.h"

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <system_error>

namespace qlm_core::logs {

// A parked waiter: a timer that never expires on its own, cancelled to wake it.
struct Notify::Wait {
  explicit Wait(const asio::any_io_executor& executor)
      : timer(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
  std::atomic<bool> woken{false};
};

Notify::Notify() : state_(std::make_shared<State>()) {}

void Notify::wake_all(bool store) {
  std::vector<std::weak_ptr<Wait>> woken;
  {
    std::lock_guard lock(state_->mutex);
    if (store) state_->stored = true;
    woken.swap(state_->waiters);
  }
  for (auto& weak : woken) {
    auto wait = weak.lock();
    if (!wait) continue;
    wait->woken.store(true);
    // The timer belongs to the waiter's executor; only that executor may touch it.
    asio::post(wait->timer.get_executor(), [weak] {
      if (auto w = weak.lock()) w->timer.cancel();
    });
  }
}

void Notify::notify_one() {
  wake_all(true);
}

void Notify::notify_waiters() {
  wake_all(false);
}

bool Notify::take() {
  std::lock_guard lock(state_->mutex);
  const bool was = state_->stored;
  state_->stored = false;
  return was;
}

asio::awaitable<void> Notify::signalled() {
  auto wait = std::make_shared<Wait>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stored) co_return;
    // Waits ended by cancellation leave expired entries; drop them as new ones come.
    std::erase_if(state_->waiters, [](const std::weak_ptr<Wait>& w) { return w.expired(); });
    state_->waiters.push_back(wait);
  }
  auto [ec] = co_await wait->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (!wait->woken.load()) {
    throw std::system_error(ec ? ec : std::error_code(asio::error::operation_aborted));
  }
}

asio::awaitable<void> Notify::wait() {
  co_await signalled();
  take();
}

}  // namespace qlm_core::logs
