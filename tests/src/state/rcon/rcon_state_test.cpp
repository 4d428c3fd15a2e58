/*
 * Drives RconState from login to disconnect and checks the visible lines, the session state and
 * what reached the server. Most tests talk to a fake Source or GoldSrc server through the
 * fixture's connect_and_settle and run. The others need no server: they set session fields by
 * hand, make their own job channel and pass results straight to apply_opened or apply_output,
 * which gives exact control over generations and timing. Line ids, eviction order and the age of
 * bot counts are checked in the same direct way.
 */
#include "state/rcon/rcon_state.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "fakes/rcon_goldsrc_server.h"
#include "fakes/rcon_source_server.h"
#include "fakes/rcon_status.h"
#include "rcon_fixture.h"
#include "state/rcon/text.h"

namespace {

using namespace rcon_test;
using fakes::RconGoldSrcServer;
using fakes::RconSourceServer;
using Packet = RconSourceServer::Packet;
using Step = RconSourceServer::Step;
using qlm_core::a2s::Engine;

constexpr const char* kPassword = "s3cret-pw";

TEST_F(RconTest, SourceLoginStatusAndCommandsGoOutWithExactIds) {
  RconSourceServer server(kPassword);
  // One human and one bot, so the player count (2) and the bot count (1) differ and cannot be
  // mixed up below.
  server.set_output("status", fakes::status_reply(fakes::StatusForm::Source,
                                                  {{2, "Human", "[U:1:5]"}, {3, "Bot01", "BOT"}}));
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  // The automatic status is not echoed; it updates the counts.
  EXPECT_EQ(texts(s.id),
            (std::vector<std::string>{"Connecting to " + server.address() + " (source)\u2026",
                                      "Connected"}));
  EXPECT_EQ(rcon->rcon_bots(server.address()), 1u);
  ASSERT_TRUE(session(s.id).status);
  EXPECT_EQ(session(s.id).status->result->players.size(), 2u);

  // The outer spaces are there to be trimmed: the echoed line and the packet sent both hold "echo
  // hi".
  auto reply = run(s.id, "  echo hi  ");
  EXPECT_EQ(reply, state::rcon::ExecResult::reply("hi\n"));
  EXPECT_EQ(texts(s.id).back(), "hi");
  // Index 2 is the first line after the two login lines, which also shows that the automatic
  // status added none.
  EXPECT_EQ(texts(s.id)[2], "] echo hi");
  EXPECT_EQ(session(s.id).lines[2].kind, LineKind::Echo);
  EXPECT_EQ(session(s.id).lines[3].kind, LineKind::Output);

  // Each packet is id, type and body. Type 3 is the login and type 2 a command, and an empty type
  // 0 packet follows each command to mark the end of its reply. Ids rise by one across all of
  // them, so the login takes 1, "status" 2 and 3, and "echo hi" 4 and 5.
  const std::vector<Packet> expected = {
      {1, 3, kPassword}, {2, 2, "status"}, {3, 0, ""}, {4, 2, "echo hi"}, {5, 0, ""}};
  EXPECT_EQ(server.received(), expected);

  // An echoed command with an empty reply shows "(no output)".
  EXPECT_TRUE(run(s.id, "quiet").ok);
  EXPECT_EQ(last_line(s.id), "(no output)");
  // The count of waiting commands must return to zero once the replies are in.
  EXPECT_EQ(session(s.id).pending, 0u);
}

TEST_F(RconTest, GoldSrcLoginRenewsTheChallengeOnce) {
  RconGoldSrcServer server(kPassword);
  server.set_output(
      "status", fakes::status_reply(fakes::StatusForm::GoldSrc,
                                    {{1, "A", "STEAM_0:1:1"}, {2, "B", "BOT"}, {3, "C", "BOT"}}));
  const auto s = server_ref(server.address(), Engine::GoldSrc);
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  // The login is proved by running a harmless echo with the password; "status" follows only after
  // that.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"echo qlm-auth-check", "status"}));
  // One challenge serves both the login check and the status.
  EXPECT_EQ(server.challenge_requests(), 1);
  EXPECT_EQ(rcon->rcon_bots(server.address()), 2u);

  // The next command is refused once, so the client fetches a fresh challenge and sends again. The
  // reply arrives as usual and the request total goes from 1 to 2.
  server.set_bad_challenges(1);
  EXPECT_EQ(run(s.id, "echo again"), state::rcon::ExecResult::reply("again\n"));
  EXPECT_EQ(server.challenge_requests(), 2);

  // Refused twice: a protocol error; a GoldSrc session stays open on it.
  server.set_bad_challenges(2);
  EXPECT_EQ(run(s.id, "echo x").text, "protocol error: server keeps rejecting the rcon challenge");
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
}

TEST_F(RconTest, NameLastStatusLayoutFromTheFake) {
  RconSourceServer server(kPassword);
  server.set_output("status", fakes::status_reply(fakes::StatusForm::NameLast,
                                                  {{7, "Late", "[U:1:9]"}, {8, "Bot", "BOT"}}));
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  // This refers into the session's current status, so it is read only before the STATUS command
  // below brings a new one.
  const auto& status = *session(s.id).status->result;
  ASSERT_EQ(status.players.size(), 2u);
  EXPECT_EQ(status.players[0].name, "Late");
  EXPECT_EQ(status.layout, state::rcon::status::StatusLayout::NameLast);
  EXPECT_EQ(rcon->rcon_bots(server.address()), 1u);
  // Typed in capitals, the command still updates the status; with a further word it does not.
  server.set_output("STATUS", fakes::status_reply(fakes::StatusForm::NameLast, {}));
  EXPECT_TRUE(run(s.id, "STATUS").ok);
  EXPECT_EQ(rcon->rcon_bots(server.address()), 0u);
  // This reply lists one bot, so the count would rise to 1 if it were taken as a status; it has to
  // stay 0.
  server.set_output("status x",
                    fakes::status_reply(fakes::StatusForm::NameLast, {{1, "B", "BOT"}}));
  EXPECT_TRUE(run(s.id, "status x").ok);
  EXPECT_EQ(rcon->rcon_bots(server.address()), 0u);
}

TEST_F(RconTest, AProtocolErrorLeavesTheConnectionUnusableAndTheNextCommandClosesIt) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  // The first four bytes of a frame are its size in little-endian order. Overwriting them with 5
  // announces a packet too short for its id, type and two closing zero bytes. The explicit length
  // 4 is needed because the literal contains NUL bytes.
  server.set_handler([](const Packet&) {
    return std::vector<Step>{
        Step::raw(RconSourceServer::frame(0, 0, "").replace(0, 4, "\x05\0\0\0", 4))};
  });
  EXPECT_EQ(run(s.id, "bad").text, "protocol error: invalid rcon packet size 5");
  // The failed read alone does not close the session; the next command finds the connection
  // unusable and does.
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  // Taken before the second command so that the comparison below shows nothing more reached the
  // server.
  const auto sent = server.received().size();
  EXPECT_EQ(run(s.id, "next").text,
            "network error: rcon connection is unusable after an earlier error; reconnect");
  EXPECT_EQ(server.received().size(), sent);  // nothing sent
  EXPECT_EQ(session(s.id).state, SessionState::Disconnected);
  EXPECT_EQ(last_line(s.id), "Disconnected");
  // A closed session must give up its job channel too, or later commands could still be queued on
  // it.
  EXPECT_FALSE(session(s.id).jobs);
}

