#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>

#include "core/resolve.h"
#include "core/runtime/runtime.h"
#include "fakes/dns_server.h"

namespace {

using namespace std::chrono_literals;
using qlm_core::Error;
using Answer = qlm_core::Result<asio::ip::udp::endpoint>;

std::future<Answer> start(qlm_core::runtime::Runtime& rt, const std::string& text) {
  return asio::co_spawn(rt.executor(), qlm_core::resolve(text), asio::use_future);
}

Answer run_resolve(qlm_core::runtime::Runtime& rt, const std::string& text) {
  auto f = start(rt, text);
  EXPECT_EQ(f.wait_for(20s), std::future_status::ready) << text;
  return f.get();
}

TEST(Resolve, LiteralsNeedNoLookup) {
  auto v4 = qlm_core::parse_socket_address("192.0.2.7:27015");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->address().to_string(), "192.0.2.7");
  EXPECT_EQ(v4->port(), 27015);
  auto v6 = qlm_core::parse_socket_address("[2001:db8::1]:27015");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->address().is_v6());
  for (const char* bad : {"192.0.2.7", "192.0.2.7:70000", "[::1]27015", "host:1", "1.2.3:5"}) {
    EXPECT_FALSE(qlm_core::parse_socket_address(bad)) << bad;
  }
}

TEST(Resolve, LocalhostResolvesThroughTheHostsFile) {
  qlm_core::runtime::Runtime rt;
  auto r = run_resolve(rt, "localhost:27015");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->address().is_loopback());
  EXPECT_EQ(r->port(), 27015);
}

// A faulty address text is the user's input; a lookup that fails says which host in plain
// words, and is a network error unless the name does not exist.
TEST(Resolve, FailuresNameTheHostInPlainWords) {
  fakes::DnsServer dns;
  dns.add_host("game.example", asio::ip::make_address("127.0.0.9"));
  qlm_core::runtime::Runtime rt;
  rt.lookups().configure(dns.lookups(5s));

  auto found = run_resolve(rt, "game.example:27015");
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.9"), 27015));

  auto missing = run_resolve(rt, "nosuchhost.example:27015");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "invalid input: could not find nosuchhost.example: no such host name");

  auto no_port = run_resolve(rt, "localhost");
  ASSERT_FALSE(no_port.ok());
  EXPECT_EQ(no_port.error().text(), "invalid input: localhost: invalid socket address");

  // Nothing listens where the lookups ask now: the system refuses at once.
  asio::ip::udp::endpoint closed;
  {
    fakes::DnsServer gone;
    closed = gone.local();
  }
  qlm_core::runtime::LookupConfig refused;
  refused.servers = {closed};
  rt.lookups().configure(refused);
  auto failed = run_resolve(rt, "game.example:27015");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "network error: could not find game.example: name lookup failed");
}

// A name server that never answers holds no thread of the blocking pool: every lookup
// starts at once, and storage jobs on the pool run as usual while they all wait.
TEST(Resolve, LookupsThatHangLeaveTheBlockingPoolFree) {
  fakes::DnsServer dns;
  dns.silent(true);
  qlm_core::runtime::Runtime rt;
  rt.lookups().configure(dns.lookups(600s));
  constexpr int kNames = 40;
  std::vector<std::future<Answer>> lookups;
  for (int i = 0; i < kNames; ++i) {
    lookups.push_back(start(rt, "g" + std::to_string(i) + ".example:27015"));
  }
  ASSERT_TRUE(dns.wait_asked(kNames));

  std::vector<std::future<int>> jobs;
  for (int i = 0; i < 4 * qlm_core::runtime::Runtime::kBlockingThreads; ++i) {
    auto job = std::make_shared<std::packaged_task<int()>>([i] { return i; });
    jobs.push_back(job->get_future());
    asio::post(rt.blocking_pool(), [job] { (*job)(); });
  }
  for (auto& job : jobs) ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  for (auto& lookup : lookups) EXPECT_NE(lookup.wait_for(0s), std::future_status::ready);

  // Ending the runtime ends the lookups still waiting.
  rt.shutdown();
}

// Each lookup ends by its limit, the last of many as the first.
TEST(Resolve, EachLookupEndsByItsLimit) {
  fakes::DnsServer dns;
  dns.silent(true);
  qlm_core::runtime::Runtime rt;
  rt.lookups().configure(dns.lookups(200ms));
  std::vector<std::future<Answer>> lookups;
  for (int i = 0; i < 40; ++i) {
    lookups.push_back(start(rt, "g" + std::to_string(i) + ".example:27015"));
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(lookups[i].wait_for(20s), std::future_status::ready);
    auto r = lookups[i].get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "network error: could not find g" + std::to_string(i) +
                                    ".example: name lookup timed out");
  }
}

TEST(Resolve, LookupsWaitingAtOnceAreBounded) {
  fakes::DnsServer dns;
  dns.silent(true);
  qlm_core::runtime::Runtime rt;
  auto config = dns.lookups(600s);
  config.max_waiting = 3;
  rt.lookups().configure(config);
  std::vector<std::future<Answer>> lookups;
  for (int i = 0; i < 3; ++i) lookups.push_back(start(rt, "g" + std::to_string(i) + ".example:1"));
  ASSERT_TRUE(dns.wait_asked(3));
  auto refused = run_resolve(rt, "more.example:1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "network error: could not find more.example: too many name lookups at once");
}

TEST(ResolveWithin, ALookupSlowerThanItsLimitGivesNothing) {
  fakes::DnsServer dns;
  dns.silent(true);
  dns.add_host("game.example", asio::ip::make_address("127.0.0.9"));
  qlm_core::runtime::Runtime rt;
  // Short enough that the resolver asks again within the wait below when a datagram is lost
  // on a busy machine, long enough that the silent server outlasts the first limit.
  rt.lookups().configure(dns.lookups(6s));
  auto late = asio::co_spawn(rt.executor(), qlm_core::resolve_within("game.example:27015", 50ms),
                             asio::use_future);
  ASSERT_EQ(late.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(late.get());

  dns.silent(false);
  auto got = asio::co_spawn(rt.executor(), qlm_core::resolve_within("game.example:27015", 20s),
                            asio::use_future);
  ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
  auto answer = got.get();
  std::string asked;
  for (const auto& q : dns.questions()) asked += " " + q;
  ASSERT_TRUE(answer) << "the server was asked:" << asked;
  ASSERT_TRUE(answer->ok()) << answer->error().text();
  EXPECT_EQ((*answer)->port(), 27015);
}

}  // namespace
