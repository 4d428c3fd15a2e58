#include "core/logs/notify.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>

#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"

using namespace std::chrono_literals;
using qlm_core::logs::Notify;
using namespace qlm_core::runtime;

namespace {

class NotifyTest : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> task) {
    // A strand, as every race (op || timer) needs on a multi-threaded runtime.
    auto fut = asio::co_spawn(asio::make_strand(rt.executor()), std::move(task), asio::use_future);
    EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
    return fut.get();
  }
  bool woke(std::chrono::milliseconds limit) { return run(with_timeout(notify.wait(), limit)); }

  Runtime rt;
  Notify notify;
};

TEST_F(NotifyTest, KeepsOneStoredWakeUp) {
  notify.notify_one();
  notify.notify_one();
  EXPECT_TRUE(woke(5s));
  EXPECT_FALSE(woke(10ms));
}

TEST_F(NotifyTest, NotifyWaitersWakesEveryWaiterAndStoresNothing) {
  // A waiter registers in its first run, before it parks; a strand runs in order, so once
  // a task queued after both has run, both are waiting.
  auto strand = asio::make_strand(rt.executor());
  auto a = asio::co_spawn(strand, notify.wait(), asio::use_future);
  auto b = asio::co_spawn(strand, notify.wait(), asio::use_future);
  asio::co_spawn(
      strand, []() -> asio::awaitable<void> { co_return; }(), asio::use_future)
      .get();
  notify.notify_waiters();
  EXPECT_EQ(a.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(woke(10ms));
}

TEST_F(NotifyTest, ARaceLostToATimerKeepsTheWakeUp) {
  using namespace asio::experimental::awaitable_operators;
  for (int i = 0; i < 20; ++i) {
    notify.notify_one();
    auto first = run([this]() -> asio::awaitable<std::size_t> {
      auto r = co_await (sleep_for(0ms) || notify.signalled());
      if (r.index() == 1) notify.take();
      co_return r.index();
    }());
    // Exactly one of the race and the next wait consumed the wake-up.
    EXPECT_EQ(woke(first == 0 ? 5s : 10ms), first == 0);
  }
}

TEST_F(NotifyTest, CancelledWaitLeavesNoWaiterBehind) {
  EXPECT_FALSE(woke(5ms));
  notify.notify_one();
  EXPECT_TRUE(notify.take());
  EXPECT_FALSE(notify.take());
}

// A waiter that owns its notifier (the listener's tasks do) must not outlive a runtime that
// stops without cancelling it.
TEST(NotifyLifetime, AParkedWaiterEndsWithItsRuntime) {
  struct Owner {
    Notify notify;
  };
  std::weak_ptr<Owner> watched;
  {
    Runtime runtime;
    auto owner = std::make_shared<Owner>();
    watched = owner;
    auto strand = runtime.executor();
    asio::co_spawn(
        strand,
        [](std::shared_ptr<Owner> o) -> asio::awaitable<void> {
          co_await o->notify.wait();
        }(std::move(owner)),
        asio::detached);
    // The strand runs in order: once a task queued after the waiter has run, it is parked.
    asio::co_spawn(
        strand, []() -> asio::awaitable<void> { co_return; }(), asio::use_future)
        .get();
  }
  EXPECT_TRUE(watched.expired());
}

}  // namespace