TEST_F(RconTest, PeerClosingMidReplyClosesTheSession) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  // Sends a first piece of the reply and then closes, so the client is still waiting for the end
  // marker when the stream ends.
  server.set_handler([](const Packet& cmd) {
    return std::vector<Step>{Step::send(cmd.id, 0, "part"), Step::close()};
  });
  EXPECT_EQ(run(s.id, "long").text, "network error: connection closed by server");
  EXPECT_EQ(session(s.id).state, SessionState::Disconnected);
  auto t = texts(s.id);
  // The cause comes first and the closing line last, so a reader of the log sees why the session
  // ended.
  EXPECT_EQ(t[t.size() - 2], "network error: connection closed by server");
  EXPECT_EQ(t.back(), "Disconnected");
}

TEST_F(RconTest, AServerThatDropsAnIdleConnectionClosesTheSessionAtOnce) {
  // Real servers echo each end marker twice, so bytes arrive after the "status" at connect.
  for (const bool second_echo : {false, true})
    for (const bool reset : {false, true}) {
      SCOPED_TRACE(std::string(reset ? "reset" : "end of stream") +
                   (second_echo ? ", second echo" : ""));
      RconSourceServer server(kPassword);
      server.set_double_marker_echo(second_echo);
      const auto s = server_ref(server.address());
      ASSERT_TRUE(connect_and_settle(s, kPassword));
      server.drop_clients(reset);
      // No command is running here, so the session has to notice the loss without being asked.
      ASSERT_TRUE(pump_until([&] { return session(s.id).state == SessionState::Disconnected; }));
      const auto& lines = session(s.id).lines;
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(*lines[lines.size() - 2].text, "network error: connection closed by server");
      EXPECT_EQ(lines[lines.size() - 2].kind, LineKind::Error);
      EXPECT_EQ(*lines.back().text, "Disconnected");
      EXPECT_FALSE(session(s.id).jobs);
      // A command after the drop is refused as on any closed session and does not touch the old
      // connection.
      EXPECT_EQ(run(s.id, "echo late").text, "Not connected");
      // The session reconnects as after any other close.
      ASSERT_TRUE(connect_and_settle(s, kPassword));
      EXPECT_EQ(run(s.id, "echo again").text, "again\n");
      rcon->disconnect(s.id);
    }
}

