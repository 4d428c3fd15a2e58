/*
 * Drives LogListener through loopback sockets, with LogSender playing the servers that send log
 * datagrams. The usual path is to put the allowed endpoints in the shared filter, start a
 * listener, send datagrams to its local_addr(), then look at the records from next_batch() or the
 * counters from stats(). Listener coroutines run on the fixture's runtime while the test thread
 * blocks on futures, so a counter may lag behind a send and tests poll it before relying on it.
 * Shutdown, dropping the last handle and the keep-alive schedule are covered too.
 */
#include "core/logs/listener.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "core/runtime/runtime.h"
#include "fakes/log_sender.h"

using namespace qlm_core;
using namespace qlm_core::logs::listener;
using namespace std::chrono_literals;
using fakes::LogSender;

namespace {

// Holds one runtime and one filter for a test. The helpers block the calling thread until a
// coroutine has finished on rt, so call them from the test body and not from a coroutine.
class ListenerTest : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> task) {
    auto fut = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    // The fatal ASSERT macros return without a value, which a function returning T cannot do,
    // hence ADD_FAILURE. It only records the time-out; get() below still waits for the result.
    if (fut.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "timed out";
    return fut.get();
  }
  void run(asio::awaitable<void> task) {
    auto fut = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    if (fut.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "timed out";
    fut.get();
  }
  // Leaves port at its default of 0, so the listener picks one and tests read it back from
  // local_addr(). A test that passes no keepalive replaces the 15 s default with nullopt.
  ListenerConfig config(std::optional<std::chrono::milliseconds> keepalive = std::nullopt) {
    ListenerConfig c;
    c.bind = asio::ip::make_address("127.0.0.1");
    c.keepalive = keepalive;
    return c;
  }
  std::shared_ptr<LogListener> start(ListenerConfig c) {
    auto r = run(LogListener::start(c, filter));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    // A failed start is recorded above and gives nullptr, so callers assert on the pointer before
    // they use it.
    return r.ok() ? *r : nullptr;
  }
  // Collects records until n arrived.
  std::vector<Record> collect(LogListener& l, std::size_t n) {
    std::vector<Record> out;
    while (out.size() < n) {
      auto batch = run(l.next_batch(LogListener::kBatch));
      // An empty optional means the listener has ended and its queue is drained. The result can
      // then be shorter than n; it can also be longer, since a batch is never cut to fit.
      if (!batch) break;
      for (auto& r : *batch) out.push_back(std::move(r));
    }
    return out;
  }

  runtime::Runtime rt;
  // Each listener of a test shares this object, so set_servers() also reaches one that is already
  // running.
  std::shared_ptr<Filter> filter = std::make_shared<Filter>();
};

TEST(ListenerDefaults, MatchWhatTheApplicationPasses) {
  const ListenerConfig c;
  EXPECT_EQ(c.bind, asio::ip::make_address("0.0.0.0"));
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.keepalive, std::chrono::milliseconds(15s));
  EXPECT_EQ(c.queue, 10000u);
  EXPECT_EQ(c.rate, 200u);
  EXPECT_EQ(c.burst, 1000u);
  EXPECT_EQ(c.prune_every, 60s);
  EXPECT_EQ(LogListener::kBatch, 1000u);
}

TEST_F(ListenerTest, StartRefusesBadParametersAndBusyPorts) {
  // One value is zero in each pair, which shows that either alone is enough for the refusal and
  // that both give the same text.
  for (auto [queue, burst] : {std::pair<std::size_t, std::uint32_t>{0, 10}, {10, 0}}) {
    auto c = config();
    c.queue = queue;
    c.burst = burst;
    auto r = run(LogListener::start(c, filter));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "invalid input: queue and burst must be greater than zero");
  }
  auto first = start(config());
  ASSERT_TRUE(first);
  const auto port = first->local_addr().port();
  EXPECT_GE(port, LogListener::kFirstDynamicPort);
  auto c = config();
  c.port = port;
  auto busy = run(LogListener::start(c, filter));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().text(), "network error: cannot listen on UDP port " +
                                     std::to_string(port) + ": address already in use");
  run(first->shutdown());
}

TEST_F(ListenerTest, ReceivesAllThreeFormsFromAllowedServers) {
  LogSender server;
  // Bound to another loopback address than the server, so its endpoint does not match the only one
  // in the filter.
  LogSender stranger(0, "127.0.0.9");
  filter->set_servers({{server.local(), "srv"}});
  auto listener = start(config());
  ASSERT_TRUE(listener);
  const auto to = listener->local_addr();
  stranger.send_plain("L nope", to);
  server.send_plain("L 03/14/2024 - 21:05:09: \"Bob<2><S><CT>\" entered the game", to);
  server.send_short("L short form", to);
  server.send_secret("42", "L secret form", to);
  auto records = collect(*listener, 3);
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    EXPECT_EQ(r.server, "srv");
    EXPECT_EQ(r.sender, server.local());
  }
  ASSERT_TRUE(records[0].event);
  EXPECT_TRUE(std::holds_alternative<logs::parse::Entered>(*records[0].event));
  // The line comes without its header, and in the third form also without the secret 42.
  EXPECT_EQ(records[1].line, "L short form");
  EXPECT_EQ(records[2].line, "L secret form");
  // The stranger came first, so its datagram was already counted.
  auto stats = listener->stats();
  EXPECT_EQ(stats.received, 4u);
  EXPECT_EQ(stats.rejected, 1u);
  EXPECT_EQ(stats.lines, 3u);
  run(listener->shutdown());
}

