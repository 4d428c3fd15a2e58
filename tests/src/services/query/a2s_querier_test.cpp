/*
 * Sends queries to a fake server and checks both outcomes: server info with a ping, or an error
 * text. The helper ask turns the query coroutine into a blocking call, so a test sets up its
 * server, asks, and reads the result. Time-outs are kept short where no reply is expected.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime/runtime.h"
#include "fakes/a2s_server.h"
#include "services/query/a2s_querier.h"

namespace {

using namespace std::chrono_literals;
using services::query::A2s;
using services::query::QueryResult;

QueryResult ask(const std::string& address, std::chrono::milliseconds timeout,
                std::size_t retries) {
  // The get() below blocks until the query has ended, so rt and q both outlive the coroutine that
  // uses them.
  qlm_core::runtime::Runtime rt;
  auto q = std::make_shared<A2s>(timeout, retries);
  return asio::co_spawn(rt.executor(), q->query(address, qlm_core::a2s::Engine::Source),
                        asio::use_future)
      .get();
}

TEST(A2sQuerier, AnswersWithInfoAndPing) {
  fakes::A2sServerConfig config;
  config.info.name = "Fake Server";
  config.info.map = "de_dust2";
  fakes::A2sServer server(config);
  ASSERT_TRUE(server.ok());
  auto r = ask(server.address(), 1000ms, 1);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->info.name, "Fake Server");
  EXPECT_EQ(r->info.map, "de_dust2");
  EXPECT_GT(r->ping_ms, 0.0);
}

TEST(A2sQuerier, FailuresAreTheCoreErrorTexts) {
  fakes::A2sServerConfig silent;
  silent.info_reply = fakes::A2sReply::Silent;
  fakes::A2sServer server(silent);
  ASSERT_TRUE(server.ok());
  // Zero retries still means one attempt, which the request count below relies on.
  auto r = ask(server.address(), 30ms, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no response from server");
  auto zero = ask(server.address(), 0ms, 0);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().rfind("invalid input: ", 0), 0u);
  EXPECT_EQ(server.request_count(), 1u);  // the zero time-out sent nothing
  // The invalid top-level domain is reserved for names that do not resolve. The resolver's own
  // words after the colon are left unchecked.
  auto bad = ask("nosuchhost.invalid:27015", 30ms, 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("could not find nosuchhost.invalid: "), std::string::npos)
      << bad.error();
}

}  // namespace
