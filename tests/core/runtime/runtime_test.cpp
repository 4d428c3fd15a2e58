/*
 * Drives the runtime library through real threads: executors and strands, the channel, timeouts,
 * the blocking pool, transfer threads, task sets and shutdown at process exit. The test body stays
 * on the main thread and hands coroutines to a Runtime, either through run(), which blocks for the
 * result, or as a future when the body must act while the coroutine is still waiting. Short sleeps
 * before such an action give the coroutine time to suspend, so that the wake-up is tested and not
 * a value that was already there. Locals captured by reference must outlive the jobs that use
 * them, so several tests wait on a counter or flag before they return.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/blocking.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stop.h"
#include "core/runtime/task_set.h"
#include "core/runtime/timeout.h"

using namespace std::chrono_literals;
using namespace qlm_core::runtime;

namespace {

// Call this from a thread that does not serve rt, since it blocks until the task is done. Passing
// 10 s records a test failure but does not abandon the task: get() goes on waiting, and it
// rethrows an exception the task ended with.
template <typename T>
T run(Runtime& rt, asio::awaitable<T> task) {
  auto fut = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
  EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
  return fut.get();
}

TEST(Runtime, RunsTwoNamedIoThreads) {
  Runtime rt;
  std::mutex m;
  std::set<std::thread::id> ids;
  std::set<std::string> names;
  std::atomic<int> done{0};
  // Each job holds its thread for 2 ms, so one thread alone would need about 128 ms for all 64.
  // That leaves the second thread ample time to take some, and its id then shows up in the set.
  for (int i = 0; i < 64; ++i) {
    asio::post(rt.executor(), [&] {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::this_thread::sleep_for(2ms);
      std::lock_guard lock(m);
      ids.insert(std::this_thread::get_id());
      names.insert(name);
      // Counted after both inserts, so once the loop below reads 64 the sets are complete and can
      // be read without the lock.
      ++done;
    });
  }
  while (done < 64) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ids.size(), 2u);
  // Two thread ids but a single name: the io threads share it.
  EXPECT_EQ(names, std::set<std::string>{"qlm-io"});
  EXPECT_EQ(Runtime::current(), &rt);
}

TEST(Channel, DeliversInOrderAndClosesWhenSendersGoneAndDrained) {
  Runtime rt;
  auto [tx, rx] = make_channel<int>();
  // A copy is a second sender on the same channel, which stays open until both are reset.
  auto tx2 = tx;
  tx.send(1);
  tx2.send(2);
  tx.reset();
  int v = 0;
  EXPECT_EQ(rx.try_recv(v), TryRecv::Item);
  EXPECT_EQ(v, 1);
  tx2.send(3);
  tx2.reset();
  // Senders are gone but values remain: not closed until drained.
  EXPECT_FALSE(rx.is_closed());
  // The receiver comes in as a parameter, so the coroutine frame holds the reference itself
  // instead of reaching it through a closure. The loop takes 2 and 3, then ends on the empty
  // optional that recv() gives once nothing is queued and no sender is left.
  auto got = run(rt, [](Receiver<int>& r) -> asio::awaitable<std::vector<int>> {
    std::vector<int> out;
    while (auto x = co_await r.recv()) out.push_back(*x);
    co_return out;
  }(rx));
  EXPECT_EQ(got, (std::vector<int>{2, 3}));
  EXPECT_TRUE(rx.is_closed());
  EXPECT_EQ(rx.try_recv(v), TryRecv::Closed);
}

TEST(Channel, WaitingReceiverWakesOnSendAndOnLastSenderDrop) {
  Runtime rt;
  auto [tx, rx] = make_channel<std::string>();
  // recv() has to be suspended before the send, otherwise it would find the value queued and no
  // wake-up would take place.
  auto fut = asio::co_spawn(rt.executor(), rx.recv(), asio::use_future);
  std::this_thread::sleep_for(20ms);
  // The send comes from a thread outside the runtime. Its copy of the sender goes away with the
  // thread, while tx keeps the channel open for the second half.
  std::thread([t = tx] { t.send("hello"); }).join();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.get(), std::optional<std::string>("hello"));

  auto fut2 = asio::co_spawn(rt.executor(), rx.recv(), asio::use_future);
  std::this_thread::sleep_for(20ms);
  // tx is the last sender by now, so this reset must wake the waiting receive with nullopt.
  tx.reset();
  ASSERT_EQ(fut2.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut2.get(), std::nullopt);
}

TEST(Channel, TheSendersGoneWaitEndsWithTheLastSenderWhileValuesStillWait) {
  Runtime rt;
  auto [tx, rx] = make_channel<int>();
  auto second = tx;
  tx.send(1);
  // This wait watches the senders and not the queue: the 1 sent above neither ends it nor is
  // consumed by it, as drain() shows later.
  auto gone = asio::co_spawn(rt.executor(), rx.async_wait_senders_gone(), asio::use_future);
  std::this_thread::sleep_for(20ms);
  tx.reset();
  EXPECT_EQ(gone.wait_for(50ms), std::future_status::timeout) << "one sender is left";
  // Moving the sender into the closure leaves no other owner, so the reset inside the thread is
  // the one that completes the wait.
  std::thread([s = std::move(second)]() mutable { s.reset(); }).join();
  ASSERT_EQ(gone.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(rx.drain(), std::vector<int>{1});
  // Already gone: completes at once.
  auto again = asio::co_spawn(rt.executor(), rx.async_wait_senders_gone(), asio::use_future);
  EXPECT_EQ(again.wait_for(5s), std::future_status::ready);
}

TEST(Timeout, CancelsAWaitForTheSendersToGo) {
  Runtime rt;
  auto [tx, rx] = make_channel<int>();
  // The wait itself has no result to look at, so true marks that it finished; an expired timeout
  // shows as an empty optional instead.
  auto waited = [](Receiver<int>* r) -> asio::awaitable<bool> {
    co_await r->async_wait_senders_gone();
    co_return true;
  };
  EXPECT_FALSE(run(rt, with_timeout(waited(&rx), 30ms)).has_value());
  // The cancelled wait left nothing behind that the last sender could wake.
  tx.reset();
  EXPECT_TRUE(rx.is_closed());
}

TEST(Channel, EndingItWakesTheReceiverWhileSendersRemain) {
  Runtime rt;
  auto [tx, rx] = make_channel<int>();
  auto other = tx;
  tx.send(1);
  tx.end();
  // end() acts on the whole channel, so a sender that was never reset is refused as well.
  EXPECT_FALSE(other.send(2));
  // What was queued before the end still arrives; then the channel reads closed.
  EXPECT_EQ(run(rt, rx.recv()), std::optional<int>(1));
  EXPECT_EQ(run(rt, rx.recv()), std::nullopt);
  EXPECT_TRUE(rx.is_closed());

  auto [tx2, rx2] = make_channel<int>();
  auto waiting = asio::co_spawn(rt.executor(), rx2.recv(), asio::use_future);
  std::this_thread::sleep_for(20ms);
  // The sender is captured by reference and stays alive, which makes end() the cause of the
  // wake-up and not the loss of the last sender.
  std::thread([&t = tx2] { t.end(); }).join();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST(Channel, SendFailsAfterReceiverDropped) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  // The block above moved the receiver into a local and destroyed it, so the same call that
  // returned true before now returns false.
  EXPECT_FALSE(tx.send(2));
  EXPECT_FALSE(tx.receiver_alive());
}

TEST(Timeout, ExpiresAndCancelsAWaitingReceive) {
  Runtime rt;
  auto [tx, rx] = make_channel<int>();
  // tx is alive and silent, so the receive can end only through the timeout.
  auto result = run(rt, with_timeout(rx.recv(), 30ms));
  EXPECT_FALSE(result.has_value());
  // The cancelled waiter is gone: a later value is still delivered to a new receive.
  tx.send(7);
  auto again = run(rt, with_timeout(rx.recv(), 1s));
  ASSERT_TRUE(again.has_value());
  // There are two optionals to unwrap: the outer one says the timeout did not expire, the inner
  // one that the channel was not closed.
  EXPECT_EQ(**again, 7);
}

TEST(Blocking, RunsOffTheIoThreadsAndReturnsTheValue) {
  Runtime rt;
  auto name = run(rt, blocking([] {
                    char n[32] = {};
                    pthread_getname_np(pthread_self(), n, sizeof n);
                    return std::string(n);
                  }));
  EXPECT_NE(name, "qlm-io");
}

TEST(Blocking, AJobThatThrowsCompletesWithAnErrorInsteadOfEndingTheProcess) {
  Runtime rt;
  auto result =
      run(rt, blocking([]() -> qlm_core::Result<int> { throw std::out_of_range("stoul"); }));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().detail(), "internal error: stoul");
  // A job returning a plain int has no place for an error, so the throw comes back as 0, whereas
  // the Result above carries the exception's text.
  auto plain = run(rt, blocking([]() -> int { throw 7; }));
  EXPECT_EQ(plain, 0);
}

TEST(Blocking, TimeoutAbandonsAStuckCallAndDropsItsLateResult) {
  Runtime rt;
  // The call is held until the wait has ended; had the timeout waited for it, the call
  // would end on its own long limit and hand back its value.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  // finished is captured by reference and the job outlives the timeout, so the test must not
  // return before the job has set it; the last loop sees to that. The shared future is copied and
  // needs no such care.
  auto result = run(rt, with_timeout(blocking([&finished, released] {
                                       released.wait_for(10s);
                                       finished = true;
                                       return 5;
                                     }),
                                     20ms));
  EXPECT_FALSE(result.has_value());
  // Still false here, because the job cannot pass its wait before release is set below. The
  // timeout therefore returned without the job.
  EXPECT_FALSE(finished.load());
  release.set_value();
  while (!finished) std::this_thread::sleep_for(5ms);
}

// Transfers each take a thread of their own: as many held at once as the test likes, none
// of them on the blocking pool; once the threads are joined a new one fails at once.
TEST(Transfer, EachJobHasAThreadOfItsOwnAndAJoinedSetRefusesMore) {
  Runtime rt(1, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  constexpr int kHeld = 4;
  std::vector<std::future<std::string>> held;
  for (int i = 0; i < kHeld; ++i) {
    // Each closure holds its own copy of the shared future, so one set_value() lets all four go.
    held.push_back(asio::co_spawn(rt.executor(), transfer([released] {
                                    released.wait();
                                    char n[32] = {};
                                    pthread_getname_np(pthread_self(), n, sizeof n);
                                    return std::string(n);
                                  }),
                                  asio::use_future));
  }
  while (rt.transfers().running() < kHeld) std::this_thread::sleep_for(1ms);
  // The four transfers are still parked here. If they used up the blocking pool, this job could
  // not start and run() would report its 10 s limit.
  EXPECT_EQ(run(rt, blocking([] { return 3; })), 3);
  release.set_value();
  for (auto& h : held) EXPECT_EQ(h.get(), "qlm-http");

  // Joined only after every held job was released and its result read. A transfer started later
  // gets its refusal as an error in the Result, not as an exception.
  rt.transfers().join();
  auto refused = run(rt, transfer([]() -> qlm_core::Result<int> { return 1; }));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().detail(), "could not start a thread");
}

// Both parameters are taken by value, so the coroutine keeps its own copies and may run on after
// the caller's expression has ended.
asio::awaitable<int> sleepy(int ms, int value) {
  co_await sleep_for(std::chrono::milliseconds(ms));
  co_return value;
}

TEST(TaskSet, YieldsResultsAsTasksFinish) {
  Runtime rt;
  auto order = run(rt, []() -> asio::awaitable<std::vector<int>> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    // The set runs its tasks on the executor of the coroutine that awaits them. Spawned as 3, 1, 2
    // with delays of 60, 5 and 30 ms, they come out as 1, 2, 3; next() yields an empty optional
    // once no task is left.
    set.spawn(sleepy(60, 3));
    set.spawn(sleepy(5, 1));
    set.spawn(sleepy(30, 2));
    std::vector<int> out;
    while (auto v = co_await set.next()) out.push_back(*v);
    co_return out;
  }());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskSet, DroppingTheSetCancelsRunningTasks) {
  Runtime rt;
  std::atomic<int> completed{0};
  std::atomic<int> started{0};
  // The coroutine reaches its counters through this closure, so body has to outlive each task
  // started from it. It is declared outside the block that holds the set for that reason.
  auto body = [&]() -> asio::awaitable<int> {
    ++started;
    co_await sleep_for(2s);
    ++completed;
    co_return 1;
  };
  {
    TaskSet<int> set(rt.executor());
    for (int i = 0; i < 4; ++i) set.spawn(body());
    while (started < 4) std::this_thread::sleep_for(1ms);
    // All four have started and sleep for 2 s, so the end of the block destroys the set with
    // running tasks in it.
    EXPECT_EQ(set.running(), 4u);
  }
  // Give the cancellations time to land; the sleeps would take 2 s.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(completed.load(), 0);
}

}  // namespace

namespace {

// Races completing on both io threads at once must stay on one strand per coroutine.
TEST(Runtime, SpawnedCoroutinesGetAStrandOfTheirOwn) {
  Runtime rt;
  auto a = rt.executor();
  auto b = rt.executor();
  using IoStrand = asio::strand<asio::io_context::executor_type>;
  // The executor is type-erased; a non-null target proves that a strand is inside and not the bare
  // io_context executor. Two calls compare unequal because each yields a strand of its own.
  ASSERT_NE(a.target<IoStrand>(), nullptr);
  EXPECT_NE(a, b);
  std::vector<std::future<std::optional<int>>> results;
  for (int i = 0; i < 200; ++i) {
    // Sleep and timeout are both 1 ms, so either may win and the value is left unchecked. What
    // counts is that each of the 200 races completes, and get() would rethrow an exception from
    // one.
    results.push_back(
        asio::co_spawn(rt.executor(), with_timeout(sleepy(1, i), 1ms), asio::use_future));
  }
  for (auto& r : results) {
    ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
    r.get();
  }
}

}  // namespace

namespace {

// Kept with static storage, as a hub held by a test suite or an exit handler is: destroyed
// during the process's exit, after whatever the runtime library keeps statically.
std::unique_ptr<Runtime> g_runtime_ended_at_exit;

TEST(RuntimeDeathTest, ARuntimeEndedAtProcessExitShutsDownCleanly) {
  // In this style the child starts the test binary afresh instead of continuing from a bare fork,
  // which would carry over only the forking thread. The child aborts if the stop flag is already
  // set, so exit code 0 also covers that check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_runtime_ended_at_exit = std::make_unique<Runtime>(1, 1);
        auto stop = stop_flag(g_runtime_ended_at_exit.get());
        if (stop->load()) std::abort();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
