/*
 * Checks the ping round over Steam's rows, in which rows that share an address cost one query and
 * each receive its answer. The SteamPing tests run ping_each_address with a querier that records
 * calls, so queries are counted without sockets; the last test sends real packets to a local A2S
 * server. Either way targets go in, answers come out through a channel, and the channel is drained
 * once the coroutine has ended. A closed receiver or a raised cancel flag ends a round early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "fakes/a2s_server.h"
#include "sources/steam/ping_round.h"
#include "sources/steam/steam_source.h"
#include "steam_test.h"

namespace {

using qlm_core::a2s::Engine;
using services::query::Answer;
using services::query::QueryResult;
using services::query::Target;
using sources::steam::SteamKey;
using sources::steam::SteamSource;
using namespace steam_test;
using namespace std::chrono_literals;

// Records every query; addresses ending in ":1" fail, the others answer with their ping.
class Recorder : public services::query::Querier {
 public:
  asio::awaitable<QueryResult> query(std::string address, Engine engine) override {
    {
      // Queries of one round can overlap on the runtime's threads, so the record is guarded by the
      // mutex.
      std::lock_guard lock(mutex);
      asked.emplace_back(address, engine);
    }
    if (address.ends_with(":1")) co_return std::string("timeout");
    qlm_core::a2s::ServerInfo info;
    // The address is returned as the server name, so describe shows which query an answer came
    // from.
    info.name = address;
    co_return qlm_core::a2s::InfoAnswer{info, 12.5};
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Engine>> asked;
};

Target row(Engine engine, std::string address) {
  Target t;
  // The id has to be built before the address is moved away on the next line. Its engine prefix
  // keeps two rows of the same address apart.
  t.row_id = std::string(engine == Engine::GoldSrc ? "goldsrc:" : "source:") + address;
  t.address = std::move(address);
  t.engine = engine;
  return t;
}

std::string describe(const Answer& a) {
  return a.row_id + "=" + (a.result ? a.result->info.name : a.result.error());
}

class SteamPing : public ::testing::Test {
 protected:
  std::vector<Answer> run(std::vector<Target> targets, unsigned concurrency = 4,
                          bool drop_receiver = false) {
    auto [tx, rx] = qlm_core::runtime::make_channel<Answer>();
    if (drop_receiver) {
      // The local dies at the end of this block, which closes the channel before the round begins.
      auto gone = std::move(rx);
    }
    auto op = sources::steam::ping_each_address(std::move(targets), querier, std::move(tx), cancel,
                                                concurrency, 8);
    run_on(rt, std::move(op));
    if (drop_receiver) return {};
    std::vector<Answer> out = rx.drain();
    // The sender was moved into the task, so the channel must be closed once the task has ended; a
    // sender still alive would keep it open.
    EXPECT_TRUE(rx.is_closed());
    return out;
  }

  qlm_core::runtime::Runtime rt{1, 2};
  std::shared_ptr<Recorder> querier = std::make_shared<Recorder>();
  services::query::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(SteamPing, RowsSharingAnAddressCostOneQueryAndAllGetTheAnswer) {
  auto answers =
      run({row(Engine::Source, "127.0.0.1:27015"), row(Engine::Source, "127.0.0.2:1"),
           row(Engine::GoldSrc, "127.0.0.1:27015"), row(Engine::GoldSrc, "127.0.0.2:1")});
  // The two addresses are queried at the same time and may finish in either order, so the answers
  // are compared without order. A multiset still notices a row answered twice.
  std::multiset<std::string> got;
  for (const auto& a : answers) got.insert(describe(a));
  EXPECT_EQ(got,
            (std::multiset<std::string>{
                "source:127.0.0.1:27015=127.0.0.1:27015", "goldsrc:127.0.0.1:27015=127.0.0.1:27015",
                "source:127.0.0.2:1=timeout", "goldsrc:127.0.0.2:1=timeout"}));
  // Rows of one address follow each other in target order.
  for (std::size_t i = 0; i + 1 < answers.size(); i += 2) {
    EXPECT_EQ(answers[i].row_id.rfind("source:", 0), 0u);
    EXPECT_EQ(answers[i + 1].row_id.rfind("goldsrc:", 0), 0u);
  }
  std::lock_guard lock(querier->mutex);
  std::map<std::string, Engine> asked(querier->asked.begin(), querier->asked.end());
  // The map above merges repeated addresses, so the number of queries is taken from the recorded
  // vector.
  EXPECT_EQ(querier->asked.size(), 2u);
  // For both addresses the Source row comes first, and the single query uses that engine.
  EXPECT_EQ(asked["127.0.0.1:27015"], Engine::Source);
  EXPECT_EQ(asked["127.0.0.2:1"], Engine::Source);
}

TEST_F(SteamPing, AGoneReceiverStopsTheRound) {
  std::vector<Target> targets;
  for (int i = 0; i < 50; ++i) targets.push_back(row(Engine::Source, address(i)));
  run(std::move(targets), 1, true);
  std::lock_guard lock(querier->mutex);
  // With a concurrency of 1 the queries go out one after another. A few may pass before the closed
  // channel is noticed, so the bound is below 10 of 50 rather than zero.
  EXPECT_LT(querier->asked.size(), 10u);
}

TEST_F(SteamPing, ARaisedCancelFlagStopsTheRound) {
  std::vector<Target> targets;
  for (int i = 0; i < 50; ++i) targets.push_back(row(Engine::Source, address(i)));
  // Raised before the round starts, so not even the first row may be answered.
  cancel->store(true);
  EXPECT_TRUE(run(std::move(targets), 1).empty());
}

TEST(SteamPingPlan, OwnTimeoutNoRetriesOwnConcurrencyAndThePerHostLimit) {
  persist::settings::Settings settings;
  EXPECT_EQ(sources::steam::ping_plan(settings), (sources::steam::PingPlan{1500ms, 0, 96, 8}));
  settings.steamPingTimeoutMs = 700;
  settings.steamPingConcurrency = 12;
  settings.perIpLimit = 3;
  // The general retry and concurrency settings are given values that would show up in the plan: it
  // must keep 0 retries instead of 4, and a concurrency of 12 instead of 200.
  settings.queryRetries = 4;
  settings.remoteConcurrency = 200;
  EXPECT_EQ(sources::steam::ping_plan(settings), (sources::steam::PingPlan{700ms, 0, 12, 3}));
}

TEST(SteamPingRound, OneRealPacketPerAddressWithoutRetries) {
  fakes::A2sServerConfig config;
  // Without the challenge exchange a query is a single packet, so the request count equals the
  // number of queries.
  config.challenge = false;
  fakes::A2sServer a2s(config);
  ASSERT_TRUE(a2s.ok());
  qlm_core::runtime::Runtime rt{1, 2};
  // No key is saved in this one, since pinging servers does not need it.
  SteamSource source(SteamKey::in_memory(), {});
  persist::settings::Settings settings;
  settings.steamPingTimeoutMs = 200;
  auto ping = [&] {
    auto [tx, rx] = qlm_core::runtime::make_channel<Answer>();
    auto op =
        source.ping_round({row(Engine::Source, a2s.address()), row(Engine::GoldSrc, a2s.address())},
                          settings, std::move(tx), std::make_shared<std::atomic<bool>>(false));
    run_on(rt, std::move(op));
    return rx.drain();
  };
  auto answers = ping();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].result && answers[1].result);
  EXPECT_EQ(a2s.request_count(), 1u);

  // A lost packet is not sent again: both rows fail after the one request.
  config.drop_first = 1;
  a2s.set_config(config);
  // Without the reset the count would include the first round and reach 2.
  a2s.reset_counts();
  answers = ping();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0].result);
  // Both rows carry the error of the one shared query, so the texts are equal.
  EXPECT_EQ(answers[0].result.error(), answers[1].result.error());
  EXPECT_EQ(a2s.request_count(), 1u);
}

}  // namespace