TEST_F(RconTest, ThePasswordFieldIsKeptOnlyWhileDisconnected) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  // Works before any connect, when the id has no session yet.
  rcon->set_password(s, "typed");
  EXPECT_EQ(rcon->password_of(s.id), "typed");
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  rcon->set_password(s, "typed while connected");
  // While connected, the field holds the password that logged in, and typing does not replace it.
  EXPECT_EQ(rcon->password_of(s.id), kPassword);
  rcon->disconnect(s.id);
  rcon->set_password(s, "again");
  EXPECT_EQ(rcon->password_of(s.id), "again");
}

TEST_F(RconTest, CommandErrorsWithoutEchoNameTheCommandWord) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  // Refused before it is sent: the connection stays usable.
  const std::string nul("say \0x", 6);
  EXPECT_EQ(run(s.id, nul, false).text, "invalid input: command contains a NUL byte");
  // With echo off the log has no "] say" line to explain the error, so the command's first word is
  // put in front.
  EXPECT_EQ(last_line(s.id), "say: invalid input: command contains a NUL byte");
  // 4001 bytes is one more than the limit.
  EXPECT_EQ(run(s.id, std::string(4001, 'x')).text,
            "invalid input: command is longer than 4000 bytes");
  // Here the first word is the whole 4001-byte command, and the line appears without any prefix.
  EXPECT_EQ(last_line(s.id), "invalid input: command is longer than 4000 bytes");
  EXPECT_EQ(run(s.id, "echo ok").text, "ok\n");
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
}

TEST_F(RconTest, ExecRefusals) {
  const auto s = server_ref("127.0.0.1:1");
  // Blank input is reported before the connection is looked at, so it does not end as "Not
  // connected".
  EXPECT_EQ(run(s.id, "   ").text, "Empty command");
  EXPECT_EQ(run(s.id, "status").text, "Not connected");
  EXPECT_EQ(rcon->session(s.id), nullptr);  // exec never creates a session

  rcon->set_remember(s, false);  // creates it
  EXPECT_EQ(run(s.id, " \t ").text, "Empty command");
  EXPECT_EQ(run(s.id, "status", false).text, "Not connected");
  // Neither the blank command nor the unechoed one leaves a line, although both return an error to
  // the caller.
  EXPECT_TRUE(texts(s.id).empty());
  EXPECT_EQ(run(s.id, "status", true).text, "Not connected");
  // With echo on the refusal is logged, but without a "] status" line, since the command was never
  // accepted.
  EXPECT_EQ(texts(s.id), std::vector<std::string>{"Not connected"});
  EXPECT_EQ(session(s.id).lines[0].kind, LineKind::Error);

  // The connection task is gone: the session closes.
  {
    // Both ends of this channel are local to the block. The session keeps a copy of the sender, so
    // when the block ends the receiver is gone and the channel is closed while the session still
    // looks connected.
    auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
    auto& live = rcon->session_mut(s);
    live.state = SessionState::Connected;
    live.jobs = jobs;
  }
  EXPECT_EQ(run(s.id, "status").text, "Session closed");
  // The echo is written before the job is handed over, so it stays in the log ahead of the
  // failure.
  EXPECT_EQ(texts(s.id), (std::vector<std::string>{"Not connected", "] status", "Session closed"}));
  EXPECT_EQ(session(s.id).state, SessionState::Disconnected);
  EXPECT_FALSE(session(s.id).jobs);
}

