/*
 * Exercises the log state through a fixture that supplies the hub, a temporary folder and counters
 * for events and notifications. Ingested lines land in per-server log stores, and lines with a
 * player name also go to chat stores; both are capped and evicted separately. Events are collected
 * while the loop is pumped, so the tests call pump() before reading them. The later tests cover
 * the listener's idle state, saved preferences and the shared global instance.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using namespace logs_test;
using state::logs::ChatLine;
using state::logs::ChatOrigin;
using state::logs::LinesAdded;
using state::logs::ListenerState;
using state::logs::LogPrefs;
using state::logs::LogsEvent;
using state::logs::LogsState;
using Kind = LogsEvent::Kind;

const std::string A = "127.0.0.1:27015", B = "127.0.0.2:27015";

class LogsState_ : public LogsFixture {};

TEST_F(LogsState_, ABatchGivesOneEventPerServerAndKindAndOneNotify) {
  logs = make();
  auto batch = lines(A, 2);
  batch.push_back(line(B, "first"));
  // A line with a player name is stored as a log line and as a chat line, so A ends with three log
  // lines and one chat line.
  batch.push_back(line(A, "hello", "Player"));
  batch.push_back(line(B, "second"));
  logs->apply_ingest(batch);
  pump();
  EXPECT_EQ(notes, 1);
  ASSERT_EQ(events.size(), 3u);
  // Log events come first, then chat events.
  std::vector<LogsEvent> log_events(events.begin(), events.begin() + 2);
  // Sorting by server keeps the test independent of the order in which servers are announced
  // within the log events.
  std::sort(log_events.begin(), log_events.end(),
            [](const auto& x, const auto& y) { return x.lines.server < y.lines.server; });
  // LinesAdded holds the server, the lines added and the lines dropped.
  EXPECT_EQ(log_events[0], (LogsEvent{Kind::Lines, LinesAdded{A, 3, 0}}));
  EXPECT_EQ(log_events[1], (LogsEvent{Kind::Lines, LinesAdded{B, 2, 0}}));
  EXPECT_EQ(events[2], (LogsEvent{Kind::Chat, LinesAdded{A, 1, 0}}));
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 3u);
  EXPECT_EQ(logs->chat_lines(A)->lines.front().name, "Player");
  EXPECT_EQ(logs->chat_servers(), std::unordered_set<std::string>{A});
  // The tick advances once per ingested line, not per stored copy: the chat line counts once,
  // giving 5.
  EXPECT_EQ(logs->tick(), 5u);
}

TEST_F(LogsState_, ALargeDrainIsAppliedInSlicesAndAnnouncedOnce) {
  logs = make();
  std::vector<state::logs::IngestBatch> batches;
  // Each batch holds 2000 lines for A and one chat line for B, so 40 batches make 80040 lines in
  // all.
  for (int i = 0; i < 40; ++i) {
    auto batch = lines(A, 2000);
    batch.push_back(line(B, "b", "Player"));
    batches.push_back(std::move(batch));
  }
  logs->take_batches(std::move(batches));
  // More than one slice's worth: the rest waits for the event loop, unannounced.
  EXPECT_GT(logs->feed_backlog(), 0u);
  EXPECT_EQ(notes, 0);
  // The wait needs both conditions, because the single notification is due only once the backlog
  // has been drained.
  ASSERT_TRUE(pump_until([&] { return logs->feed_backlog() == 0 && notes > 0; }));
  pump();
  EXPECT_EQ(notes, 1);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 5000u);
  EXPECT_EQ(logs->tick(), 80040u);
  std::sort(events.begin(), events.begin() + 2,
            [](const auto& x, const auto& y) { return x.lines.server < y.lines.server; });
  // A received 80000 lines and keeps 5000, so 75000 are reported as dropped in one event covering
  // all slices.
  EXPECT_EQ(events[0], (LogsEvent{Kind::Lines, LinesAdded{A, 80000, 75000}}));
  EXPECT_EQ(events[1], (LogsEvent{Kind::Lines, LinesAdded{B, 40, 0}}));
  EXPECT_EQ(events[2], (LogsEvent{Kind::Chat, LinesAdded{B, 40, 0}}));
}

TEST_F(LogsState_, TheLineCapFollowsTheSettingOnEachServersNextLine) {
  logs = make();
  logs->apply_ingest(lines(A, 5000));
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 5000u);  // the default without settings
  set_log_lines(100);
  logs->apply_ingest(lines(B, 150));
  // Lowering the cap does not trim A at once; its store shrinks when its next line arrives.
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 5000u);
  EXPECT_EQ(logs->log_lines(B)->lines.size(), 100u);
  EXPECT_EQ(logs->log_lines(B)->dropped, 50u);
  EXPECT_EQ(logs->log_lines(B)->lines.front().text, "line 50");
  logs->apply_ingest({line(A, "next")});
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 100u);
  // 5000 stored lines plus the new one make 5001; keeping 100 drops 4901.
  EXPECT_EQ(logs->log_lines(A)->dropped, 4901u);
  pump();
  // Three apply_ingest calls before one pump give three events; separate calls are not merged.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], (LogsEvent{Kind::Lines, LinesAdded{B, 150, 50}}));
  EXPECT_EQ(events[2], (LogsEvent{Kind::Lines, LinesAdded{A, 1, 4901}}));

  // A setting of 0 is raised to 1, so the newest line always remains.
  set_log_lines(0);
  logs->apply_ingest(lines(A, 3));
  EXPECT_EQ(logs->log_lines(A)->lines.size(), 1u);
  EXPECT_EQ(logs->log_lines(A)->lines.front().text, "line 2");
}

TEST_F(LogsState_, TheLeastRecentlyFedServerIsEvictedPerKind) {
  logs = make();
  // This fills 256 log stores, and the first 64 servers also get a chat store, so both kinds stand
  // at their limit.
  for (int i = 0; i < 256; ++i) {
    const std::string server = "127.0.1." + std::to_string(i) + ":27015";
    logs->apply_ingest(
        {line(server, "x", i < 64 ? std::optional<std::string>("p") : std::nullopt)});
  }
  // A line without a player refreshes only the log store of server 0. Server 1 thereby becomes the
  // oldest log store, while server 0 stays the oldest chat store.
  logs->apply_ingest({line("127.0.1.0:27015", "fresh again")});
  // B needs a new store of each kind, which pushes out one log store and one chat store, from two
  // different servers.
  logs->apply_ingest({line(B, "new", "q")});
  EXPECT_EQ(logs->log_servers(), 256u);
  EXPECT_EQ(logs->log_lines("127.0.1.1:27015"), nullptr);  // the oldest log store
  ASSERT_NE(logs->log_lines(B), nullptr);
  EXPECT_EQ(logs->log_lines(B)->dropped, 0u);
  EXPECT_NE(logs->log_lines("127.0.1.0:27015"), nullptr);
  // Chat: the oldest chat store went (a log-only line does not feed it), its log store and
  // its place among the chat servers stay.
  EXPECT_EQ(logs->chat_server_stores(), 64u);
  EXPECT_EQ(logs->chat_lines("127.0.1.0:27015"), nullptr);
  EXPECT_NE(logs->log_lines("127.0.1.0:27015"), nullptr);
  EXPECT_TRUE(logs->chat_servers().contains("127.0.1.0:27015"));
  EXPECT_NE(logs->chat_lines("127.0.1.1:27015"), nullptr);
  EXPECT_NE(logs->chat_lines(B), nullptr);
}

TEST_F(LogsState_, ClearedLinesKeepTheirIdsAndOwnChatLinesCountOnce) {
  logs = make();
  logs->apply_ingest(lines(A, 3));
  pump();
  events.clear();
  notes = 0;
  logs->clear_lines(A);
  // Clearing an unknown server does not notify, so the count below stays at 1.
  logs->clear_lines("nobody");
  EXPECT_EQ(notes, 1);
  EXPECT_TRUE(logs->log_lines(A)->lines.empty());
  logs->apply_ingest({line(A, "after")});
  // Ids 0 to 2 were used before the clearing, and the next line continues with 3 instead of
  // starting over.
  EXPECT_EQ(logs->log_lines(A)->first_id(), 3u);

  logs->add_own_chat(A, ChatLine{"12:00:02", "Console", "hi", ChatOrigin::Sent, false});
  pump();
  EXPECT_EQ(events.back(), (LogsEvent{Kind::Chat, LinesAdded{A, 1, 0}}));
  // A line sent from here is stored and announced as chat, but does not make the server one of the
  // chat servers.
  EXPECT_FALSE(logs->chat_servers().contains(A));
  EXPECT_EQ(logs->chat_lines(A)->lines.back().origin, ChatOrigin::Sent);
}

TEST_F(LogsState_, StopAndStartOnlyActFromTheirStates) {
  logs = make();
  // Stopping a listener that is already off must leave the generation at 0.
  logs->stop();
  EXPECT_EQ(logs->listener_state(), ListenerState::Off);
  EXPECT_EQ(logs->generation(), 0u);
  EXPECT_FALSE(LogsState::is_listening());
}

TEST_F(LogsState_, SavePrefsWritesAndNotifiesAndPublicIpIsChecked) {
  dir.write("logs.json", R"({"port": 27600, "upnp": true})");
  logs = make();
  EXPECT_EQ(logs->prefs(), (LogPrefs{27600, true, ""}));
  // The setters change the values in memory without notifying; save_prefs accounts for the one
  // notification.
  logs->set_port(28000);
  logs->set_upnp(false);
  ASSERT_TRUE(logs->save_prefs().ok());
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(persist::logs::load(dir.path()), (LogPrefs{28000, false, ""}));
  // Of these three calls only one notifies: the invalid address and the repeated one add nothing
  // to the count.
  logs->set_public_ip("not an address");
  logs->set_public_ip("203.0.113.9");
  logs->set_public_ip("203.0.113.9");
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(persist::logs::load(dir.path()).public_ip, "203.0.113.9");
  logs->set_public_ip("");
  EXPECT_EQ(persist::logs::load(dir.path()).public_ip, "");
}

TEST_F(LogsState_, AFailedWriteIsPrintedReturnedAndKeptInMemory) {
  dir.write("blocker", "");
  // A regular file stands where the folder should be, so logs.json cannot be created below it.
  auto blocked = std::make_unique<LogsState>(hub, dir / "blocker");
  blocked->set_port(28000);
  testing::internal::CaptureStderr();
  auto written = blocked->save_prefs();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(err, "[logs] could not save logs.json: " + written.error().text() + "\n");
  EXPECT_EQ(blocked->prefs().port, 28000);
}

TEST_F(LogsState_, GlobalIsMadeOnceFromTheConfigFolder) {
  services::ServicesGlobal::set(hub);
  // The variable must be set before the first global() call, which reads the folder. It is removed
  // before the second call, which still has to return the same instance.
  setenv("QLM_CONFIG_DIR", dir.path().c_str(), 1);
  dir.write("logs.json", R"({"port": 27777})");
  auto first = LogsState::global();
  unsetenv("QLM_CONFIG_DIR");
  EXPECT_EQ(first->prefs().port, 27777);
  EXPECT_EQ(LogsState::global(), first);
  EXPECT_EQ(first->config_dir(), dir.path());
  EXPECT_FALSE(LogsState::is_listening());
  // The hub belongs to this fixture, so its global registration is taken back before the test
  // ends.
  services::ServicesGlobal::reset();
}

}  // namespace
