#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"
#include "services/query/worker.h"

namespace {

using namespace std::chrono_literals;
using namespace services::query;
using qlm_core::a2s::Engine;
using qlm_core::runtime::make_channel;
using qlm_core::runtime::Receiver;
using qlm_core::runtime::Runtime;
using qlm_core::runtime::Sender;

// A querier whose queries wait until the test releases them, one gate per address.
class GatedQuerier : public Querier {
 public:
  GatedQuerier() {
    auto [tx, rx] = make_channel<std::string>();
    started_tx_ = std::move(tx);
    started_ = std::move(rx);
  }

  // Counts the query as in flight, announces its start, then waits for a code from release. Code 1
  // gives the error result; another code, or a closed gate, gives info named after the address.
  asio::awaitable<QueryResult> query(std::string address, Engine) override {
    Receiver<int>* gate;
    {
      std::lock_guard lock(mutex_);
      auto& slot = gates_[address];
      // A second query for the same address reuses the gate, so each code sent lets just one of
      // them go on.
      if (!slot.rx) {
        auto [tx, rx] = make_channel<int>();
        slot.tx = std::move(tx);
        slot.rx = std::make_unique<Receiver<int>>(std::move(rx));
      }
      // The pointer is used after the lock is gone. It stays valid because the receiver is on the
      // heap and is replaced only by prepare, which must therefore not be called while a query of
      // this address waits.
      gate = slot.rx.get();
      ++in_flight_[host_key(address)];
      max_in_flight_[host_key(address)] =
          std::max(max_in_flight_[host_key(address)], in_flight_[host_key(address)]);
    }
    // Sent after the counters are raised, so a test that has seen the start also finds it in
    // max_in_flight.
    started_tx_.send(address);
    // Lowers the count when the coroutine ends, and also when its frame is destroyed while still
    // waiting at the gate.
    struct Leave {
      GatedQuerier* q;
      std::string key;
      ~Leave() {
        std::lock_guard lock(q->mutex_);
        --q->in_flight_[key];
      }
    } leave{this, host_key(address)};
    auto code = co_await gate->recv();
    if (code && *code == 1) co_return std::string("no response from server");
    qlm_core::a2s::ServerInfo info;
    info.name = address;
    co_return qlm_core::a2s::InfoAnswer{info, 12.5};
  }

  // Lets one waiting query of this address finish.
  void release(const std::string& address, int code = 0) {
    // The gate must exist by now, from prepare or a started query: query replaces the sender of a
    // slot that has no receiver, and a code sent earlier would be lost.
    std::lock_guard lock(mutex_);
    gates_[address].tx.send(code);
  }
  void prepare(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto [tx, rx] = make_channel<int>();
    gates_[address].tx = std::move(tx);
    gates_[address].rx = std::make_unique<Receiver<int>>(std::move(rx));
  }

  std::string next_start(Runtime& rt, std::chrono::milliseconds limit = 2s) {
    auto r = asio::co_spawn(rt.executor(), qlm_core::runtime::with_timeout(started_.recv(), limit),
                            asio::use_future)
                 .get();
    return r && *r ? **r : std::string("<none>");
  }
  // Takes the host as host_key writes it, such as "h" for "h:1", not the full address.
  int max_in_flight(const std::string& host) {
    std::lock_guard lock(mutex_);
    return max_in_flight_[host];
  }

 private:
  // A null rx marks a slot whose channel has not been made yet.
  struct Gate {
    Sender<int> tx;
    std::unique_ptr<Receiver<int>> rx;
  };
  // Guards the three maps, which the test thread and the runtime's threads both use. It is never
  // held across a co_await.
  std::mutex mutex_;
  std::map<std::string, Gate> gates_;
  std::map<std::string, int> in_flight_;
  std::map<std::string, int> max_in_flight_;
  Sender<std::string> started_tx_;
  Receiver<std::string> started_;
};

// Builds row ids by prefixing the address, so "a:1" gets the row id "source:a:1".
std::vector<Target> targets(std::initializer_list<const char*> addresses) {
  std::vector<Target> out;
  for (const char* a : addresses) out.push_back({std::string("source:") + a, a, Engine::Source});
  return out;
}

struct Round {
  // Declared first and so destroyed last, after the members that depend on it.
  Runtime rt;
  std::shared_ptr<GatedQuerier> querier = std::make_shared<GatedQuerier>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  Receiver<Answer> answers;
  std::future<void> done;

