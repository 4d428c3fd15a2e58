/*
 * Runs the UDP list fetch against a fake master on real sockets, then its inner exchange against a
 * scripted transport. The fetch asks for a page, uses the last address received as the seed of the
 * next query and goes on until an end marker, an empty page, a limit or a deadline. The QueryUdp
 * fixture holds the runtime, the fake and the timings; tests set up the fake and the timings
 * first, call query, then compare the result with the queries the fake recorded. Scripted covers
 * failures at chosen steps that a real socket cannot produce on demand.
 */
#include "core/master/udp.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <variant>

#include "fakes/udp_master.h"
#include "run.h"

namespace {

using asio::ip::udp;
using fakes::MasterQuery;
using fakes::MasterReply;
using fakes::UdpMaster;
using qlm_core::Error;
using qlm_core::Result;
using qlm_core::master::UdpList;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string text_of(const udp::endpoint& ep) {
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

class QueryUdp : public ::testing::Test {
 protected:
  // Blocks until the fetch is done, so the local callback outlives its use and progress_sizes can
  // be read as soon as this returns. The callback gets the whole list so far, which makes the
  // recorded sizes running totals.
  Result<UdpList> query(Clock::duration answer = 1s, Clock::duration list = 5s,
                        std::uint8_t region = 255, std::string filter = "") {
    qlm_core::master::UdpProgress progress = [this](std::span<const udp::endpoint> list) {
      progress_sizes.push_back(list.size());
    };
    return master_test::run(
        rt, qlm_core::master::query_udp(master.address(), region, std::move(filter), answer, list,
                                        progress, timings));
  }
  qlm_core::runtime::Runtime rt;
  UdpMaster master;
  // A long resend interval keeps the counts exact on a busy machine; silence tests shorten it.
  qlm_core::master::UdpTimings timings{1s, 50ms};
  std::vector<std::size_t> progress_sizes;
};

// With 340 addresses a page, 1000 servers take three queries: 340, 340 and 320. The second and
// third seeds are therefore the addresses at index 339 and 679, and region and filter have to be
// repeated in every query.
TEST_F(QueryUdp, PagesThroughTheListBySeed) {
  auto servers = UdpMaster::addresses(1000);
  master.serve(servers, 340);
  auto r = query(1s, 5s, 4, "\\gamedir\\cstrike");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers, servers);
  EXPECT_TRUE(r->complete);
  EXPECT_GT(r->first_reply, Clock::duration::zero());
  EXPECT_EQ(progress_sizes, (std::vector<std::size_t>{340, 680, 1000}));
  auto seen = master.queries();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].seed, "0.0.0.0:0");
  EXPECT_EQ(seen[1].seed, text_of(servers[339]));
  EXPECT_EQ(seen[2].seed, text_of(servers[679]));
  for (const auto& q : seen) {
    EXPECT_EQ(q.region, 4);
    EXPECT_EQ(q.filter, "\\gamedir\\cstrike");
  }
}

TEST_F(QueryUdp, SilentMasterGetsThreeSendsThenNoResponse) {
  // At 20 ms a resend, ten sends would fit into the 200 ms answer time, so a count of three shows
  // a limit on sends and not the clock running out.
  timings.resend = 20ms;
  auto r = query(200ms, 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::no_response());
  auto seen = master.queries();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].bytes, seen[2].bytes);
}

// The fake answers every query with the same ten addresses. The first page is taken, but for the
// second seed it brings nothing new and does not count as an answer, so that query is sent three
// times. The addresses already held are still returned, marked incomplete.
TEST_F(QueryUdp, StaleRepeatsEndIncompleteAtTheListDeadline) {
  auto first = UdpMaster::addresses(10);
  master.on_query([&](const MasterQuery&) {
    MasterReply reply;
    reply.datagrams.push_back(UdpMaster::page(first, false));
    return reply;
  });
  timings.resend = 30ms;
  auto r = query(400ms, 400ms);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers, first);
  EXPECT_FALSE(r->complete);
  auto seen = master.queries();
  // Counts by seed, so sends of the opening query do not matter here.
  auto second = std::count_if(seen.begin(), seen.end(), [&](const MasterQuery& q) {
    return q.seed == text_of(first.back());
  });
  EXPECT_EQ(second, 3);
  EXPECT_EQ(seen.back().seed, text_of(first.back()));
}

