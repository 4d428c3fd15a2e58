/*
 * Runs the details state against fake A2S servers on loopback addresses and checks when it asks,
 * what it keeps and what it drops. A shown selection starts a poll: a first wait of 150 ms, a
 * query, then one interval after each outcome. The waits come from the fixture's manual timer, so
 * a test fires each one itself, while replies travel over real sockets and have to be waited for.
 * Restarts, hiding and selection changes drop the running poll, and several tests check that its
 * late timers and answers have no effect.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "details_fixture.h"
#include "fakes/a2s_wire.h"

namespace {

using namespace std::chrono_literals;
using details_test::DetailsTest;
using details_test::info_requests;
using details_test::Server;
using fakes::A2sReply;
using fakes::A2sServer;
using fakes::A2sServerConfig;
using state::details::RconPlayer;
using state::details::load::Loading;
using state::details::load::NoServer;

// A server whose players and rules need several datagrams (bzip2-compressed for Source).
A2sServerConfig big_server(qlm_core::a2s::Engine engine, std::size_t players, std::size_t rules) {
  // The split size of 400 bytes is what forces several datagrams. With bots at 2, the summary of a
  // 255 player server reads "255 players · 2 bots (A2S)".
  A2sServerConfig c;
  c.engine = engine;
  c.old_goldsrc_info = engine == qlm_core::a2s::Engine::GoldSrc;
  c.split_size = 400;
  c.compress = engine == qlm_core::a2s::Engine::Source;
  c.info.name = "Big Server";
  // The information reply carries the count in one byte, so 255 is the largest number of players
  // this helper can announce truthfully.
  c.info.players = static_cast<std::uint8_t>(players);
  c.info.bots = 2;
  for (std::size_t i = 0; i < players; ++i) {
    // Scores repeat from 0 to 8 and times grow by 61.5 s a player, so player 10 has score 1 and
    // 615 s.
    c.players.push_back({"player with a long name " + std::to_string(i),
                         static_cast<std::int32_t>(i % 9), float(i) * 61.5f});
  }
  for (std::size_t i = 0; i < rules; ++i) {
    // Starting at 1000 keeps the numbers at four digits, so ordering by name is also ordering by
    // number: sv_rule_1000 up to sv_rule_1119 for 120 rules.
    c.rules.push_back({"sv_rule_" + std::to_string(1000 + i), std::to_string(i)});
  }
  return c;
}

TEST_F(DetailsTest, PollsOnlyWhileVisibleFirstAfter150msThenEachInterval) {
  A2sServer server(big_server(qlm_core::a2s::Engine::Source, 255, 120), "127.0.0.2");
  ASSERT_TRUE(server.ok()) << server.bind_error();
  open({{server.address()}});
  // Clears the selection first, so that NoServer is tested from a known state whatever the browser
  // focused on opening.
  select_none();
  EXPECT_TRUE(std::holds_alternative<NoServer>(details->load()));

  select(server.address());
  EXPECT_TRUE(std::holds_alternative<Loading>(details->load()));
  EXPECT_TRUE(waits.live().empty());  // hidden: nothing is asked
  EXPECT_FALSE(details->polling());

  details->set_visible(true);
  // The wait is recorded but not fired, so the server must not have seen a request yet.
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{150ms}));
  EXPECT_EQ(server.request_count(), 0u);
  details->set_visible(true);  // Players to Rules: no restart
  EXPECT_EQ(waits.live().size(), 1u);

  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(details->players().rows().size(), 255u);
  EXPECT_EQ(details->rules().rows().size(), 120u);
  EXPECT_FALSE(details->rules_unanswered());
  EXPECT_EQ(details->info()->name, "Big Server");
  EXPECT_EQ(details->players_summary(), "255 players · 2 bots (A2S)");
  // The count takes in information requests without a challenge, so a query that is asked again
  // with a challenge still counts once.
  EXPECT_EQ(info_requests(server), 1u);
  // The next query waits the interval from the applied outcome.
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{5000ms}));
  ASSERT_TRUE(waits.fire());
  // Firing removed the old wait, and the next one is armed when the outcome is applied. One live
  // wait therefore means that the second query is finished; loaded() could not tell, as it was
  // true already.
  ASSERT_TRUE(wait_for([&] { return waits.live().size() == 1; }));
  EXPECT_EQ(info_requests(server), 2u);
  // Information, players and rules are asked one after another, never side by side.
  EXPECT_EQ(server.max_in_flight(), 1u);

  // Hidden: the poll is dropped, its late timer asks nothing; the data stays.
  details->set_visible(false);
  EXPECT_TRUE(waits.live().empty());
  // The callbacks of the dropped poll are still recorded although their context is gone. Running
  // them by hand stands for a timer that was already on its way when the pane was hidden.
  waits.fire_all_stale();
  // Gives a wrongly sent request time to reach the server before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(info_requests(server), 2u);
  EXPECT_TRUE(loaded());
  EXPECT_EQ(details->players().rows().size(), 255u);

  // Shown again: a new poll, first query 150 ms later.
  details->set_visible(true);
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{150ms}));
}

// A timer that fires early (a coarse timer may, by a few percent) asks nothing yet: the rest
// of the interval is waited out first.
TEST_F(DetailsTest, TheIntervalIsAMinimumEvenWhenTheTimerFiresEarly) {
  A2sServer server(big_server(qlm_core::a2s::Engine::Source, 3, 2), "127.0.0.2");
  ASSERT_TRUE(server.ok()) << server.bind_error();
  show(server.address());
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(info_requests(server), 1u);
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{5000ms}));

  ASSERT_TRUE(waits.fire_early(145ms));  // 4.855 s after the outcome
  // 5000 - 145 = 4855 ms have passed on the test's clock, so the state has to arm a second wait
  // for the remaining 145 ms instead of querying.
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{145ms}));
  EXPECT_EQ(info_requests(server), 1u);
  // This wait ends exactly when the interval does, so now the query goes out.
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return info_requests(server) == 2u; }));
}

// The favourite stays saved as goldsrc for the whole test; the second poll has to follow the
// format of the reply, not the engine in the list.
TEST_F(DetailsTest, GoldSrcSplitRepliesAndAnEngineChangeBetweenPolls) {
  A2sServer server(big_server(qlm_core::a2s::Engine::GoldSrc, 64, 80), "127.0.0.3");
  ASSERT_TRUE(server.ok());
  show(server.address(), "goldsrc");
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(details->players().rows().size(), 64u);
  EXPECT_EQ(details->rules().rows().size(), 80u);
  // The server now speaks the Source reply with compressed splits.
  server.set_config(big_server(qlm_core::a2s::Engine::Source, 5, 3));
  ASSERT_TRUE(waits.fire());
  // loaded() is still true from the first poll, so the test waits for the new number of rows.
  ASSERT_TRUE(wait_for([&] { return details->players().rows().size() == 5; }));
  EXPECT_TRUE(loaded());
  EXPECT_FALSE(details->refresh_error());
}

TEST_F(DetailsTest, FailureThenSuccessThenRefreshErrorKeepsTheData) {
  auto config = big_server(qlm_core::a2s::Engine::Source, 3, 4);
  // The server receives requests for information but answers none, so the query can end only by
  // its time-out.
  config.info_reply = A2sReply::Silent;
  A2sServer server(config, "127.0.0.4");
  ASSERT_TRUE(server.ok());
  settings.detailsTimeoutMs = 1000;  // a silent server: waits out the time-out
  // Saved before show() creates the details state, so its first poll already runs with the short
  // time-out.
  ASSERT_TRUE(state::settings::save(settings).ok());
  show(server.address());
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return !failed().empty(); }));
  EXPECT_EQ(failed(), "no response from server");
  EXPECT_TRUE(details->players().rows().empty());

  config.info_reply = A2sReply::Answer;
  server.set_config(config);
  // A failure does not end the poll: the next wait is already armed and can be fired.
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(details->players().rows().size(), 3u);

  config.info_reply = A2sReply::Garbage;
  server.set_config(config);
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return details->refresh_error().has_value(); }));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(details->refresh_error()->rfind("protocol error: ", 0), 0u);
  // With data on show, a failed query sets the refresh error beside it; the load stays Loaded and
  // the old rows remain.
  EXPECT_TRUE(loaded());
  EXPECT_EQ(details->players().rows().size(), 3u);
  EXPECT_EQ(details->rules().rows().size(), 4u);

  // Retry while Loaded with a refresh error: Loading until the next outcome, which fails.
  details->retry();
  EXPECT_TRUE(std::holds_alternative<Loading>(details->load()));
  EXPECT_FALSE(details->refresh_error());
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{150ms}));
  ASSERT_TRUE(waits.fire());
  // The server still answers garbage, but retry() put the state back to Loading, so the same error
  // now ends in Failed and not in a refresh error.
  ASSERT_TRUE(wait_for([&] { return !failed().empty(); }));

  config.info_reply = A2sReply::Answer;
  server.set_config(config);
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  // A success after the failure leaves no old error behind.
  EXPECT_FALSE(details->refresh_error());
}

TEST_F(DetailsTest, ServerThatRefusesRulesStillLoads) {
  auto config = big_server(qlm_core::a2s::Engine::Source, 2, 5);
  // Only the rules go unanswered; information and players arrive as usual, and that is enough for
  // Loaded.
  config.rules_reply = A2sReply::Silent;
  A2sServer server(config, "127.0.0.5");
  ASSERT_TRUE(server.ok());
  settings.detailsTimeoutMs = 1000;  // a silent server: waits out the time-out
  ASSERT_TRUE(state::settings::save(settings).ok());
  show(server.address());
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  // The flag tells a server that did not answer from one that has no rules, since the rows are
  // empty in both cases.
  EXPECT_TRUE(details->rules_unanswered());
  EXPECT_TRUE(details->rules().rows().empty());
  EXPECT_EQ(details->players().rows().size(), 2u);
}

TEST_F(DetailsTest, ARestartWaitsForTheRunningQueryOfTheSameServer) {
  auto config = big_server(qlm_core::a2s::Engine::Source, 2, 2);
  // Each reply is late by 60 ms, which leaves time to hide and show the pane while the first query
  // is still running.
  config.delay = 60ms;
  A2sServer server(config, "127.0.0.6");
  ASSERT_TRUE(server.ok());
  show(server.address());
  ASSERT_TRUE(waits.fire());
  // A request at the server proves that the query has started; hiding any earlier would test a
  // poll that had asked nothing.
  ASSERT_TRUE(wait_for([&] { return server.request_count() > 0; }));
  // Hide and show while the query runs, and let the new poll's first wait pass at once.
  details->set_visible(false);
  details->set_visible(true);
  ASSERT_TRUE(waits.fire());
  // The new poll may start its query only after the dropped one has ended. The dropped answer is
  // not used, so Loaded comes from the second query.
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(info_requests(server), 2u);  // the dropped poll's query, then the new one
  EXPECT_EQ(server.max_in_flight(), 1u);
}

TEST_F(DetailsTest, AnswerOfAnEarlierSelectionIsDropped) {
  auto config = big_server(qlm_core::a2s::Engine::Source, 2, 2);
  // The first server is slow and the second is not, so the selection can change while the first
  // query is under way.
  config.delay = 40ms;
  A2sServer a(config, "127.0.0.7");
  config.delay = 0ms;
  A2sServer b(config, "127.0.0.8");
  ASSERT_TRUE(a.ok() && b.ok());
  open({{a.address()}, {b.address()}});
  select(a.address());
  details->set_visible(true);
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return a.request_count() > 0; }));
  const auto generation = details->generation();
  select(b.address());
  // Each change of the selected server raises the generation by one, which tells a late answer
  // apart from one for the current selection.
  EXPECT_EQ(details->generation(), generation + 1);
  EXPECT_EQ(waits.live(), (std::vector<std::chrono::milliseconds>{150ms}));
  // The first server gets time to work through at least three requests, and 50 ms more pass, so
  // that its answer has had the chance to arrive and be wrongly applied.
  ASSERT_TRUE(wait_for([&] { return a.in_flight() == 0 && a.request_count() >= 3; }));
  QTest::qWait(50);
  EXPECT_TRUE(std::holds_alternative<Loading>(details->load()));
  EXPECT_TRUE(details->players().rows().empty());
  // Another server's query does not wait for it.
  ASSERT_TRUE(waits.fire());
  // Nothing was shown for the second server until its own query ran, so this Loaded state is its
  // own.
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(b.request_count() > 0, true);

  // The focus goes away: NoServer, no poll.
  select_none();
  EXPECT_TRUE(std::holds_alternative<NoServer>(details->load()));
  EXPECT_FALSE(details->polling());
  EXPECT_FALSE(details->info());
}

TEST_F(DetailsTest, UnresolvableHostFails) {
  // The .invalid top-level domain is reserved and never resolves, so the lookup fails on any
  // network.
  show("nosuchhost.invalid:27015");
  ASSERT_TRUE(waits.fire());
  // The limit is 10 s here, because the time a failing lookup takes is up to the system's
  // resolver.
  ASSERT_TRUE(wait_for([&] { return !failed().empty(); }, 10000));
  EXPECT_NE(failed().find("could not find nosuchhost.invalid: "), std::string::npos) << failed();
}

TEST_F(DetailsTest, BrowserNotifyWithTheSameFocusChangesNothing) {
  A2sServer server(big_server(qlm_core::a2s::Engine::Source, 1, 1), "127.0.0.9");
  ASSERT_TRUE(server.ok());
  show(server.address());
  int notes = 0;
  // The observer counts the state's notifications, each of which would make the views render
  // again.
  ui::observe(details.get(), &window, [&] { ++notes; });
  const auto generation = details->generation();
  browser->notify();
  EXPECT_EQ(notes, 0);
  EXPECT_EQ(details->generation(), generation);
  EXPECT_EQ(waits.live().size(), 1u);  // the poll keeps its rhythm
}

TEST_F(DetailsTest, SettingsRestartOnlyForIntervalTimeoutOrRetries) {
  A2sServer server(big_server(qlm_core::a2s::Engine::Source, 1, 1), "127.0.0.10");
  ASSERT_TRUE(server.ok());
  show(server.address());
  int notes = 0;
  ui::observe(details.get(), &window, [&] { ++notes; });
  struct Case {
    const char* what;
    std::function<void(persist::settings::Settings&)> change;
    bool restarts;
  };
  // The changes add up, because every case edits the same settings object. The interval set in the
  // second case must therefore still be 9 at the end, after the later saves.
  const std::vector<Case> cases = {
      {"bots freshness", [](auto& s) { s.rconBotsFreshSec = 30; }, false},
      {"interval", [](auto& s) { s.detailsIntervalSec = 9; }, true},
      {"timeout", [](auto& s) { s.detailsTimeoutMs = 300; }, true},
      {"retries", [](auto& s) { s.queryRetries = 2; }, true},
      {"another setting", [](auto& s) { s.batchMs = 7; }, false},
  };
  for (const auto& c : cases) {
    // Forgets the waits armed so far, so that a live wait after the save can come only from a
    // restart.
    waits.entries.clear();
    const int before = notes;
    c.change(settings);
    save_settings();
    EXPECT_EQ(waits.live().size(), c.restarts ? 1u : 0u) << c.what;
    // The condition groups as (restarts or bots freshness) ? 1 : 0. A new freshness limit changes
    // what is shown, so it notifies once, but it leaves the poll alone.
    EXPECT_EQ(notes - before, c.restarts || std::string(c.what) == "bots freshness" ? 1 : 0)
        << c.what;
  }
  EXPECT_EQ(details->settings().interval_sec, 9u);
}

TEST_F(DetailsTest, RconStatusMergesOnlyForTheSelectedServerWhileFresh) {
  auto config = big_server(qlm_core::a2s::Engine::Source, 0, 1);
  // Replaces the generated players with three rows to match by name: a person, a bot that A2S does
  // not report as one, and a player without a name.
  config.players = {{"Alice", 3, 10}, {"bot Bob", 1, 20}, {"", 0, 5}};
  config.info.players = 3;
  config.info.bots = 0;
  A2sServer server(config, "127.0.0.11");
  ASSERT_TRUE(server.ok());
  show(server.address());
  ASSERT_TRUE(waits.fire());
  ASSERT_TRUE(wait_for([&] { return loaded(); }));
  EXPECT_EQ(details->players_summary(), "3 players");
  const std::string id = details->selected()->id;
  int notes = 0;
  ui::observe(details.get(), &window, [&] { ++notes; });

  // This id belongs to another server, so the status is ignored without a notification, although a
  // name in it matches.
  details->set_rcon_status("source:127.0.0.1:1",
                           {RconPlayer{1, "Alice", "STEAM_1:0:1", false, true}});
  EXPECT_EQ(notes, 0);
  EXPECT_EQ(details->players_summary(), "3 players");

  // "alice " has to match "Alice": case and outer spaces do not count when names are compared.
  details->set_rcon_status(id, {RconPlayer{4, "alice ", "STEAM_1:0:1", false, true},
                                RconPlayer{5, "bot Bob", "BOT", true, false}});
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(details->players_summary(), "3 players · 1 bot (RCON status)");
  const auto& rows = details->players().rows();
  EXPECT_EQ(rows[0].user_id_text, "4");
  EXPECT_EQ(rows[0].unique_id_text, "STEAM_1:0:1");
  EXPECT_TRUE(rows[1].bot);
  // The player without a name matches no status line and stays unmarked.
  EXPECT_FALSE(rows[2].bot);

  // Stale: the next answer drops the status columns and the summary falls back.
  now += std::chrono::seconds(120);
  // The clock takes the later of the present time and the wait's due time, so firing does not turn
  // back the 120 s just added.
  ASSERT_TRUE(waits.fire());
  // The first notification came from the status, so a second one means that the new answer has
  // been applied.
  ASSERT_TRUE(wait_for([&] { return notes >= 2; }));
  EXPECT_TRUE(details->players().rows()[0].user_id_text.empty());
  EXPECT_EQ(details->players_summary(), "3 players");

  details->set_rcon_status(id, {RconPlayer{std::nullopt, "nobody", "", false, false}});
  // The number of players still comes from the server's answer and not from the one status line. A
  // fresh status without bots says "0 bots", while a bot count of 0 in the A2S answer is left out.
  EXPECT_EQ(details->players_summary(), "3 players · 0 bots (RCON status)");
}

TEST_F(DetailsTest, DemoRowsNeverReachTheNetwork) {
  // No favourites and 40 demo rows: the list holds nothing that could be queried.
  open({}, 40);
  const auto& list = browser->list(state::browser::SourceTab::Favorites).list();
  ASSERT_EQ(list.entries().size(), 40u);
  std::optional<std::size_t> with_info;
  std::optional<std::size_t> without_info;
  for (std::size_t i = 0; i < list.entries().size(); ++i) {
    // Looks for the first row with players and the first row without an answer, as the two take
    // different paths through the details state.
    if (list.live()[i].info() && list.live()[i].info()->players > 0) {
      if (!with_info) with_info = i;
    } else if (!list.live()[i].info() && !without_info) {
      without_info = i;
    }
  }
  ASSERT_TRUE(with_info);
  const std::string address = list.entries()[*with_info].address;
  select(address);
  EXPECT_TRUE(std::holds_alternative<Loading>(details->load()));
  details->set_visible(true);
  EXPECT_TRUE(loaded());  // at once, no wait and no poll
  // Checks all recorded waits and not just the live ones, so a poll that was started and dropped
  // at once would fail too.
  EXPECT_TRUE(waits.entries.empty());
  EXPECT_FALSE(details->polling());
  EXPECT_EQ(details->players().rows().size(), list.live()[*with_info].info()->players);
  EXPECT_EQ(details->rules().rows().size(), 7u);
  const auto first = details->players().rows();
  // Selected again after another row: the same players.
  select(list.entries()[(*with_info + 1) % 40].address);
  // The row between was picked modulo 40, so row 39 is followed by row 0. Coming back computes the
  // players again from the port and the count, and they have to be equal.
  select(address);
  ASSERT_EQ(details->players().rows().size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(details->players().rows()[i].label, first[i].label);
  }
  if (without_info) {
    // A demo row without an answer goes straight to Failed, again without a wait.
    select(list.entries()[*without_info].address);
    EXPECT_EQ(failed(), "timeout");
  }
  EXPECT_TRUE(waits.entries.empty());
}

}  // namespace