  // The only sender moves into the worker, so the answer channel closes once the worker lets go of
  // it.
  void start(std::vector<Target> list, unsigned concurrency, unsigned per_host) {
    auto [tx, rx] = make_channel<Answer>();
    answers = std::move(rx);
    done = asio::co_spawn(
        rt.executor(),
        worker(std::move(list), querier, std::move(tx), cancel, concurrency, per_host),
        asio::use_future);
  }
  // Empty both when no answer came within two seconds and when the channel is closed and used up.
  std::optional<Answer> next_answer() {
    auto r = asio::co_spawn(rt.executor(), qlm_core::runtime::with_timeout(answers.recv(), 2s),
                            asio::use_future)
                 .get();
    if (!r || !*r) return std::nullopt;
    return std::move(**r);
  }
  bool finished(std::chrono::milliseconds limit = 2s) {
    return done.wait_for(limit) == std::future_status::ready;
  }
};

TEST(HostKey, Table) {
  // The port goes, the case is folded, and outer spaces and brackets are dropped, even when the
  // closing bracket is absent. A bare IPv6 address has several colons and keeps its last group,
  // which is not taken for a port.
  const std::pair<const char*, const char*> cases[] = {{"198.51.100.3:27015", "198.51.100.3"},
                                                       {"198.51.100.3:27016", "198.51.100.3"},
                                                       {"Srv.Local:27015", "srv.local"},
                                                       {"[2001:db8::1]:27015", "2001:db8::1"},
                                                       {"2001:db8::1", "2001:db8::1"},
                                                       {":27015", ""},
                                                       {"  Host:1 ", "host"},
                                                       {"[::1", "::1"},
                                                       {"plain", "plain"}};
  for (auto [in, out] : cases) EXPECT_EQ(host_key(in), out) << in;
}

TEST(Worker, EmptyListEndsAtOnce) {
  Round r;
  r.start({}, 8, 1);
  EXPECT_TRUE(r.finished());
  EXPECT_TRUE(r.answers.is_closed());
}

TEST(Worker, ServesHostsInTurnWithThePerHostLimit) {
  Round r;
  for (auto a : {"a:1", "a:2", "b:1"}) r.querier->prepare(a);
  r.start(targets({"a:1", "a:2", "b:1"}), 8, 1);
  // A set, because the two starts may be announced in either order. With one query per host, b:1
  // overtakes a:2 although it is later in the list.
  std::set<std::string> first{r.querier->next_start(r.rt), r.querier->next_start(r.rt)};
  EXPECT_EQ(first, (std::set<std::string>{"a:1", "b:1"}));
  EXPECT_EQ(r.querier->next_start(r.rt, 100ms), "<none>");  // a:2 waits for a:1
  r.querier->release("a:1");
  EXPECT_EQ(r.next_answer()->row_id, "source:a:1");
  EXPECT_EQ(r.querier->next_start(r.rt), "a:2");
  // Code 1 makes this query fail, to show that an error is delivered as an answer and does not end
  // the round.
  r.querier->release("a:2", 1);
  r.querier->release("b:1");
  std::map<std::string, std::string> rest;
  for (int i = 0; i < 2; ++i) {
    auto a = r.next_answer();
    ASSERT_TRUE(a);
    rest[a->row_id] = a->result.ok() ? a->result->info.name : a->result.error();
  }
  EXPECT_EQ(rest["source:a:2"], "no response from server");
  EXPECT_EQ(rest["source:b:1"], "b:1");
  EXPECT_TRUE(r.finished());
}

TEST(Worker, OneHostNeverExceedsItsLimitAndStartsInListOrder) {
  Round r;
  auto list = targets({"h:1", "h:2", "h:3", "h:4", "h:5"});
  for (auto& t : list) r.querier->prepare(t.address);
  r.start(list, 8, 2);
  // Braced initialisers are evaluated left to right, so the vector keeps the order of the
  // announcements.
  std::vector<std::string> order{r.querier->next_start(r.rt), r.querier->next_start(r.rt)};
  for (int i = 1; i <= 5; ++i) {
    r.querier->release("h:" + std::to_string(i));
    ASSERT_TRUE(r.next_answer());
    // Each of the first three answers frees a place, bringing h:3, h:4 and h:5. After that nothing
    // is left to start, and waiting would only time out.
    if (i <= 3) order.push_back(r.querier->next_start(r.rt));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"h:1", "h:2", "h:3", "h:4", "h:5"}));
  EXPECT_EQ(r.querier->max_in_flight("h"), 2);
  EXPECT_TRUE(r.finished());
}

TEST(Worker, HostsDifferingOnlyInCaseShareOneLimit) {
  Round r;
  for (auto a : {"Srv:1", "srv:2", "other:1"}) r.querier->prepare(a);
  r.start(targets({"Srv:1", "srv:2", "other:1"}), 8, 1);
  std::set<std::string> first{r.querier->next_start(r.rt), r.querier->next_start(r.rt)};
  EXPECT_EQ(first, (std::set<std::string>{"Srv:1", "other:1"}));
  EXPECT_EQ(r.querier->next_start(r.rt, 100ms), "<none>");  // srv:2 waits for Srv:1
  r.querier->release("Srv:1");
  r.querier->release("other:1");
  ASSERT_TRUE(r.next_answer());
  ASSERT_TRUE(r.next_answer());
  EXPECT_EQ(r.querier->next_start(r.rt), "srv:2");
  r.querier->release("srv:2");
  ASSERT_TRUE(r.next_answer());
  EXPECT_TRUE(r.finished());
}