TEST_F(QueryUdp, StopsAtTheAddressCapAndThePageLimit) {
  master.serve(UdpMaster::addresses(20400), 340);
  // 48 pages: bounds that only end a hung test, so a busy machine reaches the cap.
  auto capped = query(30s, 120s);
  ASSERT_TRUE(capped.ok()) << capped.error().text();
  // 16384 is not a multiple of 340, so the page that crosses the cap is taken in part.
  EXPECT_EQ(capped->servers.size(), 16384u);
  EXPECT_FALSE(capped->complete);
  EXPECT_EQ(progress_sizes.back(), 16384u);

  // A second fake keeps this query count apart from the one above. Its 200 addresses at 2 a page
  // would need 100 pages, but the fetch stops after 64 queries, which gives 64 * 2 = 128
  // addresses. The empty progress callback is accepted as well.
  UdpMaster small;
  small.serve(UdpMaster::addresses(200), 2);
  auto r = master_test::run(
      rt, qlm_core::master::query_udp(small.address(), 255, "", 1s, 5s, {}, timings));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers.size(), 128u);
  EXPECT_FALSE(r->complete);
  EXPECT_EQ(small.queries().size(), 64u);
}

TEST_F(QueryUdp, IgnoresForeignSendersAndMalformedReplies) {
  auto real = UdpMaster::addresses(5);
  auto fake = UdpMaster::addresses(5, 100);
  master.on_query([&](const MasterQuery&) {
    MasterReply reply;
    // The foreign page carries an end marker, so taking it would finish the list with the wrong
    // servers. The next datagram holds a full entry and differs from a good page in its sixth
    // byte.
    reply.foreign.push_back(UdpMaster::page(fake, true));
    reply.datagrams.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0B, 1, 2, 3, 4, 5, 6});
    reply.datagrams.push_back(UdpMaster::page(real, true));
    return reply;
  });
  auto r = query();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers, real);
  EXPECT_TRUE(r->complete);
}

// The empty page ends the list even without an end marker. The page behind it is still collected,
// giving 2 + 3 servers, but causes no further progress call, so the recorded sizes stop at 2.
TEST_F(QueryUdp, DrainTakesLatePagesAndEmptyPagesEndTheList) {
  auto late = UdpMaster::addresses(3, 50);
  master.on_query([&](const MasterQuery&) {
    MasterReply reply;
    reply.datagrams.push_back(UdpMaster::page(UdpMaster::addresses(2), false));
    reply.datagrams.push_back(UdpMaster::page({}, false));
    reply.datagrams.push_back(UdpMaster::page(late, false));
    return reply;
  });
  auto r = query();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers.size(), 5u);
  EXPECT_EQ(r->servers.back(), late.back());
  EXPECT_TRUE(r->complete);
  EXPECT_EQ(progress_sizes, std::vector<std::size_t>{2});
}

// A page is 6 header bytes plus 6 for each address, so 2048 bytes hold 340 whole entries and 2
// spare bytes. The end marker behind entry 400 is cut off with the rest, and the fetch has to ask
// again from the address at index 339.
TEST_F(QueryUdp, ReadsAtMost2048BytesOfADatagram) {
  auto many = UdpMaster::addresses(400);
  master.on_query([&](const MasterQuery& q) {
    MasterReply reply;
    reply.datagrams.push_back(q.seed == "0.0.0.0:0" ? UdpMaster::page(many, true)
                                                    : UdpMaster::page({}, true));
    return reply;
  });
  auto r = query();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers.size(), 340u);
  ASSERT_EQ(master.queries().size(), 2u);
  EXPECT_EQ(master.queries()[1].seed, text_of(many[339]));
}

TEST_F(QueryUdp, AsksAnIpv6MasterFromAnIpv6Socket) {
  UdpMaster v6(true);
  auto servers = UdpMaster::addresses(3);
  v6.serve(servers);
  auto r =
      master_test::run(rt, qlm_core::master::query_udp(v6.address(), 255, "", 1s, 5s, {}, timings));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers, servers);
  EXPECT_TRUE(r->complete);
  ASSERT_EQ(v6.queries().size(), 1u);
  // The source address of the query shows which kind of socket was opened.
  EXPECT_TRUE(v6.queries()[0].from.address().is_v6());
}