TEST_F(RconTest, LoginFailuresNeverShowThePassword) {
  RconSourceServer source(kPassword);
  RconGoldSrcServer goldsrc(kPassword);
  struct Case {
    ServerRef server;
    std::string password;
    std::string line;
  };
  // Differs from the right password and from all expected lines, so finding it in a log or on
  // stderr can only mean a leak.
  const std::string wrong = "wrong-Pa55";
  // The last five cases cover a wrong GoldSrc password and the input that is refused for its form:
  // quotes and line breaks on GoldSrc, NUL bytes and more than 4000 bytes on Source. The NUL case
  // passes length 9 so that the text after the NUL is kept.
  const Case cases[] = {
      {server_ref(source.address()), wrong, "Bad RCON password"},
      {server_ref(goldsrc.address(), Engine::GoldSrc), wrong, "Bad RCON password"},
      {server_ref(goldsrc.address(), Engine::GoldSrc), "q\"uote-Pa55",
       "invalid input: GoldSrc rcon password cannot contain quotes or line breaks"},
      {server_ref(goldsrc.address(), Engine::GoldSrc), "line\nbreak-Pa55",
       "invalid input: GoldSrc rcon password cannot contain quotes or line breaks"},
      {server_ref(source.address()), std::string("nul\0-Pa55", 9),
       "invalid input: password contains a NUL byte"},
      {server_ref(source.address()), std::string(4001, 'P'),
       "invalid input: password is longer than 4000 bytes"},
  };
  for (const auto& c : cases) {
    // Capturing covers the whole login, so anything logged on the way is searched as well as the
    // session's lines.
    testing::internal::CaptureStderr();
    // Settling means only that the attempt is over, so this holds for failed logins as well.
    ASSERT_TRUE(connect_and_settle(c.server, c.password));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(session(c.server.id).state, SessionState::Disconnected);
    EXPECT_EQ(last_line(c.server.id), c.line);
    for (const auto& line : texts(c.server.id)) {
      EXPECT_EQ(line.find(c.password), std::string::npos) << line;
    }
    EXPECT_EQ(err.find(c.password), std::string::npos) << err;
    // A failed login keeps the password it had (none here) and saves nothing.
    EXPECT_EQ(rcon->password_of(c.server.id), "");
    // The first dereference opens the load result and what remains is an optional, so this checks
    // that the load worked and found no entry.
    EXPECT_FALSE(*store->load(state::rcon::account_of(c.server.engine, c.server.address)));
  }
}

TEST_F(RconTest, SlowAndUnresolvableHosts) {
  // Cuts the network wait to 50 ms so that the slow lookup ends quickly.
  rcon->set_limits(5000, 50ms, 120s);
  rcon->set_resolver(
      [](std::string address) -> asio::awaitable<qlm_core::Result<asio::ip::udp::endpoint>> {
        if (address == "slow.example:27015") {
          // An hour is far beyond the 50 ms limit, so this lookup can end only by being given up.
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
          co_await timer.async_wait(asio::use_awaitable);
        }
        // The client shows the error with its kind in front, which is why the expected line starts
        // with "invalid input: ".
        co_return qlm_core::Error::invalid_input(address + ": Name or service not known");
      });
  const auto slow = server_ref("slow.example:27015");
  ASSERT_TRUE(connect_and_settle(slow, kPassword));
  EXPECT_EQ(last_line(slow.id), "Could not resolve the address (timed out)");
  const auto bad = server_ref("nowhere.example:27015");
  ASSERT_TRUE(connect_and_settle(bad, kPassword));
  EXPECT_EQ(last_line(bad.id), "invalid input: nowhere.example:27015: Name or service not known");
  EXPECT_EQ(session(bad.id).state, SessionState::Disconnected);
}

TEST_F(RconTest, SilentServerTimesOut) {
  // The silent server uses up the whole wait, so 3 s is cut to 100 ms.
  rcon->set_limits(5000, 100ms, 120s);
  RconGoldSrcServer server(kPassword);
  server.set_silent(true);
  const auto s = server_ref(server.address(), Engine::GoldSrc);
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  EXPECT_EQ(last_line(s.id), "No response from server (timed out)");
}

