#include "core/logs/notify.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace qlm_core::logs {

Notify::Notify() : state_(std::make_shared<State>()) {}

void Notify::wake_all(bool store) {
  std::list<Waiter> woken;
  {
    std::lock_guard lock(state_->mutex);
    if (store) state_->stored = true;
    woken.swap(state_->waiters);
  }
  for (auto& w : woken) w.complete({});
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
  auto init = [](auto handler, std::shared_ptr<State> state) {
    auto executor = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    Complete complete = [h = std::move(handler), executor, slot](std::error_code ec) mutable {
      asio::post(executor, [h = std::move(h), ec, slot]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(h)(ec);
      });
    };
    std::unique_lock lock(state->mutex);
    if (state->stored) {
      lock.unlock();
      complete({});
      return;
    }
    const std::uint64_t id = ++state->next_id;
    state->waiters.push_back({id, std::move(complete)});
    // Assigned under the lock so a wake-up on another thread cannot clear it first.
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
        auto st = weak.lock();
        if (!st) return;
        Complete taken;
        {
          std::lock_guard guard(st->mutex);
          for (auto it = st->waiters.begin(); it != st->waiters.end(); ++it) {
            if (it->id == id) {
              taken = std::move(it->complete);
              st->waiters.erase(it);
              break;
            }
          }
        }
        if (taken) taken(asio::error::operation_aborted);
      });
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      init, asio::use_awaitable, state_);
}

asio::awaitable<void> Notify::wait() {
  co_await signalled();
  take();
}

}  // namespace qlm_core::logs