TEST_F(ListenerTest, ShutdownDrainsThenEnds) {
  LogSender server;
  filter->set_servers({{server.local(), "srv"}});
  auto listener = start(config());
  ASSERT_TRUE(listener);
  for (const char* line : {"L one", "L two"}) server.send_plain(line, listener->local_addr());
  while (listener->stats().lines < 2) std::this_thread::sleep_for(1ms);
  run(listener->shutdown());
  // The limit of 1 leaves the second line queued. The next call must still deliver it after the
  // shutdown, and only the call after that reports the end.
  auto batch = run(listener->next_batch(1));
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->at(0).line, "L one");
  batch = run(listener->next_batch(10));
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->at(0).line, "L two");
  EXPECT_FALSE(run(listener->next_batch(10)));
}

TEST_F(ListenerTest, ShutdownWakesAWaitingConsumer) {
  auto listener = start(config());
  ASSERT_TRUE(listener);
  auto waiting = asio::co_spawn(rt.executor(), listener->next_batch(10), asio::use_future);
  // Gives the consumer time to park. If the shutdown came first, the test would pass without a
  // wake-up ever being needed.
  std::this_thread::sleep_for(20ms);
  run(listener->shutdown());
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST_F(ListenerTest, KeepAlivesGoOutAtStartAndWhenServersChange) {
  LogSender server;
  server.set_answering(true);
  // The list given before the start is a stored change: it makes one pass besides the
  // first tick's.
  filter->set_servers({{server.local(), "srv"}});
  // With a period of one hour no second tick can fall within the test, so each request seen comes
  // from the start or from a change of servers.
  auto listener = start(config(1h));
  ASSERT_TRUE(listener);
  for (int i = 0; i < 2; ++i) {
    auto request = server.receive(5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, keepalive_request());
    EXPECT_EQ(request->size(), 25u);
  }
  while (listener->stats().keepalive_replies < 2) std::this_thread::sleep_for(1ms);
  // Setting an identical list still counts as a change and causes one more pass, the third.
  filter->set_servers({{server.local(), "srv"}});
  ASSERT_TRUE(server.receive(5s));
  while (listener->stats().keepalive_replies < 3) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(server.receive(20ms));
  auto stats = listener->stats();
  EXPECT_EQ(stats.keepalives_sent, 3u);
  // Keep-alive replies count as received datagrams but not as lines: three requests, three
  // replies, no line.
  EXPECT_EQ(stats.received, 3u);
  EXPECT_EQ(stats.lines, 0u);
  run(listener->shutdown());
}

TEST_F(ListenerTest, KeepAlivesRepeatAtTheirPeriodAndNotWhenZero) {
  LogSender server;
  filter->set_servers({{server.local(), "srv"}});
  auto listener = start(config(5ms));
  ASSERT_TRUE(listener);
  // The start accounts for two requests, the first tick's and the stored change's, so only the
  // third proves that the period repeats.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(server.receive(5s));
  run(listener->shutdown());

  LogSender quiet;
  filter->set_servers({{quiet.local(), "srv"}});
  auto idle = start(config(0ms));
  ASSERT_TRUE(idle);
  // A period of zero silences the pass on a change as well, not just the ticks.
  filter->set_servers({{quiet.local(), "srv"}});
  EXPECT_FALSE(quiet.receive(50ms));
  EXPECT_EQ(idle->stats().keepalives_sent, 0u);
  run(idle->shutdown());
}

TEST_F(ListenerTest, DroppingTheHandleStopsTheTasks) {
  LogSender server;
  filter->set_servers({{server.local(), "srv"}});
  auto listener = start(config());
  ASSERT_TRUE(listener);
  const auto port = listener->local_addr().port();
  listener.reset();
  // The port comes free once the tasks have ended.
  auto c = config();
  c.port = port;
  std::shared_ptr<LogListener> again;
  // The tasks end some time after the handle is gone, so binding is retried up to 500 times with 2
  // ms between tries, about a second in all.
  for (int i = 0; i < 500 && !again; ++i) {
    auto r = run(LogListener::start(c, filter));
    if (r.ok())
      again = *r;
    else
      std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(again);
  run(again->shutdown());
}

}  // namespace