TEST_F(RconTest, DemoRowsNeverConnect) {
  // The third argument marks the row as a demo, which must stop the connect before any lookup or
  // login.
  const auto s = server_ref("198.51.100.9:27015", Engine::Source, true);
  rcon->connect(s, kPassword, false);
  EXPECT_EQ(session(s.id).state, SessionState::Disconnected);
  EXPECT_EQ(texts(s.id),
            std::vector<std::string>{"Demo server: RCON is not available for synthetic rows"});
  // Generation 0 shows that no attempt was started; the refusal is only a line in the log.
  EXPECT_EQ(session(s.id).generation, 0u);
}

TEST_F(RconTest, StaleResultsAreDropped) {
  const auto s = server_ref("127.0.0.1:9");
  auto& session_ref = rcon->session_mut(s);
  // Imitates a login in progress as generation 1. The disconnect raises the generation to 2, so
  // whatever still carries 1 is out of date.
  session_ref.state = SessionState::Connecting;
  session_ref.generation = 1;
  rcon->disconnect(s.id);
  EXPECT_EQ(session(s.id).generation, 2u);

  // A login that arrives after the disconnect is ignored, and its connection closes.
  auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
  rcon->apply_opened(state::rcon::Opened{"pw", jobs, false}, s.id, 1);
  // Drops the test's own sender. The receiver then counts as closed only if apply_opened kept no
  // copy, which is how the unwanted connection learns to end.
  jobs.reset();
  EXPECT_TRUE(receiver.is_closed());
  EXPECT_EQ(session(s.id).state, SessionState::Disconnected);
  EXPECT_EQ(texts(s.id), std::vector<std::string>{"Disconnected"});

  // A reply of an older generation is "Session closed" and changes nothing.
  auto& again = rcon->session_mut(s);
  // Set by hand to stand for a command of the newer generation; a late reply must not count it as
  // answered.
  again.pending = 1;
  auto out = rcon->apply_output(state::rcon::Output{"late", {"late"}, nullptr}, s.id, 1, "x", true);
  EXPECT_EQ(out, state::rcon::ExecResult::error("Session closed"));
  EXPECT_EQ(session(s.id).pending, 1u);
  // Still just the "Disconnected" line: the late output is not shown.
  EXPECT_EQ(texts(s.id).size(), 1u);
}

TEST_F(RconTest, DeadConnectionTextsCloseTheSessionInAnyCase) {
  const auto s = server_ref("127.0.0.1:9");
  struct Case {
    std::string error;
    bool closes;
  };
  // The closing texts are found anywhere in the message and in any letter case. A timeout, an
  // oversized reply or a refused command says nothing about the connection being dead, so those
  // leave the session open.
  const Case cases[] = {
      {"Bad RCON password", true},
      {"network error: Connection reset by peer", true},
      {"Session CLOSED", true},
      {"it is NOT CONNECTED", true},
      {"network error: rcon connection is unusable after an earlier error; reconnect", true},
      {"No response from server (timed out)", false},
      {"protocol error: rcon output exceeds 4 MiB", false},
      {"invalid input: command is longer than 4000 bytes", false}};
  for (const auto& c : cases) {
    auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
    auto& live = rcon->session_mut(s);
    // An earlier round may have closed the session, so state and channel are set again for each
    // case.
    live.state = SessionState::Connected;
    live.jobs = jobs;
    // Read anew each round, because a reply with an outdated generation would be dropped before
    // its text is looked at.
    const auto generation = live.generation;
    auto out = rcon->apply_output(state::rcon::Reply(c.error), s.id, generation, "cmd", true);
    EXPECT_EQ(out, state::rcon::ExecResult::error(c.error));
    EXPECT_EQ(session(s.id).state == SessionState::Disconnected, c.closes) << c.error;
    // When the session stays open the error itself is the last line; when it closes,
    // "Disconnected" follows it.
    EXPECT_EQ(last_line(s.id), c.closes ? "Disconnected" : c.error);
  }
}