TEST(Worker, ZeroLimitsBehaveAsOneAndDuplicatesAreBothAnswered) {
  Round r;
  r.querier->prepare("x:1");
  r.start(targets({"x:1", "x:1"}), 0, 0);
  // Both entries use the one gate made above. That works because limits of zero let one query run
  // at a time, so the gate has a single waiter.
  EXPECT_EQ(r.querier->next_start(r.rt), "x:1");
  EXPECT_EQ(r.querier->next_start(r.rt, 100ms), "<none>");
  r.querier->release("x:1");
  EXPECT_EQ(r.querier->next_start(r.rt), "x:1");
  r.querier->release("x:1");
  EXPECT_TRUE(r.next_answer());
  EXPECT_TRUE(r.next_answer());
  EXPECT_TRUE(r.finished());
}

TEST(Worker, CancelLetsTheNextAnswerThroughAndAbortsTheRest) {
  Round r;
  for (auto a : {"a:1", "b:1", "c:1", "d:1"}) r.querier->prepare(a);
  r.start(targets({"a:1", "b:1", "c:1", "d:1"}), 2, 1);
  // Both places must be taken before the cancel, so that it meets two queries in progress and two
  // not yet started.
  r.querier->next_start(r.rt);
  r.querier->next_start(r.rt);
  r.cancel->store(true);
  r.querier->release("a:1");
  r.querier->release("b:1");
  auto a = r.next_answer();
  // Either a:1 or b:1 may complete first, so only the presence of an answer is checked.
  ASSERT_TRUE(a);
  EXPECT_TRUE(r.finished());
  EXPECT_EQ(r.querier->next_start(r.rt, 50ms), "<none>");
  // Only the first completed answer after the cancel is sent.
  int more = 0;
  while (r.next_answer()) ++more;
  EXPECT_EQ(more, 0);
}

// Answers at once, noting which kept socket each query came with.
class LaneQuerier : public Querier {
 public:
  // An error result, so a worker that used this call would fail the ok check on its answers.
  asio::awaitable<QueryResult> query(std::string, Engine) override {
    co_return std::string("asked outside a lane");
  }
  asio::awaitable<QueryResult> query_in_lane(std::string address, Engine,
                                             qlm_core::a2s::SocketReuse& reuse) override {
    {
      std::lock_guard lock(mutex_);
      // Kept only as an identity to compare; the set size is the number of different sockets seen.
      seen_.insert(&reuse);
    }
    qlm_core::a2s::ServerInfo info;
    info.name = address;
    co_return qlm_core::a2s::InfoAnswer{info, 1.0};
  }
  std::size_t lanes_seen() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::mutex mutex_;
  std::set<const qlm_core::a2s::SocketReuse*> seen_;
};

TEST(Worker, EachLaneKeepsOneSocketForAllItsQueries) {
  for (unsigned concurrency : {1u, 2u}) {
    Runtime rt;
    auto querier = std::make_shared<LaneQuerier>();
    auto [tx, rx] = make_channel<Answer>();
    auto done = asio::co_spawn(
        rt.executor(),
        worker(targets({"a:1", "b:1", "c:1", "d:1", "e:1", "f:1"}), querier, std::move(tx),
               std::make_shared<std::atomic<bool>>(false), concurrency, 1),
        asio::use_future);
    // The worker must have ended before drain, which then finds all six answers waiting.
    ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
    auto answers = rx.drain();
    ASSERT_EQ(answers.size(), 6u);
    for (const auto& a : answers) EXPECT_TRUE(a.result.ok()) << a.row_id;
    // A lane that finds the others done with every target asks nothing.
    EXPECT_GE(querier->lanes_seen(), 1u);
    // With concurrency 1 the count must be exactly 1, with 2 it may be 1 or 2. A fresh socket for
    // each query could exceed this.
    EXPECT_LE(querier->lanes_seen(), concurrency);
  }
}

TEST(Worker, StopsWhenTheReceiverIsGone) {
  Round r;
  for (auto a : {"a:1", "b:1"}) r.querier->prepare(a);
  r.start(targets({"a:1", "b:1"}), 1, 1);
  // Waits until a:1 is in progress, so the receiver disappears in the middle of a query.
  r.querier->next_start(r.rt);
  { auto gone = std::move(r.answers); }
  // This answer has nobody to take it; the worker then ends and b:1 is not started.
  r.querier->release("a:1");
  EXPECT_TRUE(r.finished());
  EXPECT_EQ(r.querier->next_start(r.rt, 50ms), "<none>");
}

}  // namespace
