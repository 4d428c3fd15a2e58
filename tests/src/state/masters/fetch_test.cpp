/*
 * Runs `fetch_master` against a fake HTTP server and a fake UDP master and checks what comes back:
 * a `FetchedList`, or an error string when no address gave a list. The fixture's `fetch` starts
 * the coroutine on the runtime, blocks until it ends and records the list size at each progress
 * call. A test programs the fakes first, then fetches, then compares the result, its note and the
 * queries the fakes recorded. The recorded sizes are not cleared between fetches, so they add up
 * within one test.
 */
#include "sources/masters/fetch.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>

#include "core/runtime/runtime.h"
#include "fakes/http_server.h"
#include "fakes/udp_master.h"

namespace {

using namespace std::chrono_literals;
using fakes::HttpReply;
using fakes::UdpMaster;
using sources::masters::FetchedList;
using sources::masters::FetchResult;
using sources::masters::Via;

class FetchMaster : public ::testing::Test {
 protected:
  // The limits are short so that cases which wait out a silent master end soon. The literal 3 is
  // the region, which the fake master sees again as `queries[0].region`. `get()` returns only
  // after the coroutine has ended, so the tests read `progress_sizes` when nothing writes to it.
  FetchResult fetch(std::vector<std::string> http, std::vector<std::string> udp,
                    std::vector<std::uint32_t> games = {}) {
    sources::masters::FetchLimits limits;
    limits.http = 2s;
    limits.first_reply = 400ms;
    limits.query = 800ms;
    limits.udp.resend = 100ms;
    limits.udp.drain = 50ms;
    auto progress = [this](std::vector<sources::masters::MasterServer> found) {
      progress_sizes.push_back(found.size());
    };
    return asio::co_spawn(rt.executor(),
                          sources::masters::fetch_master(std::move(http), std::move(udp),
                                                         std::move(games), progress, 3, limits),
                          asio::use_future)
        .get();
  }
  // On an error result this records the error text as a failure, and `std::get` then throws, which
  // ends the test with the reason shown. The reference points into `r`, so callers keep the result
  // in a local variable.
  static const FetchedList& list(const FetchResult& r) {
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    return std::get<FetchedList>(r);
  }

  qlm_core::runtime::Runtime rt{1, 2};
  fakes::HttpServer http;
  UdpMaster udp;
  std::vector<std::size_t> progress_sizes;
};

TEST_F(FetchMaster, HttpUrlsInOrderThenUdp) {
  EXPECT_EQ(std::get<std::string>(fetch({}, {})), "no address");

  http.on("/down", HttpReply::json("{}", 500));
  http.on("/bad", HttpReply::json(R"([{"address": "a", "players": -1}])"));
  http.on("/list", HttpReply::json(R"([
    {"address": " 127.0.0.1:27015 ", "name": "  \u0007Evil\u202e Name ", "map": "   ",
     "group": "G", "players": 3, "max_players": 10, "source": "x", "last_seen": 1, "tags": []},
    {"address": "  "}, {"address": "127.0.0.2", "name": null}])"));
  udp.serve(UdpMaster::addresses(3));

  const auto one = fetch({http.url("/down"), http.url("/list")}, {udp.address()});
  const auto& l = list(one);
  EXPECT_EQ(l.via, Via::Http);
  EXPECT_EQ(l.note, http.url("/down") + ": protocol error: HTTP 500 Internal Server Error" +
                        "; listed from " + http.url("/list"));
  ASSERT_EQ(l.servers.size(), 2u);
  EXPECT_EQ(l.servers[0].address, " 127.0.0.1:27015 ");
  EXPECT_EQ(l.servers[0].name, "Evil Name");
  EXPECT_FALSE(l.servers[0].map);
  EXPECT_EQ(l.servers[0].players, 3u);
  EXPECT_TRUE(udp.queries().empty());
  EXPECT_TRUE(progress_sizes.empty());

  // A single negative player count rejects the whole `/bad` document, so both URLs fail and UDP is
  // asked. With two failures the note gives the count and quotes only the last one.
  const auto two = fetch({http.url("/down"), http.url("/bad")}, {udp.address()});
  const auto& u = list(two);
  EXPECT_EQ(u.via, Via::Udp);
  EXPECT_EQ(u.servers.size(), 3u);
  EXPECT_EQ(u.servers[0].address, "127.0.0.0:27015");
  ASSERT_TRUE(u.note);
  EXPECT_TRUE(u.note->starts_with("2 addresses failed (last " + http.url("/bad") +
                                  ": invalid master JSON: "))
      << *u.note;
  EXPECT_TRUE(u.note->ends_with("; listed from " + udp.address())) << *u.note;

  const auto failed = fetch({http.url("/bad")}, {});
  EXPECT_TRUE(
      std::get<std::string>(failed).starts_with(http.url("/bad") + ": invalid master JSON: "));
  // One line per address.
  const auto both = std::get<std::string>(fetch({http.url("/down"), http.url("/gone")}, {}));
  EXPECT_EQ(both, http.url("/down") + ": protocol error: HTTP 500 Internal Server Error\n" +
                      http.url("/gone") + ": protocol error: HTTP 404 Not Found");
}

TEST_F(FetchMaster, UdpPagesWithProgressAndTheGameFilter) {
  udp.serve(UdpMaster::addresses(700), 300);
  const auto r = fetch({}, {udp.address()}, {10, 20});
  const auto& l = list(r);
  EXPECT_EQ(l.servers.size(), 700u);
  EXPECT_FALSE(l.note);
  // Sizes are running totals over pages of 300, 300 and 100. Three queries cover them, so the two
  // game ids did not start a listing each.
  EXPECT_EQ(progress_sizes, (std::vector<std::size_t>{300, 600, 700}));
  const auto queries = udp.queries();
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0].filter, "\\gamedir\\cstrike");
  EXPECT_EQ(queries[0].region, 3);
}