TEST_F(RconTest, LineCapIdsAndClear) {
  const auto s = server_ref("127.0.0.1:9");
  rcon->set_limits(3, 3s, 120s);
  auto& session_ref = rcon->session_mut(s);
  // The text of each line equals its id, which makes it easy to see which ones were removed.
  for (int i = 0; i < 5; ++i)
    state::rcon::push_line(session_ref, state::rcon::Line::make(std::to_string(i), LineKind::Info));
  EXPECT_EQ(texts(s.id), (std::vector<std::string>{"2", "3", "4"}));
  // A line's id is the dropped count plus its index. With 0 and 1 removed, the first kept line has
  // id 2 + 0 = 2.
  EXPECT_EQ(session(s.id).dropped, 2u);

  // Raising and lowering the cap keeps lines until the next append removes all surplus.
  rcon->set_limits(10, 3s, 120s);
  // The three kept lines and five new ones make 8, below the new cap of 10, so nothing is removed.
  for (int i = 5; i < 10; ++i)
    state::rcon::push_line(rcon->session_mut(s),
                           state::rcon::Line::make(std::to_string(i), LineKind::Info));
  rcon->set_limits(2, 3s, 120s);
  EXPECT_EQ(texts(s.id).size(), 8u);
  // The ninth line meets a cap of 2, so 7 go in one step and push_line returns that number. The
  // dropped count becomes 2 + 7 = 9, the id of line "9".
  EXPECT_EQ(
      state::rcon::push_line(rcon->session_mut(s), state::rcon::Line::make("x", LineKind::Info)),
      7u);
  EXPECT_EQ(texts(s.id), (std::vector<std::string>{"9", "x"}));
  EXPECT_EQ(session(s.id).dropped, 9u);

  // A cap of 0 behaves as 1.
  rcon->set_limits(0, 3s, 120s);
  state::rcon::push_line(rcon->session_mut(s), state::rcon::Line::make("y", LineKind::Info));
  EXPECT_EQ(texts(s.id), std::vector<std::string>{"y"});

  // Clear: ids continue after the cleared lines, and no LinesAdded is emitted.
  std::vector<state::rcon::LinesAdded> events;
  QObject receiver;
  rcon->events().subscribe(&receiver,
                           [&](const state::rcon::LinesAdded& e) { events.push_back(e); });
  // The id the next line would get. Twelve lines were pushed so far, so it is 12: 11 dropped and 1
  // kept.
  const auto before = session(s.id).dropped + session(s.id).lines.size();
  rcon->clear(s.id);
  // Delivers events that may be queued, without which the empty check would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(session(s.id).dropped, before);
  rcon->disconnect(s.id);
  QCoreApplication::processEvents();
  // The single "Disconnected" line gives one event, so the subscription works and the silence
  // after clear was real.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].server, s.id);
  EXPECT_EQ(events[0].added, 1u);
}

TEST_F(RconTest, TheThirtyThirdSessionEvictsANotConnectedOneFirst) {
  for (int i = 0; i < 32; ++i) {
    auto& s = rcon->session_mut(server_ref("127.0.0.1:" + std::to_string(1000 + i)));
    // Port 1020 is the only session that is not connected among ports 1000 to 1031.
    s.state = i == 20 ? SessionState::Disconnected : SessionState::Connected;
  }
  rcon->session_mut(server_ref("127.0.0.1:1020"));  // the disconnected one is the most recent now
  // The 33rd session. Port 1020 goes although it was just used, because being connected counts for
  // more than recent use.
  rcon->session_mut(server_ref("127.0.0.1:2000"));
  EXPECT_EQ(rcon->session_count(), 32u);
  EXPECT_EQ(rcon->session("source:127.0.0.1:1020"), nullptr);
  // All connected: the one used longest ago goes.
  rcon->session_mut(server_ref("127.0.0.1:2000")).state = SessionState::Connected;
  rcon->session_mut(server_ref("127.0.0.1:2001"));
  // Port 1000 was touched first and never again, so it is the oldest; 1001 is next in line and
  // stays.
  EXPECT_EQ(rcon->session("source:127.0.0.1:1000"), nullptr);
  EXPECT_NE(rcon->session("source:127.0.0.1:1001"), nullptr);
}

