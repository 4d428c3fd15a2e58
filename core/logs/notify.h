#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <vector>

namespace qlm_core::logs {

// A wake-up signal that keeps at most one stored wake-up: a signal raised while nobody
// waits is not lost and does not accumulate. Waiting does not consume the wake-up; take()
// does, once the waiter has won any race it was part of, so a wait cancelled by a race
// (op || timer) never loses one.
//
// Each wait is a timer operation owned by the waiter's I/O context, and the notifier holds
// only a weak reference to it: a runtime that stops with a waiter still parked destroys
// that waiter's coroutine, instead of the notifier keeping it (and whatever it owns,
// often the notifier itself) alive.
class Notify {
 public:
  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Stores the wake-up and wakes every waiter.
  void notify_one();
  // Wakes every current waiter; stores nothing.
  void notify_waiters();
  // Consumes the stored wake-up; false when there was none.
  bool take();
  // Ends when a wake-up is stored (at once if one is) or notify_waiters() is called.
  // Honours cancellation.
  asio::awaitable<void> signalled();
  // signalled(), then take().
  asio::awaitable<void> wait();

 private:
  struct Wait;
  struct State {
    std::mutex mutex;
    bool stored = false;
    std::vector<std::weak_ptr<Wait>> waiters;
  };
  void wake_all(bool store);

  std::shared_ptr<State> state_;
};

}  // namespace qlm_core::logs