TEST_F(FetchMaster, UdpStopsAndDrops) {
  // The first page, then silence: the list so far with the note.
  const auto first = UdpMaster::addresses(5);
  std::atomic<int> asked{0};
  udp.on_query([&](const fakes::MasterQuery& q) {
    ++asked;
    if (q.seed == "0.0.0.0:0") return fakes::MasterReply{{UdpMaster::page(first, false)}, {}, {}};
    return fakes::MasterReply{};
  });
  const auto r = fetch({}, {udp.address()});
  // Servers already received turn a timeout into a list with a note rather than an error.
  EXPECT_EQ(list(r).servers.size(), 5u);
  EXPECT_EQ(list(r).note, "the master stopped before the end of its list");

  // A page dropped once is asked again; a stale repeat of the first page is ignored.
  UdpMaster other;
  // Counts the queries for the second page: the first gets nothing, the second gets the old page,
  // the third gets the rest. The total of 5 + 3 = 8 shows that the repeat added no servers.
  std::atomic<int> second_page{0};
  const auto rest = UdpMaster::addresses(3, 5);
  other.on_query([&](const fakes::MasterQuery& q) {
    if (q.seed == "0.0.0.0:0") return fakes::MasterReply{{UdpMaster::page(first, false)}, {}, {}};
    const int n = ++second_page;
    if (n == 1) return fakes::MasterReply{};
    if (n == 2) return fakes::MasterReply{{UdpMaster::page(first, false)}, {}, {}};
    return fakes::MasterReply{{UdpMaster::page(rest, true)}, {}, {}};
  });
  const auto again = fetch({}, {other.address()});
  EXPECT_EQ(list(again).servers.size(), 8u);
  EXPECT_FALSE(list(again).note);
  EXPECT_EQ(second_page, 3);

  // Silence: three sends, then no response; the next address is tried.
  UdpMaster silent;
  const auto none = fetch({}, {silent.address()});
  EXPECT_EQ(std::get<std::string>(none), silent.address() + ": no response from server");
  EXPECT_EQ(silent.queries().size(), 3u);
}

// A host that cannot be looked up is said once in plain words, whichever of its addresses
// (HTTP and UDP) met it; another address keeps a line of its own.
TEST_F(FetchMaster, AHostNotFoundIsOnePlainLine) {
  // Binding to port 0 picks a free port, and closing the socket leaves nobody listening there.
  // Used as the only name server, it makes the lookup fail without leaving the machine.
  asio::ip::udp::endpoint gone;
  {
    asio::ip::udp::socket socket(rt.io(),
                                 asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    gone = socket.local_endpoint();
  }
  qlm_core::runtime::LookupConfig config;
  config.servers = {gone};
  rt.lookups().configure(config);
  UdpMaster silent;
  const auto r = fetch({"http://master.example:" + std::to_string(http.port()) + "/list"},
                       {"master.example:27010", silent.address()});
  EXPECT_EQ(std::get<std::string>(r), "could not find master.example: name lookup failed\n" +
                                          silent.address() + ": no response from server");
}

}  // namespace