TEST_F(RconTest, BotCountsStayFreshForTheSetting) {
  // Starts at ten hours so that the step back of five hours below still leaves a positive time.
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(10));
  // The clock reads the local variable by reference, so changing it moves time without waiting.
  rcon->set_clock([&] { return now; });
  const auto s = server_ref("127.0.0.1:9");
  auto& live = rcon->session_mut(s);
  live.state = SessionState::Connected;
  auto [jobs, receiver] = qlm_core::runtime::make_channel<state::rcon::Job>();
  live.jobs = jobs;
  const std::string reply = fakes::status_reply(fakes::StatusForm::Source, {{1, "b", "BOT"}});
  rcon->apply_output(state::rcon::Output{reply, {}, nullptr}, s.id, live.generation, "status",
                     false);
  EXPECT_EQ(rcon->rcon_bots(s.address), 1u);
  // The count is fresh while its age is below 120 s: one nanosecond less still counts, exactly 120
  // s does not.
  now += 120s - 1ns;
  EXPECT_EQ(rcon->rcon_bots(s.address), 1u);
  now += 1ns;
  EXPECT_EQ(rcon->rcon_bots(s.address), std::nullopt);
  // The count also comes back here, so its age is judged on reading and an expired count is not
  // erased.
  now -= std::chrono::hours(5);  // a clock reading earlier than the count counts as age 0
  EXPECT_EQ(rcon->rcon_bots(s.address), 1u);
  // An address without a status gives no value, which is different from zero bots.
  EXPECT_EQ(rcon->rcon_bots("127.0.0.1:10"), std::nullopt);
  EXPECT_TRUE(texts(s.id).empty());  // not echoed
}

TEST_F(RconTest, RefreshStatusSendsOneAtATime) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, kPassword));
  // Counts the commands the server received, so a request that was merely swallowed by the client
  // does not show.
  auto statuses = [&] {
    auto c = server.commands();
    return std::count(c.begin(), c.end(), "status");
  };
  // This one is the automatic status of the login.
  EXPECT_EQ(statuses(), 1);
  rcon->refresh_status(s.id);
  // The event loop does not run between the two calls, so the first status is still in flight and
  // the second call must send nothing. The total is 2, not 3.
  rcon->refresh_status(s.id);
  EXPECT_TRUE(session(s.id).status_in_flight);
  pump_until([&] { return !session(s.id).status_in_flight; });
  EXPECT_EQ(statuses(), 2);
  // With the reply in, the next request goes out again.
  rcon->refresh_status(s.id);
  pump_until([&] { return !session(s.id).status_in_flight; });
  EXPECT_EQ(statuses(), 3);
}

TEST_F(RconTest, RememberedPasswordsUseTheStore) {
  RconSourceServer server(kPassword);
  const auto s = server_ref(server.address());
  // Written out rather than built with account_of, so a change of the key, which would lose saved
  // passwords, fails here.
  const std::string account = "rcon:source:" + server.address();
  // Remember on while disconnected only sets the flag.
  rcon->set_remember(s, true);
  EXPECT_TRUE(session(s.id).remember);
  ASSERT_TRUE(connect_and_settle(s, kPassword, true));
  // The save may finish after the login has settled, so the test waits for the entry.
  pump_until([&] { return store->load(account)->has_value(); });
  EXPECT_EQ(**store->load(account), kPassword);
  EXPECT_EQ(rcon->password_of(s.id), kPassword);

  // An empty password logs in with the remembered one and turns Remember on.
  rcon->disconnect(s.id);
  rcon->set_remember(s, false);
  // Turning Remember off deletes the saved password, again possibly a little later.
  pump_until([&] { return !store->load(account)->has_value(); });
  // Puts the entry back behind the session's back, so the flag is off while a saved password
  // exists.
  ASSERT_TRUE(store->save(account, kPassword));
  ASSERT_TRUE(connect_and_settle(s, "", false));
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  EXPECT_TRUE(session(s.id).remember);

  // The other engine's account of the same address is separate.
  EXPECT_FALSE(*store->load("rcon:goldsrc:" + server.address()));
}

TEST_F(RconTest, AnEmptyPasswordWithNothingRememberedLogsInEmpty) {
  // The server itself has an empty password, so an empty login is the right one here.
  RconSourceServer server("");
  const auto s = server_ref(server.address());
  ASSERT_TRUE(connect_and_settle(s, ""));
  EXPECT_EQ(session(s.id).state, SessionState::Connected);
  EXPECT_FALSE(session(s.id).remember);
  // The login packet goes out with an empty body instead of being refused as missing input.
  EXPECT_EQ(server.received().front(), (Packet{1, 3, ""}));
}

}  // namespace
