/*
 * Drives the commands that the logs state sends to a game server's console when it asks for a log,
 * stops one or sends chat. The Commands tests build a state, pass it a scripted Console as the
 * runner, and then compare the commands sent, the result given to the callback, and the state's
 * targets, filter and preferences. The console answers inside the call, so a whole command
 * sequence has ended when the call returns. Only the listener and the filter's address lookup need
 * the event loop pumped.
 */
#include <gtest/gtest.h>

#include <deque>

#include "fixture.h"
#include "state/logs/commands.h"

namespace {

using namespace logs_test;
using state::logs::ChatOrigin;
using state::logs::CommandDone;
using state::logs::ListenerState;
using state::logs::RunCommand;
using state::rcon::ExecResult;

// A server console that records every command and answers from a script (default: "").
struct Console {
  std::vector<std::string> sent;
  // Taken from the front, one per command. When none are left, a command succeeds with an empty
  // reply, so a test scripts only the replies it cares about.
  std::deque<ExecResult> replies;
  // The runner captures this console, so it must not be used after the console is gone. It calls
  // done before returning, which lets tests check results without pumping.
  RunCommand runner() {
    return [this](const std::string& command, CommandDone done) {
      sent.push_back(command);
      ExecResult r{true, ""};
      if (!replies.empty()) {
        r = replies.front();
        replies.pop_front();
      }
      done(r);
    };
  }
};

class Commands : public LogsFixture {
 protected:
  // Returns void because ASSERT_TRUE needs that. The state must have been made first.
  void start() {
    logs->start();
    ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  }
  // Holds the latest result only. A test that runs several commands resets it, or an old result
  // could pass for a new one.
  std::optional<ExecResult> outcome;
  CommandDone keep() {
    return [this](ExecResult r) { outcome = std::move(r); };
  }
  // The text must be a valid IPv4 literal, since the parsed value is dereferenced unchecked.
  std::uint32_t ip(const char* text) { return *state::logs::parse_ipv4(text); }
  Console console;
};

TEST(ReplyLines, KeepTrimmedNonEmptyLines) {
  EXPECT_EQ(state::logs::reply_lines("a\r\n\n  b  "), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(state::logs::reply_lines("\r\n"), std::vector<std::string>{});
  // Leading zeros are fine while the value is not zero, so 007 passes and 000 fails. 4294967295 is
  // the largest unsigned 32-bit number; 12345678901 is above it.
  EXPECT_TRUE(state::logs::valid_secret("007"));
  EXPECT_TRUE(state::logs::valid_secret("4294967295"));
  for (auto bad : {"", "0", "000", "-5", "+5", "12345678901", "12 34", "1a"})
    EXPECT_FALSE(state::logs::valid_secret(bad)) << bad;
}

TEST_F(Commands, GetLogNeedsTheListenerAndANumericSourceSecret) {
  logs = make();
  EXPECT_EQ(logs->get_log("127.0.0.1:27015", true, ip("127.0.0.1"), std::nullopt, console.runner(),
                          keep()),
            "Start the listener first");
  start();
  // A bad secret comes back as the return value, before any command is sent and before the server
  // joins the extra addresses. Both are checked after the loop.
  for (auto bad : {"0", "-5", "12345678901", "12 34"}) {
    EXPECT_EQ(
        logs->get_log("127.0.0.1:27015", true, ip("127.0.0.1"), bad, console.runner(), keep()),
        "sv_logsecret must be a number")
        << bad;
  }
  EXPECT_TRUE(console.sent.empty());
  EXPECT_TRUE(logs->extra_addrs().empty());
}

TEST_F(Commands, GetLogSendsInOrderAndKeepsWhatTheServerAccepted) {
  logs = make();
  start();
  const auto port = std::to_string(*logs->local_port());
  // One reply for each of the three commands. The empty one adds nothing to the outcome, the
  // second adds a and b, and the third adds c without its line ending, which gives "a / b / c".
  console.replies = {{true, ""}, {true, "a\nb"}, {true, "c\r\n"}};
  EXPECT_EQ(
      logs->get_log("127.0.0.1:27015", true, ip("127.0.0.1"), "007", console.runner(), keep()),
      std::nullopt);
  EXPECT_EQ(console.sent, (std::vector<std::string>{"sv_logsecret 007", "log on",
                                                    "logaddress_add 127.0.0.1:" + port}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (ExecResult{true, "a / b / c"}));
  EXPECT_EQ(logs->targets().at("127.0.0.1:27015").port, *logs->local_port());
  EXPECT_EQ(logs->extra_addrs(), std::vector<std::string>{"127.0.0.1:27015"});
  // The secret is in force: the server's datagrams need it now.
  ASSERT_TRUE(
      pump_until([&] { return logs->filter()->allows_ip(asio::ip::make_address("127.0.0.1")); }));
  const asio::ip::udp::endpoint from(asio::ip::make_address("127.0.0.1"), 27015);
  // The address and port match, so only the absent secret can be the cause of this refusal.
  EXPECT_EQ(logs->filter()->accept(from, std::nullopt), std::nullopt);
  EXPECT_EQ(logs->filter()->accept(from, "007"), "127.0.0.1:27015");
  // A loopback server leaves the manual public address alone.
  EXPECT_EQ(logs->prefs().public_ip, "");

  // GoldSrc: no secret command, the address and port apart; the secret is cleared.
  console.sent.clear();
  // The queue is empty by now, so both commands succeed by default.
  logs->get_log("127.0.0.1:27015", false, ip("127.0.0.1"), "99", console.runner(), keep());
  EXPECT_EQ(console.sent, (std::vector<std::string>{"log on", "logaddress_add 127.0.0.1 " + port}));
  // The 99 was not put in force: a datagram without a secret passes, which the 007 from before
  // would have refused.
  EXPECT_EQ(logs->filter()->accept(from, std::nullopt), "127.0.0.1:27015");
}

TEST_F(Commands, AFailedGetLogStopsThereAndChangesNothing) {
  logs = make();
  start();
  logs->get_log("127.0.0.1:27015", true, ip("127.0.0.1"), "11", console.runner(), keep());
  ASSERT_TRUE(
      pump_until([&] { return logs->filter()->allows_ip(asio::ip::make_address("127.0.0.1")); }));
  console.sent.clear();
  // Only the first step is scripted to fail. Later steps would succeed by default, so their
  // absence from the sent list shows that the sequence stopped.
  console.replies = {{false, "timed out"}};
  logs->get_log("198.51.100.20:27015", true, ip("198.51.100.4"), "22", console.runner(), keep());
  EXPECT_EQ(console.sent, std::vector<std::string>{"sv_logsecret 22"});
  EXPECT_EQ(*outcome, (ExecResult{false, "timed out"}));
  EXPECT_FALSE(logs->targets().contains("198.51.100.20:27015"));
  EXPECT_EQ(logs->prefs().public_ip, "");
  // The earlier server's secret stays as it was.
  const asio::ip::udp::endpoint from(asio::ip::make_address("127.0.0.1"), 27015);
  EXPECT_EQ(logs->filter()->accept(from, "11"), "127.0.0.1:27015");

  // Accepted, a public server's confirmed address becomes the manual public address.
  logs->get_log("198.51.100.20:27015", true, ip("198.51.100.4"), std::nullopt, console.runner(),
                keep());
  EXPECT_TRUE(outcome->ok);
  EXPECT_EQ(logs->prefs().public_ip, "198.51.100.4");
  // Loaded from disk again, so the address is known to be saved and not just held in memory.
  EXPECT_EQ(persist::logs::load(dir.path()).public_ip, "198.51.100.4");
}

TEST_F(Commands, AReplyThatTheCommandIsUnknownFailsThatStep) {
  logs = make();
  start();
  struct Case {
    std::string reply;
    std::string error;
  };
  // Source, then GoldSrc wording; a refusal after another line counts too.
  const Case cases[] = {
      {"Unknown command \"log\"\n", "Unknown command \"log\""},
      {"Unknown command: log\n", "Unknown command: log"},
      {"L 01/01\r\n  Unknown command \"log\"", "L 01/01 / Unknown command \"log\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.reply);
    console.sent.clear();
    // The exchange itself succeeds; the text of the reply alone must turn the step into a failure
    // and keep logaddress_add from being sent.
    console.replies = {{true, k.reply}};
    outcome.reset();
    logs->get_log("198.51.100.21:27015", false, ip("198.51.100.4"), std::nullopt, console.runner(),
                  keep());
    EXPECT_EQ(console.sent, std::vector<std::string>{"log on"});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (ExecResult{false, k.error}));
    EXPECT_FALSE(logs->targets().contains("198.51.100.21:27015"));
  }
}

TEST_F(Commands, StopLogUsesTheRecordedTargetAlsoAfterARestart) {
  logs = make();
  // The result holds either an error text or the list of commands, so std::get also checks which
  // of the two came back.
  EXPECT_EQ(std::get<std::string>(logs->stop_log_commands("127.0.0.1:27015", true)),
            "Start the listener first");
  start();
  const auto first_port = *logs->local_port();
  logs->get_log("127.0.0.1:27015", true, ip("127.0.0.1"), std::nullopt, console.runner(), keep());
  logs->stop();
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
  // Forgets the remembered port, so the next start binds another one. With the same port, the test
  // could not tell the recorded target from the running listener.
  logs->set_port(0);
  start();
  ASSERT_NE(*logs->local_port(), first_port);
  console.sent.clear();
  console.replies = {{false, "Not connected"}};
  // The return value tells only whether the commands could be started. The console's failure goes
  // to the callback, so this is still nullopt.
  EXPECT_EQ(logs->stop_log("127.0.0.1:27015", false, console.runner(), keep()), std::nullopt);
  EXPECT_EQ(console.sent,
            std::vector<std::string>{"logaddress_del 127.0.0.1 " + std::to_string(first_port)});
  EXPECT_TRUE(logs->targets().contains("127.0.0.1:27015"));  // failed: kept for a retry
  logs->stop_log("127.0.0.1:27015", true, console.runner(), keep());
  EXPECT_EQ(console.sent.back(), "logaddress_del 127.0.0.1:" + std::to_string(first_port));
  EXPECT_FALSE(logs->targets().contains("127.0.0.1:27015"));
  // Then a fresh target: the running listener's port.
  EXPECT_EQ(
      std::get<std::vector<std::string>>(logs->stop_log_commands("127.0.0.1:27015", true)),
      std::vector<std::string>{"logaddress_del 127.0.0.1:" + std::to_string(*logs->local_port())});
}

TEST_F(Commands, ChatMessagesBecomeOwnLines) {
  logs = make();
  const std::string server = "127.0.0.1:27015";
  // Double quotes become single ones, since they would end the quoted argument. The semicolon
  // becomes a comma, and the bytes E2 80 AE, the invisible right-to-left override U+202E, are
  // dropped.
  logs->send_chat(server, false, "say \"hi\"; \xE2\x80\xAEquit", true, console.runner());
  EXPECT_EQ(console.sent, std::vector<std::string>{"say \"say 'hi', quit\""});
  console.replies = {{false, "Not connected"}};
  logs->send_chat(server, true, "hello", true, console.runner());
  EXPECT_EQ(console.sent.back(), "say_team \"hello\"");
  // Nothing is left of this text after trimming, so it is neither sent nor kept as a line.
  logs->send_chat(server, true, " \t ", false, console.runner());
  EXPECT_EQ(console.sent.size(), 2u);
  const auto& lines = logs->chat_lines(server)->lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "Console");
  EXPECT_EQ(lines[0].text, "say 'hi', quit");
  EXPECT_EQ(lines[0].origin, ChatOrigin::Sent);
  EXPECT_FALSE(lines[0].team);
  EXPECT_EQ(lines[1].name, "Not sent");
  EXPECT_EQ(lines[1].text, "hello (Not connected)");
  EXPECT_EQ(lines[1].origin, ChatOrigin::Failed);
  EXPECT_TRUE(lines[1].team);
  // Lines written from here do not put the server among the chat servers.
  EXPECT_FALSE(logs->chat_servers().contains(server));
  pump();
  // One event for each kept line, the failed one included, and none for the blank message.
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
