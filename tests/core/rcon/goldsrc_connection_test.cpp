/*
 * Drives the GoldSrc rcon connection over UDP against a fake server that records each datagram it
 * gets. Connecting asks for a challenge number and then sends a harmless echo to test the
 * password; later commands reuse that challenge. A reply has no end mark, so output is collected
 * until the socket stays quiet for a set time. Most tests connect first and change the fake's
 * behaviour afterwards, so that the handshake itself goes through normally.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/rcon/connection.h"
#include "fakes/rcon_goldsrc_server.h"
#include "support.h"

namespace {

using namespace rcon_test;
using fakes::RconGoldSrcServer;
using qlm_core::Error;
using qlm_core::Result;
using qlm_core::a2s::Engine;
using qlm_core::rcon::Connection;
using Datagram = RconGoldSrcServer::Datagram;

constexpr const char* kPassword = "gold-pw";
// Connectionless packets start with these four bytes, and the tests put them in front of the
// expected text.
const std::string kHead = "\xFF\xFF\xFF\xFF";

class GoldSrcRcon : public ::testing::Test {
 protected:
  Result<Connection> connect(std::string password = kPassword,
                             qlm_core::rcon::Duration timeout = 2s) {
    return run(rt, Connection::connect(endpoint(server.address()), Engine::GoldSrc,
                                       std::move(password), timeout, quiet));
  }
  // Uses EXPECT because the ASSERT macros work only in functions that return void.
  Connection connected(qlm_core::rcon::Duration timeout = 2s) {
    auto c = connect(kPassword, timeout);
    EXPECT_TRUE(c.ok()) << c.error().text();
    return std::move(c).value();
  }
  Result<std::string> exec(Connection& c, std::string command) {
    return run(rt, c.exec(std::move(command)));
  }
  // Folds output and failure into one string, so a single comparison covers both. Empty output
  // reads "ok: " and stays distinct from an error.
  static std::string text(const Result<std::string>& r) {
    return r.ok() ? "ok: " + *r : r.error().text();
  }

  qlm_core::runtime::Runtime rt;
  RconGoldSrcServer server{kPassword};
  // Handed over when connecting, so a test that wants another value has to set it before it calls
  // connect.
  qlm_core::rcon::Duration quiet = 80ms;
};

TEST_F(GoldSrcRcon, ConnectProbesThePasswordAndCommandsJoinEveryReply) {
  server.set_output("status", "hostname: fake hlds\nmap: crossfire\n");
  // Small chunks spread the status text over several datagrams, which have to come back as one
  // string.
  server.set_chunk_size(6);
  auto c = connected();
  EXPECT_EQ(c.engine(), Engine::GoldSrc);
  EXPECT_EQ(text(exec(c, "status")), "ok: hostname: fake hlds\nmap: crossfire\n");
  const auto got = server.received();
  // One challenge request, one password probe and one command: status does not ask for a new
  // challenge.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], kHead + "challenge rcon\n");
  EXPECT_EQ(got[1], kHead + "rcon 123456789 \"gold-pw\" echo qlm-auth-check\n");
  EXPECT_EQ(got[2], kHead + "rcon 123456789 \"gold-pw\" status\n");
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"echo qlm-auth-check", "status"}));
}

// The password is sent between quotes on a one-line command, so a quote or line break could end it
// early and turn the rest into another command. These passwords are refused before anything is
// sent, hence the empty list of received datagrams. The wrong but well-formed password does reach
// the server, and its error text does not repeat it.
TEST_F(GoldSrcRcon, RefusedPasswordsNeverOpenASocketOrShowTheSecret) {
  struct Case {
    std::string password;
    std::string error;
  };
  const Case cases[] = {
      {"pw\"quoted", "invalid input: GoldSrc rcon password cannot contain quotes or line breaks"},
      {"pw\r\nstatus", "invalid input: GoldSrc rcon password cannot contain quotes or line breaks"},
      {std::string("pw\0nul", 6), "invalid input: password contains a NUL byte"},
  };
  for (const auto& k : cases) {
    auto c = connect(k.password);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().text(), k.error);
  }
  EXPECT_TRUE(server.received().empty());

  auto wrong = connect("wrong-secret");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "bad rcon password");
}

TEST_F(GoldSrcRcon, BadPasswordReplyToACommand) {
  auto c = connected();
  server.set_handler([](const std::string&) {
    return std::vector<Datagram>{{RconGoldSrcServer::single("Bad rcon_password.\nmore")}};
  });
  EXPECT_EQ(text(exec(c, "status")), "bad rcon password");
}

TEST_F(GoldSrcRcon, BadChallengeGetsOneNewChallengeAndOneResend) {
  auto c = connected();
  // One refusal: the client fetches a second challenge, 1001, and sends the command again with it.
  server.set_bad_challenges(1);
  EXPECT_EQ(text(exec(c, "echo again")), "ok: again\n");
  EXPECT_EQ(server.challenge_requests(), 2);
  EXPECT_EQ(server.received().back(), kHead + "rcon 1001 \"gold-pw\" echo again\n");

  // Two refusals use up the single retry. The request count goes from 2 to 3, and the second
  // refusal becomes the error.
  server.set_bad_challenges(2);
  EXPECT_EQ(text(exec(c, "echo again")),
            "protocol error: server keeps rejecting the rcon challenge");
  EXPECT_EQ(server.challenge_requests(), 3);
  // No unusable mark: the next command goes out with the current challenge.
  EXPECT_EQ(text(exec(c, "echo fine")), "ok: fine\n");
}

TEST_F(GoldSrcRcon, BlanksAheadOfBadChallengeStillCount) {
  auto c = connected();
  std::atomic<int> calls{0};
  server.set_handler([&](const std::string&) {
    // Only the first call is refused. If the leading blanks hid the refusal, it would come back as
    // output and the handler would run once.
    const char* reply = calls++ == 0 ? " \n Bad challenge.\n" : "done\n";
    return std::vector<Datagram>{{RconGoldSrcServer::single(reply)}};
  });
  EXPECT_EQ(text(exec(c, "status")), "ok: done\n");
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(server.challenge_requests(), 2);
}

// The first three pieces come well within 200 ms of each other and form one reply. The last
// follows 600 ms later, when slow has already returned, and ends up ahead of the next command's
// own output. Nothing in a datagram says which command it belongs to.
TEST_F(GoldSrcRcon, QuietWindowEndsAReplyAndLateDatagramsGoToTheNextCommand) {
  quiet = 200ms;
  auto c = connected();
  server.set_handler([](const std::string& command) {
    if (command != "slow") return std::vector<Datagram>{{RconGoldSrcServer::single("next\n")}};
    return std::vector<Datagram>{{RconGoldSrcServer::single("one ")},
                                 {RconGoldSrcServer::single("two "), 5ms},
                                 {RconGoldSrcServer::single("three")},
                                 {RconGoldSrcServer::single("late "), 600ms}};
  });
  EXPECT_EQ(text(exec(c, "slow")), "ok: one two three");
  EXPECT_EQ(text(exec(c, "other")), "ok: late next\n");
}

TEST_F(GoldSrcRcon, SplitRepliesJoinOrFailWhenIncomplete) {
  auto c = connected(300ms);
  // All three commands share this split id. Had the part left over from "half" been kept, the
  // other part in "mixed" would complete it and add "split output" after "kept".
  const auto parts = RconGoldSrcServer::split(-7, RconGoldSrcServer::single("split output"), 2);
  server.set_handler([&](const std::string& command) {
    if (command == "whole") return std::vector<Datagram>{{parts[1]}, {parts[0]}};
    if (command == "half") return std::vector<Datagram>{{parts[1]}};
    return std::vector<Datagram>{{RconGoldSrcServer::single("kept")}, {parts[0]}};
  });
  EXPECT_EQ(text(exec(c, "whole")), "ok: split output");
  EXPECT_EQ(text(exec(c, "half")), "protocol error: incomplete split rcon reply");
  EXPECT_EQ(text(exec(c, "mixed")), "ok: kept");
}

// A reply without text still proves that the server answered, so it is a success, while no
// datagram at all is an error. The last command shows that the connection stays usable after such
// a timeout.
TEST_F(GoldSrcRcon, ZeroOnlyReplyIsEmptyOutputNotSilence) {
  auto c = connected(300ms);
  EXPECT_EQ(text(exec(c, "unknown_command")), "ok: ");
  server.set_silent(true);
  EXPECT_EQ(text(exec(c, "unknown_command")), "no response from server");
  server.set_silent(false);
  EXPECT_EQ(text(exec(c, "echo back")), "ok: back\n");
}

TEST_F(GoldSrcRcon, DatagramsFromAnotherPortAreIgnored) {
  auto c = connected();
  server.set_handler([](const std::string&) {
    // The third field sends the datagram from another port. It goes out first, so a client that
    // did not compare senders would put it in front of the real output.
    return std::vector<Datagram>{{RconGoldSrcServer::single("spoofed "), {}, true},
                                 {RconGoldSrcServer::single("genuine"), 5ms}};
  });
  EXPECT_EQ(text(exec(c, "status")), "ok: genuine");
}

TEST_F(GoldSrcRcon, MalformedChallengeRepliesAreSkipped) {
  const std::string prefix = kHead + "challenge rcon ";
  // The number with 11 digits, the word and the junk are passed over while the client keeps
  // waiting for a valid challenge. The second datagram received is already the password probe, so
  // the noise does not trigger a new request.
  server.set_challenge_noise({prefix + "12345678901\n", prefix + "letters\n", "junk"});
  server.set_challenge("-5");
  auto c = connected();
  EXPECT_EQ(server.received()[1], kHead + "rcon -5 \"gold-pw\" echo qlm-auth-check\n");
  EXPECT_EQ(std::get<Connection::GoldSrc>(c.state()).challenge, "-5");
}

TEST_F(GoldSrcRcon, FloodPastFourMiBFails) {
  auto c = connected();
  server.set_handler([](const std::string&) {
    // Far past the cap: a reader that falls behind may lose some of them.
    std::vector<Datagram> flood;
    // 200 * 60000 is 12,000,000 bytes, and 70 of these datagrams are enough to pass 4,194,304.
    // They are sent without a reply header, so the cap has to count datagrams that add no output.
    for (int i = 0; i < 200; ++i) flood.push_back({std::string(60000, 'f'), 1ms});
    return flood;
  });
  EXPECT_EQ(text(exec(c, "flood")), "protocol error: rcon output exceeds 4 MiB");
}

TEST_F(GoldSrcRcon, SilentServerIsNoResponse) {
  server.set_silent(true);
  auto c = connect(kPassword, 60ms);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(), "no response from server");
  EXPECT_EQ(server.challenge_requests(), 1);  // the request is not repeated
}

}  // namespace
