/*
 * Checks that spawn_on runs a coroutine on a runtime and hands its outcome to a callback on the UI
 * thread. A value arrives filled; an exception or a destroyed runtime arrives as an empty
 * optional; a destroyed owner gets no call. The tests pump the Qt event loop themselves, since the
 * callback runs from it.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app_fixture.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "services/spawn.h"

namespace {

using qlm_core::runtime::Runtime;

asio::awaitable<int> answer(int value) {
  co_return value;
}

asio::awaitable<int> fail() {
  throw std::runtime_error("boom");
  // Not reached, but it makes this function a coroutine, so the exception is thrown when it runs
  // and not at the call.
  co_return 0;
}

// Owns the receiver by value, so it lives as long as the coroutine. A closed channel gives -1.
asio::awaitable<int> wait_for(qlm_core::runtime::Receiver<int> rx) {
  auto v = co_await rx.recv();
  co_return v.value_or(-1);
}

asio::awaitable<int> never_ends() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  co_return 1;
}

// Runs the event loop until `done` holds; the bridge always delivers, so this ends.
template <typename F>
void pump_until(F done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
}

TEST(Spawn, DeliversTheResultOnTheUiThread) {
  Runtime rt;
  QObject owner;
  // The outer optional tells that the callback ran, the inner one holds the outcome it was given.
  std::optional<std::optional<int>> got;
  QThread* thread = nullptr;
  services::spawn_on<int>(rt, &owner, answer(42), [&](std::optional<int> r) {
    got = r;
    thread = QThread::currentThread();
  });
  pump_until([&] { return got.has_value(); });
  EXPECT_EQ(*got, std::optional<int>(42));
  EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(Spawn, UnhandledFailureGivesTheEmptyOutcome) {
  Runtime rt;
  QObject owner;
  std::optional<std::optional<int>> got;
  services::spawn_on<int>(rt, &owner, fail(), [&](std::optional<int> r) { got = r; });
  pump_until([&] { return got.has_value(); });
  EXPECT_EQ(*got, std::nullopt);
}

TEST(Spawn, DroppedRuntimeGivesTheEmptyOutcome) {
  auto rt = std::make_unique<Runtime>();
  QObject owner;
  std::optional<std::optional<int>> got;
  services::spawn_on<int>(*rt, &owner, never_ends(), [&](std::optional<int> r) { got = r; });
  // Destroys the runtime while the timer is still pending, long before its hour is over.
  rt.reset();
  pump_until([&] { return got.has_value(); });
  EXPECT_EQ(*got, std::nullopt);
}

TEST(Spawn, ResultForAReleasedOwnerIsDroppedQuietly) {
  Runtime rt(1, 1);  // one worker: the two tasks finish in the order they are resumed
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  auto owner = std::make_unique<QObject>();
  int calls = 0;
  services::spawn_on<int>(rt, owner.get(), wait_for(std::move(rx)),
                          [&](std::optional<int>) { ++calls; });
  // The owner must go before the send, so that the result is produced for an object already
  // destroyed.
  owner.reset();
  tx.send(7);
  QObject live;
  std::optional<int> sentinel;
  services::spawn_on<int>(rt, &live, answer(1), [&](std::optional<int> r) { sentinel = r; });
  pump_until([&] { return sentinel.has_value(); });
  // One more pass handles events still queued, so a late call would be counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
