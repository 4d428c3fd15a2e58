/*
 * Checks that queries made in a row can share one UDP socket without mixing up their answers. The
 * fixture owns a runtime, a strand and a SocketReuse, and its info() runs a query on that strand
 * and blocks until the answer is in. Local fake servers play the other end. The tests compare the
 * inode of the held socket before and after a query, or look at whose name came back, to tell
 * whether the socket was kept, replaced or closed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "core/a2s/query.h"
#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"
#include "fakes/a2s_server.h"

namespace {

using namespace std::chrono_literals;
using fakes::A2sReply;
using fakes::A2sServer;
using fakes::A2sServerConfig;
using qlm_core::a2s::Engine;
using qlm_core::a2s::SocketReuse;
namespace wire = fakes::a2s_wire;

A2sServerConfig server_named(std::string name) {
  A2sServerConfig cfg;
  cfg.info.name = std::move(name);
  cfg.info.map = "de_dust2";
  return cfg;
}

// The identity of the kept socket: a descriptor number comes back after a close, an inode
// does not.
ino_t kept_socket(SocketReuse& reuse) {
  struct stat st {};
  // Zero stands for no socket, so a test that expects two results to be equal must first rule out
  // zero.
  if (!reuse.holds() || ::fstat(reuse.native_handle(), &st) != 0) return 0;
  return st.st_ino;
}

// Queries made one after another, as a lane of a round makes them: on one strand, keeping
// one SocketReuse.
class KeptSocket : public ::testing::Test {
 protected:
  qlm_core::runtime::Runtime rt{2, 2};
  // Members are destroyed in reverse order, so the kept socket goes before the runtime it works
  // with. A test that wants another strand assigns a new executor here.
  asio::any_io_executor lane = rt.executor();
  SocketReuse reuse;

  qlm_core::Result<qlm_core::a2s::InfoAnswer> info(const std::string& address,
                                                   std::chrono::milliseconds timeout = 2s,
                                                   std::size_t retries = 1) {
    return asio::co_spawn(
               lane, qlm_core::a2s::query_info(address, Engine::Source, timeout, retries, reuse),
               asio::use_future)
        .get();
  }
};

TEST_F(KeptSocket, ServesTheNextQueryToAnotherServer) {
  A2sServer first(server_named("First"));
  A2sServer second(server_named("Second"));
  auto a = info(first.address());
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->info.name, "First");
  const ino_t socket = kept_socket(reuse);
  ASSERT_NE(socket, 0u);
  auto b = info(second.address());
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(b->info.name, "Second");
  EXPECT_EQ(kept_socket(reuse), socket);
  // Each exchange went through its challenge as from a socket of its own.
  EXPECT_EQ(first.request_count(), 2u);
  // Two requests per server: the first is met with a challenge, the second carries it back.
  EXPECT_EQ(second.request_count(), 2u);
}

TEST_F(KeptSocket, DropsWhatCameLateForThePreviousServer) {
  // The first server answers every request twice: the second answer is still queued when
  // the first query ends.
  auto first_cfg = server_named("First");
  first_cfg.challenge = false;
  const wire::Bytes twice = wire::source_info(first_cfg.info);
  first_cfg.responder = [twice](const wire::Bytes&) {
    return std::vector<wire::Bytes>{twice, twice};
  };
  A2sServer first(first_cfg);
  auto second_cfg = server_named("Second");
  // The delay leaves the queued "First" as the earliest datagram a read could find. If it were
  // taken as the answer, b would carry the wrong name.
  second_cfg.delay = 30ms;
  A2sServer second(second_cfg);

  ASSERT_EQ(info(first.address())->info.name, "First");
  std::this_thread::sleep_for(50ms);  // the duplicate has surely arrived
  auto b = info(second.address());
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(b->info.name, "Second");
}

TEST_F(KeptSocket, ServesAfterARefusedPortAndAfterSilence) {
  std::uint16_t port = 0;
  {
    // Lives only long enough to get a port number; once the scope ends nothing listens there.
    A2sServer gone;
    port = gone.port();
  }
  auto refused = info("127.0.0.1:" + std::to_string(port), 100ms, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "no response from server");

  A2sServerConfig silent_cfg;
  silent_cfg.info_reply = A2sReply::Silent;
  A2sServer silent(silent_cfg);
  EXPECT_FALSE(info(silent.address(), 50ms, 0).ok());

  A2sServer live(server_named("Live"));
  auto r = info(live.address());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->info.name, "Live");
}

TEST_F(KeptSocket, ChangesSocketWithTheAddressFamily) {
  // An IPv4 socket can't send to an IPv6 address, so the change of family forces a new socket.
  A2sServer six(server_named("Six"), "::1");
  if (!six.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << six.bind_error();
  A2sServer four(server_named("Four"));
  ASSERT_EQ(info(four.address())->info.name, "Four");
  const ino_t v4 = kept_socket(reuse);
  auto r = info(six.address());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->info.name, "Six");
  EXPECT_NE(kept_socket(reuse), v4);
  ASSERT_EQ(info(four.address())->info.name, "Four");
}

TEST_F(KeptSocket, IsNotTakenOnAnotherStrand) {
  A2sServer server(server_named("Any"));
  ASSERT_TRUE(info(server.address()).ok());
  const ino_t first = kept_socket(reuse);
  // The server stays the same, so the strand alone accounts for the change of inode.
  lane = rt.executor();
  ASSERT_TRUE(info(server.address()).ok());
  EXPECT_NE(kept_socket(reuse), first);
}

TEST_F(KeptSocket, CancellingClosesIt) {
  A2sServer server(server_named("Any"));
  // A finished query first leaves a socket in reuse, so the cancellation below has something to
  // close. The outer limit of 50ms ends the silent query long before its own 10s.
  ASSERT_TRUE(info(server.address()).ok());
  ASSERT_TRUE(reuse.holds());
  A2sServerConfig cfg;
  cfg.info_reply = A2sReply::Silent;
  A2sServer silent(cfg);
  auto op = qlm_core::runtime::with_timeout(
      qlm_core::a2s::query_info(silent.address(), Engine::Source, 10s, 5, reuse), 50ms);
  auto r = asio::co_spawn(lane, std::move(op), asio::use_future).get();
  EXPECT_FALSE(r);
  EXPECT_FALSE(reuse.holds());
}

}  // namespace
