/*
 * Drives the Source rcon connection over real loopback sockets and checks both the results and the
 * packets the fake server recorded. The fixture holds one runtime and one server; a test logs in,
 * scripts the server's replies, then runs commands, blocking on each until it ends. A command is
 * followed by an empty marker packet whose echo ends the reply, and many tests rest on that
 * pairing. Others cover closes and unasked data between commands, size limits, and errors after
 * which a connection must refuse further use.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/rcon/connection.h"
#include "core/rcon/source/connection.h"
#include "core/runtime/timeout.h"
#include "fakes/rcon_source_server.h"
#include "support.h"

namespace {

using namespace rcon_test;
using fakes::RconSourceServer;
using qlm_core::Error;
using qlm_core::Result;
using qlm_core::a2s::Engine;
using qlm_core::rcon::Connection;
using qlm_core::runtime::with_timeout;
using Step = RconSourceServer::Step;

constexpr const char* kSourcePassword = "s3cret-pw";

class SourceRcon : public ::testing::Test {
 protected:
  // Hands back the Result unopened, so tests can look at a failed login as well as a good one.
  Result<Connection> connect(std::string password = kSourcePassword,
                             qlm_core::rcon::Duration timeout = 2s) {
    return run(rt, Connection::connect(endpoint(server.address()), Engine::Source,
                                       std::move(password), timeout));
  }
  // For tests that need a working login. It returns a value, so it uses EXPECT: the ASSERT macros
  // compile only in functions returning void.
  Connection connected(qlm_core::rcon::Duration timeout = 2s) {
    auto c = connect(kSourcePassword, timeout);
    EXPECT_TRUE(c.ok()) << c.error().text();
    return std::move(c).value();
  }
  Result<std::string> exec(Connection& c, std::string command) {
    return run(rt, c.exec(std::move(command)));
  }
  // Folds both outcomes into one string for a single comparison. The "ok: " prefix keeps a success
  // with empty output apart from an error.
  static std::string text(const Result<std::string>& r) {
    return r.ok() ? "ok: " + *r : r.error().text();
  }

  // Connections are locals of the tests, so they are destroyed before the server and the runtime
  // they work with.
  qlm_core::runtime::Runtime rt;
  RconSourceServer server{kSourcePassword};
};

TEST_F(SourceRcon, LoginSendsTheAuthPacketAndCommandsCollectEveryPacket) {
  server.set_output("status", "hostname: fake\nmap: de_dust2\nplayers: 0\n");
  // The 40 bytes of status output go out in chunks of 7, so the reply has to be joined from six
  // packets.
  server.set_chunk_size(7);
  auto c = connected();
  EXPECT_EQ(c.engine(), Engine::Source);
  EXPECT_EQ(text(exec(c, "status")), "ok: hostname: fake\nmap: de_dust2\nplayers: 0\n");
  EXPECT_EQ(text(exec(c, "sv_cheats")), "ok: ");  // no output: ends at the marker echo
  const auto got = server.received();
  // One auth packet, then a command and its marker for each of the two commands: ids 1, then 2 and
  // 3, then 4 and 5.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (RconSourceServer::Packet{1, 3, kSourcePassword}));
  EXPECT_EQ(got[1], (RconSourceServer::Packet{2, 2, "status"}));
  EXPECT_EQ(got[2], (RconSourceServer::Packet{3, 0, ""}));
  EXPECT_EQ(got[3], (RconSourceServer::Packet{4, 2, "sv_cheats"}));
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"status", "sv_cheats"}));
}

TEST_F(SourceRcon, AuthWithOrWithoutTheEmptyPacketFirst) {
  for (bool empty_first : {true, false}) {
    server.set_empty_before_auth(empty_first);
    auto c = connect();
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(text(exec(*c, "echo hi")), "ok: hi\n");
  }
}

TEST_F(SourceRcon, RefusedPasswordIsBadPasswordWithoutTheSecret) {
  // Comparing the whole error text below also shows that the password is not part of it.
  auto c = connect("wrong-pw-value");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind(), Error::Kind::BadPassword);
  EXPECT_EQ(c.error().text(), "bad rcon password");
}

TEST_F(SourceRcon, InputIsCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string password;
    qlm_core::rcon::Duration timeout;
    std::string error;
  };
  // The explicit length of 4 keeps the NUL inside the password; building the string from the
  // literal alone would stop after "pw".
  const Case cases[] = {
      {kSourcePassword, 0s, "invalid input: timeout must be greater than zero"},
      {kSourcePassword, -5ms, "invalid input: timeout must be greater than zero"},
      {std::string("pw\0x", 4), 1s, "invalid input: password contains a NUL byte"},
      {std::string(4001, 'p'), 1s, "invalid input: password is longer than 4000 bytes"},
  };
  for (const auto& k : cases) {
    auto c = connect(k.password, k.timeout);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().text(), k.error);
  }
  // Not even a socket was opened for the bad input, so these checks come before connecting.
  EXPECT_EQ(server.connections(), 0);
  // A quote is fine here: Source sends the password as a packet body.
  EXPECT_EQ(connect("a\"b").error().kind(), Error::Kind::BadPassword);

  auto c = connected();
  // Counted after the login, so a packet sent for either refused command below would change the
  // number.
  auto before = server.received().size();
  EXPECT_EQ(text(exec(c, std::string(4001, 'c'))),
            "invalid input: command is longer than 4000 bytes");
  EXPECT_EQ(text(exec(c, std::string("a\0b", 3))), "invalid input: command contains a NUL byte");
  EXPECT_EQ(server.received().size(), before);
  // A refused command does not spoil the connection; 4000 bytes go through.
  const std::string longest = "echo " + std::string(3995, 'L');
  // "echo " is 5 bytes, and with 3995 more the command is exactly at the limit of 4000.
  EXPECT_EQ(text(exec(c, longest)), "ok: " + std::string(3995, 'L') + "\n");
  EXPECT_EQ(server.commands().back(), longest);
}

TEST_F(SourceRcon, AServerThatWentAwayReadsAsClosedWhileIdleAndOnTheNextSend) {
  // Real servers echo each end marker twice; the second echo arrives after the command.
  for (const bool second_echo : {false, true})
    for (const bool reset : {false, true}) {
      SCOPED_TRACE(std::string(reset ? "reset" : "end of stream") +
                   (second_echo ? ", second echo" : ""));
      server.set_double_marker_echo(second_echo);
      auto c = connected();
      EXPECT_EQ(text(exec(c, "echo before")), "ok: before\n");
      server.drop_clients(reset);
      auto& stream = std::get<Connection::Source>(c.state());
      // The limit gives an empty optional when time runs out, so a missed close fails the test
      // instead of hanging it.
      const auto watched = run(rt, with_timeout(qlm_core::rcon::source::watch_idle(stream), 20s));
      ASSERT_TRUE(watched.has_value()) << "the close went unnoticed";
      EXPECT_EQ(watched->text(), "network error: connection closed by server");
      // The send meets a reset or a broken pipe; either is the same closed connection.
      EXPECT_EQ(text(exec(c, "echo after")), "network error: connection closed by server");
    }
}

TEST_F(SourceRcon, UnaskedPacketsWhileIdleAreDroppedAndHideNoClose) {
  using qlm_core::rcon::source::watch_idle;
  server.set_double_marker_echo(true);
  auto c = connected();
  EXPECT_EQ(text(exec(c, "echo a")), "ok: a\n");
  auto& stream = std::get<Connection::Source>(c.state());
  // This connection uses ids 1 to 5 in this test, so 77 can never match a command or a marker.
  const std::string unasked = RconSourceServer::frame(77, 0, "unasked");
  // Half a packet, then the watch ends as a command's arrival ends it; then the rest and
  // a whole one. However far each watch got, the next command reads only its own reply.
  server.send_unasked(unasked.substr(0, 6));
  // No value means the watch was still waiting at its limit, which is right while the peer is
  // open. The first 6 bytes are the size field and half of the id, so the watch is cut off inside
  // a packet and the next reader must pick up from there.
  EXPECT_FALSE(run(rt, with_timeout(watch_idle(stream), 100ms)).has_value());
  server.send_unasked(unasked.substr(6) + unasked);
  EXPECT_FALSE(run(rt, with_timeout(watch_idle(stream), 100ms)).has_value());
  EXPECT_EQ(text(exec(c, "echo b")), "ok: b\n");
  // The packet sits ahead of the close in the stream, so the watch has to read past it to notice
  // the end.
  server.send_unasked(unasked);
  server.drop_clients();
  const auto watched = run(rt, with_timeout(watch_idle(stream), 20s));
  ASSERT_TRUE(watched.has_value()) << "the close went unnoticed";
  EXPECT_EQ(watched->text(), "network error: connection closed by server");
}

TEST_F(SourceRcon, AFloodWhileIdleIsDroppedWithinTheBoundAndHidesNoClose) {
  using qlm_core::rcon::source::kIdleBufferBytes;
  using qlm_core::rcon::source::watch_idle;
  auto c = connected();
  auto& stream = std::get<Connection::Source>(c.state());
  const int fd = stream.stream.native_handle();
  // Room for a flood to pile up before the watch looks, as much as the system grants; an
  // eighth of it, safely inside the stream's window, waits unread.
  int room = 8 << 20;
  socklen_t size = sizeof room;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, size), 0);
  // The system may grant a size other than the one requested, so the threshold is worked out from
  // the value read back.
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, &size), 0);
  const int waiting = room / 8;
  // 16 MiB of the smallest packets; the server's write returns once nearly all is read.
  const std::string packet = RconSourceServer::frame(77, 0, "");
  std::string flood;
  flood.reserve(16u << 20);
  while (flood.size() + packet.size() <= (16u << 20)) flood += packet;
  // The write can't finish until the watch below reads, so it needs its own thread; sending from
  // this one would block before the watch starts.
  std::thread flooder([&] { server.send_unasked(flood); });
  // With the low-water mark raised, poll reports the socket readable only once that many bytes are
  // waiting, so the watch starts with a pile already there.
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &waiting, sizeof waiting), 0);
  pollfd piled{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&piled, 1, -1), 1);
  const int one = 1;
  // Back to one byte before the watch starts; otherwise a last piece smaller than the threshold
  // might not wake it.
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one), 0);

  // Started without waiting for it, unlike the run helper, because the flood and the close below
  // must happen while the watch is running.
  auto watched = asio::co_spawn(asio::make_strand(rt.executor()),
                                with_timeout(watch_idle(stream), 60s), asio::use_future);
  // Joining first puts the close behind the whole flood in the stream.
  flooder.join();
  server.drop_clients();
  const auto closed = watched.get();
  ASSERT_TRUE(closed.has_value()) << "the close went unnoticed";
  EXPECT_EQ(closed->text(), "network error: connection closed by server");
  EXPECT_TRUE(stream.carry.empty());
  // Capacity is checked as well as emptiness, because clearing a string normally keeps its
  // allocation and growth past the bound would still show.
  EXPECT_LE(stream.carry.capacity(), kIdleBufferBytes);
}

TEST_F(SourceRcon, StrayPacketsAreDroppedAndSecondMarkerEchoesSkipped) {
  server.set_double_marker_echo(true);
  auto c = connected();
  // Only the third packet has both the command's id and type 0. The id -1 means a refusal during
  // login, but here it is just another foreign id.
  server.set_handler([](const RconSourceServer::Packet& cmd) {
    return std::vector<Step>{Step::send(cmd.id + 1000, 0, "foreign id"),
                             Step::send(cmd.id, 2, "wrong type"), Step::send(cmd.id, 0, "mine"),
                             Step::send(-1, 0, "refusal id")};
  });
  EXPECT_EQ(text(exec(c, "a")), "ok: mine");
  // The second echo of the first marker arrives during this command and is dropped.
  EXPECT_EQ(text(exec(c, "b")), "ok: mine");
}

TEST_F(SourceRcon, PacketSizesOutsideTheLimitsFail) {
  struct Case {
    std::string size_field;
    std::string error;
  };
  // The field is a signed little-endian number: 01 00 01 00 is 1 + 65536 = 65537, and F6 FF FF FF
  // is -10.
  const Case cases[] = {
      {std::string("\x09\0\0\0", 4), "protocol error: invalid rcon packet size 9"},
      {std::string("\x01\0\x01\0", 4), "protocol error: invalid rcon packet size 65537"},
      {std::string("\xF6\xFF\xFF\xFF", 4), "protocol error: invalid rcon packet size -10"},
  };
  for (const auto& k : cases) {
    auto c = connected();
    server.set_handler([&](const RconSourceServer::Packet&) {
      return std::vector<Step>{Step::raw(k.size_field + std::string(16, '\0'))};
    });
    EXPECT_EQ(text(exec(c, "x")), k.error);
    // After a bad size there is no telling where the next packet starts, so the connection stays
    // refused and each round logs in anew.
    EXPECT_EQ(text(exec(c, "x")),
              "network error: rcon connection is unusable after an earlier error; reconnect");
    server.set_handler(nullptr);
  }
}

TEST_F(SourceRcon, LargestPacketsAndBodiesCutAtZero) {
  auto c = connected();
  server.set_handler([](const RconSourceServer::Packet& cmd) {
    // The size field counts 4 bytes of id, 4 of type and 2 closing zeros besides the body: 65526 +
    // 10 = 65536.
    return std::vector<Step>{Step::send(cmd.id, 0, std::string(65526, 'M')),  // size field 65536
                             Step::send(cmd.id, 0, std::string("cut\0hidden", 10)),
                             Step::send(cmd.id, 0, "")};
  });
  auto r = exec(c, "big");
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The second body ends at its inner zero, and the empty third packet adds nothing without ending
  // the reply.
  EXPECT_EQ(*r, std::string(65526, 'M') + "cut");
}

TEST_F(SourceRcon, OutputOfExactlyFourMiBPassesOneMoreByteFails) {
  // About sizes, not speed: 8 MiB through a sanitizer build on a busy machine can take
  // longer than the usual two seconds.
  auto c = connected(30s);
  // At this chunk size 4194304 bytes make 64 full bodies and one of 640 bytes, so the limit
  // applies to the sum over packets.
  server.set_chunk_size(65526);
  server.set_output("four", std::string(4194304, 'o'));
  server.set_output("more", std::string(4194305, 'o'));
  auto four = exec(c, "four");
  ASSERT_TRUE(four.ok()) << four.error().text();
  EXPECT_EQ(four->size(), 4194304u);
  EXPECT_EQ(text(exec(c, "more")), "protocol error: rcon output exceeds 4 MiB");
  // The same command passed a moment ago; it fails now because the oversized reply ended the
  // connection's use.
  EXPECT_EQ(text(exec(c, "four")),
            "network error: rcon connection is unusable after an earlier error; reconnect");
}

TEST_F(SourceRcon, TimeOutsLeaveTheConnectionUnusable) {
  auto c = connected(80ms);
  // Silenced only after the login, since the 80 ms limit was given to connect as well.
  server.set_silent(true);
  EXPECT_EQ(text(exec(c, "status")), "no response from server");
  // The server would answer again, so the next failure must come from the connection's own state.
  // Reusing it could take a late reply for the new command's.
  server.set_silent(false);
  EXPECT_EQ(text(exec(c, "status")),
            "network error: rcon connection is unusable after an earlier error; reconnect");
  EXPECT_EQ(server.commands().size(), 1u);  // the second command was never sent
}

TEST_F(SourceRcon, PeerClosingMidReplyIsAClosedConnection) {
  auto c = connected();
  server.set_handler([](const RconSourceServer::Packet& cmd) {
    // The first 12 bytes hold size, id and type, so the header promises a body that never comes.
    // The complete first packet must not be returned as if it were the whole output.
    std::string partial = RconSourceServer::frame(cmd.id, 0, "truncated output").substr(0, 12);
    return std::vector<Step>{Step::send(cmd.id, 0, "first part"), Step::raw(partial),
                             Step::close()};
  });
  EXPECT_EQ(text(exec(c, "status")), "network error: connection closed by server");
  EXPECT_EQ(text(exec(c, "status")),
            "network error: rcon connection is unusable after an earlier error; reconnect");
}

TEST_F(SourceRcon, IdsWrapAroundToOne) {
  auto c = connected();
  auto& source = std::get<Connection::Source>(c.state());
  // Puts the wrap inside one exchange: the command takes 2147483647, its marker takes 1, and 2 is
  // left for the next command.
  source.next_id = 2147483647;
  EXPECT_EQ(text(exec(c, "echo wrap")), "ok: wrap\n");
  EXPECT_EQ(source.next_id, 2);
  const auto got = server.received();
  EXPECT_EQ(got[got.size() - 2].id, 2147483647);
  EXPECT_EQ(got.back().id, 1);
}

TEST_F(SourceRcon, InvalidUtf8IsReplacedAcrossPacketBoundaries) {
  auto c = connected();
  // Decoding each packet by itself would break the euro sign into replacement marks, so the bytes
  // must be joined first. Only the lone FF becomes EF BF BD.
  server.set_handler([](const RconSourceServer::Packet& cmd) {
    // A euro sign split over two packets, then a stray byte.
    return std::vector<Step>{Step::send(cmd.id, 0, "\xE2\x82"), Step::send(cmd.id, 0, "\xAC!\xFF")};
  });
  EXPECT_EQ(text(exec(c, "x")), "ok: \xE2\x82\xAC!\xEF\xBF\xBD");
}

TEST(SourceRconConnect, ClosedPortIsANetworkErrorAndSilenceANoResponse) {
  qlm_core::runtime::Runtime rt;
  // A port we bound and closed again: nothing listens there.
  asio::io_context io;
  // Port 0 lets the system pick a free port, which is read back before closing.
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = probe.local_endpoint().port();
  probe.close();
  auto refused = run(rt, Connection::connect(endpoint("127.0.0.1:" + std::to_string(port)),
                                             Engine::Source, kSourcePassword, 1s));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Network);
  // The wording of a refused connect depends on the system, so only its kind and the absence of
  // the password are checked.
  EXPECT_EQ(refused.error().text().find(kSourcePassword), std::string::npos);

  // A listener that never answers the auth request.
  asio::ip::tcp::acceptor mute(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // The system completes the TCP handshake for a listening socket even when nobody accepts, so the
  // connect succeeds and it is the wait for the auth reply that runs out.
  auto silent = run(
      rt, Connection::connect(endpoint("127.0.0.1:" + std::to_string(mute.local_endpoint().port())),
                              Engine::Source, kSourcePassword, 60ms));
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().text(), "no response from server");
}

}  // namespace
