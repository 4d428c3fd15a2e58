#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/resolve.h"
#include "core/runtime/runtime.h"

#include <asio/post.hpp>
#include <future>
#include <thread>

namespace {

using qlm_core::Error;

qlm_core::Result<asio::ip::udp::endpoint> run_resolve(const std::string& text) {
  qlm_core::runtime::Runtime rt;
  return asio::co_spawn(rt.executor(), qlm_core::resolve(text), asio::use_future).get();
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

TEST(Resolve, LocalhostResolvesThroughTheSystem) {
  auto r = run_resolve("localhost:27015");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->address().is_loopback());
  EXPECT_EQ(r->port(), 27015);
}

TEST(Resolve, FailuresAreInvalidInputNamingTheAddress) {
  auto r = run_resolve("nosuchhost.invalid:27015");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(r.error().detail().rfind("nosuchhost.invalid:27015: ", 0), 0u) << r.error().text();
  auto no_port = run_resolve("localhost");
  ASSERT_FALSE(no_port.ok());
  EXPECT_EQ(no_port.error().text(), "invalid input: localhost: invalid socket address");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// A lookup queued behind others on the blocking pool has its whole limit once it starts.
TEST(ResolveWithin, TheLimitStartsWhenTheLookupStarts) {
  qlm_core::runtime::Runtime rt(2, 1);
  const asio::ip::udp::endpoint answer(asio::ip::make_address("127.0.0.1"), 27015);
  auto instant = [answer](const std::string&) -> qlm_core::Result<asio::ip::udp::endpoint> {
    return answer;
  };
  // The pool's one thread stays busy for several limits before the lookup gets it.
  asio::post(rt.blocking_pool(), [] { std::this_thread::sleep_for(300ms); });
  auto got =
      asio::co_spawn(rt.executor(), qlm_core::resolve_within("game.example:27015", 50ms, instant),
                     asio::use_future)
          .get();
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(**got, answer);

  // A lookup slower than its limit gives nothing.
  std::promise<void> release;
  auto held = release.get_future().share();
  auto stuck = [held, answer](const std::string&) -> qlm_core::Result<asio::ip::udp::endpoint> {
    held.wait();
    return answer;
  };
  auto late =
      asio::co_spawn(rt.executor(), qlm_core::resolve_within("game.example:27015", 50ms, stuck),
                     asio::use_future)
          .get();
  EXPECT_FALSE(late);
  release.set_value();
}

}  // namespace