// The .invalid domain is reserved and does not resolve. Just the start of the text is compared,
// since the rest is the resolver's own message and differs between systems.
TEST_F(QueryUdp, UnresolvableAddressNamesTheHost) {
  auto r = master_test::run(
      rt, qlm_core::master::query_udp("nosuchhost.invalid:27010", 255, "", 1s, 5s, {}, timings));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail().rfind("could not find nosuchhost.invalid: ", 0), 0u)
      << r.error().text();
}

// A transport that plays a script: datagrams, errors, or silence until the deadline.
class Scripted : public qlm_core::master::MasterTransport {
 public:
  // Stands for a receive that gets nothing. An empty script behaves the same way.
  struct Silence {};
  using Step = std::variant<fakes::Bytes, Error, Silence>;
  std::deque<Step> receives;
  // True means sent, false means too late, and an error is a failed send. Once the queue is empty,
  // sends succeed.
  std::deque<Result<bool>> sends;
  int sent = 0;

  asio::awaitable<Result<bool>> send(std::span<const std::uint8_t>, Clock::time_point) override {
    ++sent;
    if (sends.empty()) co_return Result<bool>(true);
    auto r = sends.front();
    sends.pop_front();
    co_return r;
  }
  asio::awaitable<Result<std::optional<std::size_t>>> receive(std::span<std::uint8_t> buffer,
                                                              Clock::time_point deadline) override {
    using R = Result<std::optional<std::size_t>>;
    if (!receives.empty()) {
      Step step = receives.front();
      receives.pop_front();
      if (auto* bytes = std::get_if<fakes::Bytes>(&step)) {
        std::copy(bytes->begin(), bytes->end(), buffer.begin());
        co_return R(std::optional<std::size_t>(bytes->size()));
      }
      if (auto* error = std::get_if<Error>(&step)) co_return R(*error);
    }
    // Waits in real time, because returning at once would report a deadline that has not yet
    // passed. A deadline already behind the clock completes immediately.
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
    co_return R(std::nullopt);
  }
};

Result<UdpList> run_exchange(qlm_core::runtime::Runtime& rt, Scripted& transport) {
  // The lambda has a name because its coroutine reaches the captures through the lambda object,
  // which has to live until run returns. The start time is taken inside, so the deadlines count
  // from when the coroutine runs.
  auto body = [&]() -> asio::awaitable<Result<UdpList>> {
    const auto t0 = Clock::now();
    const std::string filter;
    const qlm_core::master::UdpProgress progress;
    co_return co_await qlm_core::master::exchange(transport, 255, filter, t0, t0 + 200ms,
                                                  t0 + 400ms, progress, {10ms, 20ms});
  };
  return master_test::run(rt, body());
}

// A failed send or receive fails the address wherever it happens, so the fetch goes on to
// the master's next address instead of keeping a list cut short.
TEST(MasterExchange, SendAndReceiveFailuresFailTheAddressAtAnyPage) {
  qlm_core::runtime::Runtime rt;
  const auto page = UdpMaster::page(UdpMaster::addresses(4), false);
  const auto last = UdpMaster::page(UdpMaster::addresses(2, 4), true);
  const Error broken = Error::network("Connection refused");
  struct Case {
    const char* name;
    std::deque<Scripted::Step> receives;
    std::deque<Result<bool>> sends;
    Error expected;
  };
  // In each row the receives and sends are used up in order. In "send after a page" the first send
  // works, the page arrives, and the query for the next page fails. The last row fails after the
  // end marker has been seen, and even then the finished list is given up.
  const Case cases[] = {
      {"first receive", {broken}, {}, broken},
      {"first send", {}, {broken}, broken},
      {"first send too late", {}, {false}, Error::no_response()},
      {"receive after a page", {page, broken}, {}, broken},
      {"send after a page", {page}, {true, broken}, broken},
      {"send too late after a page", {page}, {true, false}, Error::no_response()},
      {"drain after the last page", {page, last, broken}, {}, broken},
  };
  for (const auto& c : cases) {
    Scripted t;
    t.receives = c.receives;
    t.sends = c.sends;
    auto r = run_exchange(rt, t);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
    // An empty script proves that the exchange got as far as the step the row is about.
    EXPECT_TRUE(t.receives.empty()) << c.name;
  }
}

}  // namespace
