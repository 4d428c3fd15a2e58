#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <memory>
#include <vector>

#include "app_fixture.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "services/stream.h"

namespace {

using namespace std::chrono_literals;
using qlm_core::runtime::Runtime;
using qlm_core::runtime::Sender;

// Runs the event loop until `done` holds (or a generous bound passes, failing the test).
template <typename F>
bool pumped_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

// Waits without running the event loop, so deliveries stay queued.
template <typename F>
bool wait_quietly(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QThread::msleep(1);
  }
  return true;
}

// What a stream delivered, as the UI saw it.
struct Seen {
  std::vector<std::vector<int>> batches;
  int ends = 0;
  bool off_thread = false;

  services::Stream<int> stream(qlm_core::runtime::Receiver<int> receiver,
                               std::chrono::milliseconds period = 0ms) {
    return {.receiver = std::move(receiver),
            .period = period,
            .on_batch =
                [this](std::vector<int> batch) {
                  off_thread |= QThread::currentThread() != QCoreApplication::instance()->thread();
                  batches.push_back(std::move(batch));
                },
            .on_end = [this] { ++ends; }};
  }
  std::vector<int> items() const {
    std::vector<int> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

struct Owner : QObject {
  explicit Owner(Runtime& rt) : streams(this, &rt) {}
  services::Streams streams;
};

TEST(Stream, BatchesInOrderOnTheUiThreadThenEndsOnce) {
  Runtime rt;
  Owner owner(rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  for (int i = 1; i <= 3; ++i) tx.send(i);
  owner.streams.start(seen.stream(std::move(rx), 5ms));
  EXPECT_EQ(owner.streams.running(), 1u);
  // Everything waiting when the first item is taken travels in one batch.
  ASSERT_TRUE(pumped_until([&] { return seen.batches.size() == 1; }));
  EXPECT_EQ(seen.batches[0], (std::vector<int>{1, 2, 3}));
  for (int i = 4; i <= 40; ++i) tx.send(i);
  tx.reset();
  ASSERT_TRUE(pumped_until([&] { return seen.ends == 1; }));
  std::vector<int> expected(40);
  for (int i = 0; i < 40; ++i) expected[i] = i + 1;
  EXPECT_EQ(seen.items(), expected);
  for (const auto& b : seen.batches) EXPECT_FALSE(b.empty());
  EXPECT_FALSE(seen.off_thread);
  EXPECT_EQ(owner.streams.running(), 0u);
  // Nothing more comes after the end.
  QThread::msleep(10);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.ends, 1);
}

TEST(Stream, TheLastItemClosesItsBatchAndEndsTheStream) {
  Runtime rt;
  Owner owner(rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  for (int i : {1, 2, -1, 3}) tx.send(i);
  auto stream = seen.stream(std::move(rx), 1ms);
  stream.last = [](const int& v) { return v < 0; };
  owner.streams.start(std::move(stream));
  ASSERT_TRUE(pumped_until([&] { return seen.ends == 1; }));
  EXPECT_EQ(seen.items(), (std::vector<int>{1, 2, -1}));
  // The receiver is gone although a sender still lives.
  EXPECT_TRUE(wait_quietly([&] { return !tx.receiver_alive(); }));
}

TEST(Stream, ABatchGatheringWhenTheProducersFinishIsDeliveredWithoutWaitingThePeriod) {
  Runtime rt;
  Owner owner(rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  // A period far longer than the pump below may wait.
  owner.streams.start(seen.stream(std::move(rx), std::chrono::minutes(10)));
  tx.send(1);
  tx.send(2);
  tx.reset();
  ASSERT_TRUE(pumped_until([&] { return seen.ends == 1; }));
  EXPECT_EQ(seen.batches, (std::vector<std::vector<int>>{{1, 2}}));
}

struct StopCase {
  const char* name;
  void (*stop)(std::unique_ptr<Owner>& owner);
};

class StreamStop : public testing::TestWithParam<StopCase> {};

// A batch held back by a long period is never delivered once the stream stops, and the
// producer learns the receiver is gone.
TEST_P(StreamStop, DropsTheReceiverAndDeliversNothing) {
  Runtime rt;
  auto owner = std::make_unique<Owner>(rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  owner->streams.start(seen.stream(std::move(rx), std::chrono::hours(1)));
  tx.send(1);
  QThread::msleep(5);
  QCoreApplication::processEvents();
  GetParam().stop(owner);
  ASSERT_TRUE(pumped_until([&] { return !tx.receiver_alive(); }));
  EXPECT_FALSE(tx.send(2));
  tx.reset();
  QThread::msleep(5);
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.batches.empty());
  EXPECT_EQ(seen.ends, 0);
}

// Deliveries already queued for the UI when the stream stops are dropped too.
TEST_P(StreamStop, DropsDeliveriesAlreadyOnTheirWay) {
  Runtime rt;
  auto owner = std::make_unique<Owner>(rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  auto stream = seen.stream(std::move(rx));
  stream.last = [](const int& v) { return v < 0; };
  owner->streams.start(std::move(stream));
  tx.send(1);
  tx.send(-1);
  // The task has handed over its batch and its end once it dropped the receiver.
  ASSERT_TRUE(wait_quietly([&] { return !tx.receiver_alive(); }));
  GetParam().stop(owner);
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.batches.empty());
  EXPECT_EQ(seen.ends, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StreamStop,
    testing::Values(StopCase{"Stop", [](std::unique_ptr<Owner>& o) { o->streams.stop(); }},
                    StopCase{"OwnerGone", [](std::unique_ptr<Owner>& o) { o.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The owner is watched on its own too: a set that outlives it delivers nothing.
TEST(Stream, NothingReachesAReleasedOwner) {
  Runtime rt;
  auto owner = std::make_unique<QObject>();
  services::Streams streams(owner.get(), &rt);
  Seen seen;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  streams.start(seen.stream(std::move(rx)));
  tx.send(1);
  tx.reset();
  ASSERT_TRUE(wait_quietly([&] { return !tx.receiver_alive(); }));
  owner.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.batches.empty());
  EXPECT_EQ(seen.ends, 0);
}

TEST(Stream, ACallbackMayStopItsOwnSetAndStartAgain) {
  Runtime rt;
  Owner owner(rt);
  Seen first;
  Seen second;
  auto [tx, rx] = qlm_core::runtime::make_channel<int>();
  auto [tx2, rx2] = qlm_core::runtime::make_channel<int>();
  auto stream = first.stream(std::move(rx));
  stream.on_batch =
      [&, rx2 = std::make_shared<decltype(rx2)>(std::move(rx2))](std::vector<int> batch) {
        first.batches.push_back(std::move(batch));
        owner.streams.stop();
        owner.streams.start(second.stream(std::move(*rx2)));
      };
  owner.streams.start(std::move(stream));
  tx.send(1);
  ASSERT_TRUE(pumped_until([&] { return first.batches.size() == 1; }));
  tx2.send(2);
  tx2.reset();
  ASSERT_TRUE(pumped_until([&] { return second.ends == 1; }));
  EXPECT_EQ(second.items(), std::vector<int>{2});
  EXPECT_EQ(first.ends, 0);
  EXPECT_TRUE(pumped_until([&] { return !tx.receiver_alive(); }));
}

}  // namespace
