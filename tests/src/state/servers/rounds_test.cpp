/*
 * Tests the rounds in which a list queries its servers: when one starts, how many queries run at
 * once, how answers are applied and recorded, and how a round ends, is stopped or is replaced.
 * Most tests use the spy querier and release answers step by step, checking the round id and the
 * running state in between. Others query fake servers over loopback. The later tests cover the
 * refresh timer, whose seconds are shortened by the fixture, and sources whose work outlasts their
 * list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "fakes/a2s_server.h"
#include "fixture.h"
#include "services/services.h"
#include "sources/list_source.h"
#include "state/browser/list_fetch.h"

namespace {

using namespace servers_test;
using state::servers::ServerListState;
using namespace std::chrono_literals;

// The id must be in the list, because the position is used unchecked. The reference points into
// the rows of the list, so do not keep it across a change of rows.
const model::server::Live& live_of(const ServerListState& list, std::string_view id) {
  return list.list().live()[*list.list().position_of(id)];
}

class Rounds : public ListFixture {};

TEST_F(Rounds, FavouritesAskTheFakeServersOnLoopback) {
  fakes::A2sServer one;
  fakes::A2sServerConfig quiet;
  quiet.info_reply = fakes::A2sReply::Silent;
  fakes::A2sServer silent(quiet, "127.0.0.2");
  ASSERT_TRUE(one.ok() && silent.ok());
  // With one retry the silent server is given up after two waits of 100 ms, which keeps the test
  // short.
  settings.queryTimeoutMs = 100;
  settings.queryRetries = 1;
  apply_settings();
  write_servers({one.address(), silent.address()});

  auto list = ServerListState::favorites(env(false), dir.path(), 0);
  // Opening a list with saved rows starts a round by itself.
  EXPECT_TRUE(list->running());
  ASSERT_TRUE(wait_idle(*list));
  const auto& ok = live_of(*list, "source:" + one.address());
  ASSERT_TRUE(ok.answered());
  EXPECT_EQ(ok.info()->name, "Fake Server");
  const auto& failed = live_of(*list, "source:" + silent.address());
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(std::get<model::server::Failed>(failed.status).error, "no response from server");
  // One try and one retry, each with a challenge request.
  EXPECT_EQ(silent.request_count(), 2u);
  EXPECT_TRUE(list->last_round_end().has_value());
}

TEST_F(Rounds, TheLimitsOfTheSettingsHold) {
  // Four servers share one host and two the other. Two queries fill the first host, so the third
  // has to go to the second host, and then the total of three is reached.
  settings.concurrency = 3;
  settings.perIpLimit = 2;
  apply_settings();
  write_servers(
      {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4", "127.0.0.2:1", "127.0.0.2:2"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  ASSERT_TRUE(pump_until([&] { return spy->asked().size() == 3u; }));
  // Time for a fourth query to show up, if the limits let one through while nothing has been
  // answered.
  pump_for(30ms);
  EXPECT_EQ(spy->asked().size(), 3u);
  spy->release_all();
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_EQ(spy->asked().size(), 6u);
  // Peaks over the whole round: exactly 3 and 2 show that the limits are held and also used to the
  // full.
  EXPECT_EQ(spy->max_in_flight(), (std::pair<std::size_t, std::size_t>{3, 2}));
}

TEST_F(Rounds, TheHubsRuntimeRunsTheRounds) {
  auto hub = services::Services::with_runtime(std::make_unique<qlm_core::runtime::Runtime>());
  auto e = state::servers::Env::of(hub, nullptr);
  EXPECT_EQ(e.runtime, &hub->runtime());
  // No recorder was given, and the environment does not make one up.
  EXPECT_FALSE(e.recorder);
  fakes::A2sServer one;
  ASSERT_TRUE(one.ok());
  write_servers({one.address()});
  auto list = ServerListState::favorites(e, dir.path(), 0);
  // The round is still running on the runtime of the hub, so the environment has to keep that
  // alive by itself.
  hub.reset();  // the list keeps it
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_TRUE(live_of(*list, "source:" + one.address()).answered());
}

TEST_F(Rounds, AReleasedListEndsItsRoundQuietly) {
  // One query at a time, so 199 servers are still waiting when the list goes.
  settings.concurrency = 1;
  apply_settings();
  std::vector<std::string> addresses;
  for (int port = 1; port <= 200; ++port) addresses.push_back(fmt::format("127.0.0.1:{}", port));
  write_servers(addresses);
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  ASSERT_TRUE(pump_until([&] { return spy->asked().size() == 1u; }));
  list.reset();
  spy->release_all();
  // The round task sees the list gone after an answer and drops its receiver, so the
  // worker stops long before the end of the list.
  pump_for(100ms);
  // No exact number, because the worker may ask a few more servers before it notices that nobody
  // is listening.
  EXPECT_LT(spy->asked().size(), 200u);
}

TEST_F(Rounds, RefreshWhileRunningOrFetchingDoesNothing) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  ASSERT_TRUE(list->running());
  EXPECT_EQ(list->round_id(), 1u);
  list->refresh();
  // The id goes up with each new round, so an unchanged 1 shows that the call was ignored and did
  // not restart the round.
  EXPECT_EQ(list->round_id(), 1u);
  spy->release_all();
  ASSERT_TRUE(wait_idle(*list));
  // A fetch under way blocks a refresh just as a running round does.
  list->set_fetching(true);
  list->refresh();
  EXPECT_FALSE(list->running());
  EXPECT_EQ(list->round_id(), 1u);
  EXPECT_EQ(spy->asked().size(), 2u);
}

TEST_F(Rounds, DemoRowsWithoutDemoRefreshStartNoRound) {
  auto e = env();
  // Logging is on so that the empty capture means something: a round would have printed a line.
  e.log_rounds = true;
  testing::internal::CaptureStderr();
  auto list = ServerListState::favorites(e, dir.path(), 20);
  list->refresh();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(list->running());
  EXPECT_EQ(list->round_id(), 0u);
  EXPECT_EQ(list->list().entries().size(), 20u);
}

TEST_F(Rounds, DemoRowsAreAnsweredWithoutTheNetwork) {
  write_servers({"127.0.0.1:1"});
  spy->release_all();
  auto e = env();
  e.log_rounds = true;
  testing::internal::CaptureStderr();
  auto list = ServerListState::favorites(e, dir.path(), 30);
  ASSERT_TRUE(wait_idle(*list));
  // The first round, at opening, asks the saved server alone, as demo rows are not refreshed by
  // default.
  const auto before = list->list().live();
  list->set_demo_refresh(true);
  list->refresh();
  ASSERT_TRUE(wait_idle(*list));
  const std::string log = testing::internal::GetCapturedStderr();
  // One saved and 30 demo rows make 31. The 64 is the limit from settings this test leaves alone.
  EXPECT_THAT(log, testing::HasSubstr("[round] Favorites: 31 servers, 64 in flight"));
  // Only the saved server reached the querier that talks to the network.
  EXPECT_THAT(spy->asked(), testing::ElementsAre("127.0.0.1:1", "127.0.0.1:1"));
  std::size_t changed = 0;
  for (std::size_t i = 1; i < list->list().entries().size(); ++i) {
    ASSERT_TRUE(list->list().entries()[i].demo);
    if (list->list().live()[i].answered()) {
      EXPECT_EQ(list->list().live()[i].pings().size(), model::server::Live::kHistory);
      // The fixture clock stands at 1000, so this counts the rows whose answer carries the time of
      // this test. A bool adds 0 or 1.
      changed += std::get<model::server::Answered>(list->list().live()[i].status).at == 1000;
    }
  }
  // Above 20 of 30 and not all, so that demo rows without an answer are allowed.
  EXPECT_GT(changed, 20u);
  EXPECT_TRUE(recorder->samples.size() == 2);  // the saved server, twice; no demo rows
}

// A refresh reads a large list a slice at a time; a zero slice time makes every slice the
// smallest, so 5000 demo rows take several.
class SlicedRefresh : public Rounds {
 protected:
  std::unique_ptr<ServerListState> demo_list() {
    write_servers({"127.0.0.1:1"});
    spy->release_all();
    auto e = env();
    e.log_rounds = true;
    e.gather_slice = std::chrono::microseconds(0);
    e.view_slice = std::chrono::microseconds(0);
    auto list = ServerListState::favorites(e, dir.path(), 5000);
    // The first round covers just the saved server and takes id 1. Turning demo refresh on
    // afterwards leaves the long read of 5001 rows to the refresh in the test.
    EXPECT_TRUE(wait_idle(*list));
    list->set_demo_refresh(true);
    return list;
  }
};

TEST_F(SlicedRefresh, TheRoundStartsOnceEveryRowIsRead) {
  auto list = demo_list();
  testing::internal::CaptureStderr();
  list->refresh();
  // Reading the rows already counts as running, but the id stays at 1 until the last row is read
  // and the round proper begins.
  EXPECT_TRUE(list->gathering());
  EXPECT_TRUE(list->running());
  EXPECT_EQ(list->round_id(), 1u);
  list->refresh();  // still the same refresh
  ASSERT_TRUE(pump_until([&] { return !list->gathering(); }));
  EXPECT_EQ(list->round_id(), 2u);
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("[round] Favorites: 5001 servers"));
  // Asked once at opening and once by the refresh: the second refresh() call added nothing.
  EXPECT_THAT(spy->asked(), testing::ElementsAre("127.0.0.1:1", "127.0.0.1:1"));
}

TEST_F(SlicedRefresh, AServerAddedMeanwhileIsAskedOnceAfterTheRound) {
  auto list = demo_list();
  testing::internal::CaptureStderr();
  list->refresh();
  // Holds at once, so the next line surely changes the list in the middle of the read.
  ASSERT_TRUE(pump_until([&] { return list->gathering(); }));
  // The new row goes before the demo rows: every row read so far moves down by one.
  ASSERT_TRUE(list->add_server("127.0.0.1:2", qlm_core::a2s::Engine::Source, "", "").ok());
  ASSERT_TRUE(pump_until([&] { return !list->gathering(); }));
  ASSERT_TRUE(wait_idle(*list));
  // One query at opening, one in the refresh, and one for the new row in a later round.
  ASSERT_TRUE(pump_until([&] { return spy->asked().size() == 3u; }));
  // The count is still 5001, so the new server did not slip into the round that was being
  // prepared.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("[round] Favorites: 5001 servers"));
  // Leaves time for a second query of the new server, which must not come.
  pump_for(50ms);
  EXPECT_THAT(spy->asked(), testing::ElementsAre("127.0.0.1:1", "127.0.0.1:1", "127.0.0.1:2"));
}

TEST_F(SlicedRefresh, StoppingWhileReadingStartsNoRound) {
  auto list = demo_list();
  list->refresh();
  ASSERT_TRUE(list->gathering());
  // Ends the reading as well, though no round has begun. The id stays at the 1 from opening.
  list->stop_round();
  EXPECT_FALSE(list->gathering());
  EXPECT_FALSE(list->running());
  pump_for(50ms);
  EXPECT_EQ(list->round_id(), 1u);
  EXPECT_FALSE(list->running());
}

// A new order and filter of a large list are worked out between event-loop turns: the rows
// on show stay until the new view is done, then it shows with the selected server still
// selected, and the list notifies.
TEST_F(SlicedRefresh, ANewOrderAndFilterShowOnceWorkedOutKeepingTheSelection) {
  auto list = demo_list();
  const auto& model = list->list();
  std::size_t chosen = model.entries().size();
  // Takes the first row on show whose name contains "pro", so the selected row passes the filter
  // set below and can stay selected.
  for (std::size_t i : model.visible()) {
    if (model.rows()[i].name_key().find("pro") != std::string_view::npos) {
      chosen = i;
      break;
    }
  }
  ASSERT_LT(chosen, model.entries().size());
  list->list().select_only(chosen);
  const auto before = model.visible();
  int notified = 0;
  QObject::connect(list.get(), &ui::Entity::changed, [&] { ++notified; });
  list->set_sort(false, model::list::SortKey::Name);
  model::list::ListFilter filter = model.filter();
  filter.text = "pro";
  list->set_filter(filter);
  // Both changes wait together as one pending view, and until it is done the old rows are still
  // shown in the old order.
  EXPECT_TRUE(model.view_pending());
  EXPECT_EQ(model.visible(), before);
  ASSERT_TRUE(pump_until([&] { return !model.view_pending(); }));
  // A copy works the view out in one go and gives the result that the sliced work has to match.
  auto at_once = model;
  at_once.refresh_view();
  EXPECT_EQ(model.visible(), at_once.visible());
  EXPECT_LT(model.visible().size(), before.size());
  // The selection holds the index of the entry, not its place on screen, so the same number is
  // right after sorting and filtering.
  EXPECT_EQ(model.selection().focus(), chosen);
  EXPECT_TRUE(model.selection().is_selected(chosen));
  EXPECT_TRUE(pump_until([&] { return notified > 0; }));
}

TEST_F(Rounds, AnswersComeInBatchesWithOneNotifyEach) {
  // Long enough for two answers released one after the other to fall into the same batch.
  settings.batchMs = 60;
  apply_settings();
  write_servers({"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  std::vector<std::size_t> answered_at_notify;
  // Connected after the list is made, so what it emits while opening is not counted.
  QObject::connect(list.get(), &ui::Entity::changed, [&] {
    std::size_t n = 0;
    for (const auto& live : list->list().live()) n += live.answered();
    answered_at_notify.push_back(n);
  });
  spy->release("127.0.0.1:1");
  spy->release("127.0.0.1:2");
  ASSERT_TRUE(pump_until([&] { return !answered_at_notify.empty(); }));
  spy->release("127.0.0.1:3");
  spy->release("127.0.0.1:4");
  ASSERT_TRUE(wait_idle(*list));
  // Two batches of two, then the end of the round.
  EXPECT_THAT(answered_at_notify, testing::ElementsAre(2, 4, 4));
}

TEST_F(Rounds, PingStaleWhileRunningKeepsTheLaterSecond) {
  write_servers({"127.0.0.1:1"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  ASSERT_TRUE(list->running());
  // During a round the request is only remembered. Of 1100 and 1090 the later is kept, so the
  // earlier one cannot weaken it.
  list->ping_stale(1100);
  list->ping_stale(1090);
  EXPECT_EQ(list->stale_since(), 1100);
  spy->release_all();
  // The round ends, its answer is from second 1000, so the deferred request asks again.
  ASSERT_TRUE(pump_until([&] { return list->round_id() == 2u; }));
  // The remembered second is used up by the new round, otherwise it would start one round after
  // another.
  EXPECT_FALSE(list->stale_since().has_value());
  ASSERT_TRUE(wait_idle(*list));
  // Every row answered after second 900: nothing to ask.
  list->ping_stale(900);
  EXPECT_FALSE(list->running());
  EXPECT_EQ(list->round_id(), 2u);
  EXPECT_EQ(spy->asked().size(), 2u);
}

TEST_F(Rounds, ASupersededRoundEndsWithoutEffect) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  // Needed to call finish_round by hand below, as the old round would do when it ends late.
  const auto first_start = ServerListState::Clock::now();
  ASSERT_TRUE(pump_until([&] { return spy->asked().size() == 2u; }));
  list->stop_round();
  EXPECT_FALSE(list->running());
  list->refresh();
  ASSERT_EQ(list->round_id(), 2u);
  // Round 2 is the current one, so the end of round 1 must neither stop it nor set the time of the
  // last round.
  list->finish_round(1, first_start);
  EXPECT_TRUE(list->running());
  EXPECT_FALSE(list->last_round_end().has_value());
  // The old round's answer that was already sent is applied all the same.
  spy->release("127.0.0.1:1");
  ASSERT_TRUE(pump_until([&] { return spy->aborted() == 1u; }));
  ASSERT_TRUE(pump_until([&] { return live_of(*list, "source:127.0.0.1:1").answered(); }));
  pump_for(50ms);
  // The new round is still waiting for port 2, so the end of the old one has not finished it.
  EXPECT_TRUE(list->running());
  spy->release_all();
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_TRUE(list->last_round_end().has_value());
}

TEST_F(Rounds, RowsAddedDuringARoundAreAskedWhenItEnds) {
  write_servers({"127.0.0.1:1"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  auto added =
      list->add_entries({model::server::Entry::make("127.0.0.1:7", qlm_core::a2s::Engine::Source)});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(list->list().entries().size(), 2u);
  // While a round runs, a new row is only noted by its id. It gets a round of its own afterwards.
  EXPECT_TRUE(list->pending_ids().contains("source:127.0.0.1:7"));
  spy->release_all();
  ASSERT_TRUE(pump_until([&] { return list->round_id() == 2u && !list->running(); }));
  // The first server is not asked again: the second round covers just the pending row.
  EXPECT_THAT(spy->asked(), testing::ElementsAre("127.0.0.1:1", "127.0.0.1:7"));
  EXPECT_TRUE(list->pending_ids().empty());
}

TEST_F(Rounds, HistorySamplesOnlyForAnsweredFavourites) {
  // One server that answers, one that fails and one that answers with an empty map name.
  write_servers({"127.0.0.1:1", "bad:1", "nomap:1"});
  spy->release_all();
  auto list = ServerListState::favorites(env(), dir.path(), 5);
  ASSERT_TRUE(wait_idle(*list));
  ASSERT_EQ(recorder->samples.size(), 2u);
  std::set<std::string> sampled;
  for (const auto& s : recorder->samples) {
    sampled.insert(s.address);
    EXPECT_EQ(s.players, 5u);
    EXPECT_EQ(s.bots, 1u);
    EXPECT_EQ(s.max_players, 16u);
    EXPECT_EQ(s.ping, 12.5);
    EXPECT_EQ(s.at, 1000);
  }
  // The failed server and the five demo rows leave no sample.
  EXPECT_EQ(sampled, (std::set<std::string>{"127.0.0.1:1", "nomap:1"}));
  EXPECT_EQ(recorder->maps.size(), 2u);  // the empty map is the recorder's to skip

  // The open list picks this up at its next round: the refresh queries the servers again but
  // records nothing more.
  settings.historyRecord = false;
  apply_settings();
  list->refresh();
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_EQ(recorder->samples.size(), 2u);
}

TEST_F(Rounds, ListsWithASourceRecordNoHistoryAndHaveNoTimer) {
  // Turned on so that the missing timer is due to the kind of list and not to the settings.
  settings.autoRefresh = true;
  apply_settings();
  auto source = std::make_shared<sources::ListSource>();
  fakes::A2sServer one;
  ASSERT_TRUE(one.ok());
  auto list =
      ServerListState::remote(persist::layout::SourceTab::Internet, source, env(false), "empty");
  EXPECT_FALSE(list->refresh_timer_armed());
  list->add_entries({model::server::Entry::make(one.address(), qlm_core::a2s::Engine::Source)});
  // With no round under way, adding entries starts one at once.
  ASSERT_TRUE(list->running());
  ASSERT_TRUE(wait_idle(*list));
  EXPECT_TRUE(live_of(*list, "source:" + one.address()).answered());
  EXPECT_TRUE(recorder->samples.empty());
  EXPECT_FALSE(list->refresh_timer_armed());
}

TEST_F(Rounds, RoundLinesOnStandardError) {
  write_servers({"127.0.0.1:1", "127.0.0.1:2"});
  settings.queryTimeoutMs = 2500;
  settings.queryRetries = 3;
  settings.perIpLimit = 4;
  settings.concurrency = 9;
  apply_settings();
  spy->release_all();
  auto e = env();
  e.log_rounds = true;
  testing::internal::CaptureStderr();
  auto list = ServerListState::favorites(e, dir.path(), 0);
  ASSERT_TRUE(wait_idle(*list));
  const std::string log = testing::internal::GetCapturedStderr();
  // The values are chosen to differ from one another, so a mixed-up field would show. regex_match
  // has to cover the whole text, so a further line would fail as well. Only the duration is left
  // open.
  EXPECT_TRUE(std::regex_match(log, std::regex("\\[round\\] Favorites: 2 servers, 9 in flight, 4 "
                                               "per IP, timeout 2\\.5s, retries 3\n"
                                               "\\[round\\] Favorites: done in \\d+\\.\\d\\d s\n")))
      << log;
}

TEST(RoundText, DurationText) {
  // Below 1000 the text stays in milliseconds. From there on it is in seconds with as many
  // decimals as needed: 2000 gives "2s", 1050 gives "1.05s", 1234 gives "1.234s".
  const std::pair<std::uint32_t, const char*> cases[] = {{2000, "2s"},    {2500, "2.5s"},
                                                         {200, "200ms"},  {1234, "1.234s"},
                                                         {1050, "1.05s"}, {999, "999ms"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(state::servers::duration_text(ms), text) << ms;
}

TEST(RoundText, RefreshInterval) {
  struct Case {
    bool foreground, slowdown;
    std::uint32_t fg, bg, expected;
  };
  // The background interval counts only when the window is in the background and slowdown is on,
  // and it can only lengthen the wait: with 30 and 15 the result stays 30.
  const Case cases[] = {
      {true, true, 30, 60, 30},   {false, true, 30, 60, 60}, {false, true, 30, 15, 30},
      {false, false, 30, 60, 30}, {true, false, 30, 15, 30},
  };
  for (const auto& c : cases) {
    persist::settings::Settings s;
    s.backgroundSlowdown = c.slowdown;
    s.refreshIntervalSec = c.fg;
    s.backgroundRefreshIntervalSec = c.bg;
    EXPECT_EQ(state::servers::refresh_interval(s, c.foreground), c.expected);
  }
}

TEST_F(Rounds, AutoRefreshFollowsTheSettings) {
  settings.autoRefresh = true;
  settings.refreshIntervalSec = 4;  // 20 ms here
  apply_settings();
  spy->release_all();
  write_servers({"127.0.0.1:1"});
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  EXPECT_TRUE(list->refresh_timer_armed());
  // Round 1 comes from opening the list, so 3 means that the timer has fired at least twice.
  ASSERT_TRUE(pump_until([&] { return list->round_id() >= 3u; }));

  settings.autoRefresh = false;
  // Saving the settings reaches the open list, which drops its timer right away without being
  // opened again.
  apply_settings();
  EXPECT_FALSE(list->refresh_timer_armed());
  // A round that the timer started just before may still be running. Let it end before the id is
  // noted.
  ASSERT_TRUE(wait_idle(*list));
  const auto rounds = list->round_id();
  // Three intervals of 20 ms, in which a live timer would have started new rounds.
  pump_for(60ms);
  EXPECT_EQ(list->round_id(), rounds);

  // Back on, long past its interval: it fires at once.
  settings.autoRefresh = true;
  apply_settings();
  EXPECT_TRUE(list->refresh_timer_armed());
  ASSERT_TRUE(pump_until([&] { return list->round_id() > rounds; }));
}

TEST_F(Rounds, ABackgroundWindowSlowsTheTimer) {
  settings.autoRefresh = true;
  settings.refreshIntervalSec = 2;
  // At 5 ms a second this is more than eight minutes, far beyond the 30 seconds of pump_until.
  settings.backgroundRefreshIntervalSec = 100000;  // never within the test
  apply_settings();
  spy->release_all();
  write_servers({"127.0.0.1:1"});
  state::settings::set_foreground(false);
  auto list = ServerListState::favorites(env(), dir.path(), 0);
  ASSERT_TRUE(wait_idle(*list));
  // Six foreground intervals of 10 ms pass, yet the only round is the one from opening.
  pump_for(60ms);
  EXPECT_EQ(list->round_id(), 1u);
  // Back to the foreground: the short interval has long passed.
  state::settings::set_foreground(true);
  ASSERT_TRUE(pump_until([&] { return list->round_id() >= 2u; }));
}

// A source whose fetch and rounds wait for the test, then look at their source again, as a
// source's own work may. It tells whether the source was still there when they did.
class LingeringSource : public sources::ListSource {
 public:
  // Shared by the test and the source, so it can still be read when the source is gone. The fields
  // are atomic because the coroutines and the test may touch them from different threads.
  // alive_at_end is -1 until the work ends, then 1 if the source was still there and 0 if not.
  struct Seen {
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> alive_at_end{-1};
  };
  explicit LingeringSource(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ~LingeringSource() override { seen_->destroyed = true; }

  asio::awaitable<void> fetch(qlm_core::runtime::Sender<sources::SourceEvent> sender) override {
    // The sender is held during the wait and then let go without sending anything, so the receiver
    // sees the work end with no result.
    co_await linger();
    sender.reset();
  }
  asio::awaitable<void> ping_round(std::vector<services::query::Target>,
                                   persist::settings::Settings,
                                   qlm_core::runtime::Sender<services::query::Answer> sender,
                                   services::query::CancelFlag) override {
    co_await linger();
    sender.reset();
  }

 private:
  // After the first wait the source might already be destroyed, so the loop and the last check go
  // through the local copy and touch no member.
  asio::awaitable<void> linger() {
    // Taken while the source is surely alive: the test's record outlives it.
    const auto seen = seen_;
    seen->started = true;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!seen->go) {
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    seen->alive_at_end = seen->destroyed ? 0 : 1;
  }

  std::shared_ptr<Seen> seen_;
};

TEST_F(Rounds, WorkOfADroppedListKeepsItsSourceUntilItEnds) {
  for (const bool round : {true, false}) {
    SCOPED_TRACE(round ? "a round" : "a fetch");
    auto seen = std::make_shared<LingeringSource::Seen>();
    {
      // The list and the source live only in this block. At its end the test holds nothing but the
      // record, so the waiting work alone can keep the source alive.
      auto list = ServerListState::remote(persist::layout::SourceTab::Internet,
                                          std::make_shared<LingeringSource>(seen), env(), "empty");
      // A round reaches the source through ping_round, a fetch through fetch. Both have to hold on
      // to it.
      if (round) {
        list->add_entries(
            {model::server::Entry::make("127.0.0.1:1", qlm_core::a2s::Engine::Source)});
      } else {
        state::browser::ListFetch::of(*list).fetch(true);
      }
      ASSERT_TRUE(pump_until([&] { return seen->started.load(); }));
    }
    // Set after the list is gone, so the last look at the source happens without a list.
    seen->go = true;
    ASSERT_TRUE(pump_until([&] { return seen->alive_at_end >= 0; }));
    EXPECT_EQ(seen->alive_at_end, 1);
    // The source goes once the work ends.
    EXPECT_TRUE(pump_until([&] { return seen->destroyed.load(); }));
  }
}

}  // namespace
