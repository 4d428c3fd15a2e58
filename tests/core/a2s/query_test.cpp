/*
 * Runs the A2S client's queries over real UDP sockets against a fake server whose dialect, delays,
 * losses and faults are set for each test. The fixture's helpers start a query on the runtime and
 * block until its result is there; tests that need several queries at once, a cancellation or raw
 * stamps spawn the coroutine themselves. Afterwards the fake's own records, such as its request
 * count and reply timings, show what really went over the wire. The final test holds the client's
 * I/O thread to prove which moment the arrival stamp stands for.
 */
#include "core/a2s/query.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

#include "core/runtime/runtime.h"
#include "core/runtime/timeout.h"
#include "fakes/a2s_server.h"

namespace {

using namespace std::chrono_literals;
using fakes::A2sReply;
using fakes::A2sServer;
using fakes::A2sServerConfig;
using qlm_core::Error;
using qlm_core::a2s::Engine;
namespace wire = fakes::a2s_wire;

class A2sQuery : public ::testing::Test {
 protected:
  // Built anew for each test, as gtest makes a fresh fixture object every time.
  qlm_core::runtime::Runtime rt{2, 2};

  // Blocks the calling thread until the query ends, so it must be called from the test's thread
  // and not from one the runtime needs to finish the query.
  qlm_core::Result<qlm_core::a2s::InfoAnswer> info(const std::string& address,
                                                   Engine engine = Engine::Source,
                                                   std::chrono::milliseconds timeout = 2s,
                                                   std::size_t retries = 1) {
    return asio::co_spawn(rt.executor(),
                          qlm_core::a2s::query_info(address, engine, timeout, retries),
                          asio::use_future)
        .get();
  }
  // Works like info, but the time-out comes before the engine and the number of retries is fixed
  // at 1.
  qlm_core::Result<qlm_core::a2s::Details> details(const std::string& address,
                                                   std::chrono::milliseconds timeout = 2s,
                                                   Engine engine = Engine::Source) {
    return asio::co_spawn(rt.executor(), qlm_core::a2s::query_details(address, engine, timeout, 1),
                          asio::use_future)
        .get();
  }
};

// Sets values that several tests compare against; what it leaves alone, such as the folder and the
// game, comes from the fake's defaults.
A2sServerConfig named(std::string name) {
  A2sServerConfig cfg;
  cfg.info.name = std::move(name);
  cfg.info.map = "de_inferno";
  cfg.info.players = 11;
  cfg.info.max_players = 20;
  cfg.info.bots = 3;
  return cfg;
}

TEST_F(A2sQuery, InfoGoesThroughTheChallenge) {
  A2sServer server(named("Pinewood | Public"));
  auto r = info(server.address());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->info.name, "Pinewood | Public");
  EXPECT_EQ(r->info.map, "de_inferno");
  EXPECT_EQ(r->info.folder, "cstrike");
  EXPECT_EQ(r->info.game, "Counter-Strike");
  EXPECT_EQ(r->info.version, "1.0.0.0");
  EXPECT_STREQ(r->info.environment, "linux");
  EXPECT_EQ(r->info.app_id, 10u);
  EXPECT_EQ(r->info.players, 11);
  EXPECT_EQ(r->info.max_players, 20);
  EXPECT_EQ(r->info.bots, 3);
  EXPECT_TRUE(r->info.vac);
  EXPECT_FALSE(r->info.password);
  EXPECT_GT(r->ping_ms, 0.0);
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  // The first request goes out bare. The fake answers it with a challenge, and the same request is
  // then repeated with the four challenge bytes at its end.
  EXPECT_EQ(got[0], qlm_core::a2s::info_request(std::nullopt));
  EXPECT_EQ(got[1].size(), got[0].size() + 4);  // the challenge appended
}

TEST_F(A2sQuery, SpeaksBothDialectsAndReplyShapes) {
  struct Case {
    const char* what;
    Engine engine;
    bool challenge;
    bool old_info;
    std::size_t split;
    bool compress;
    const char* version;
  };
  // A split size of 30 bytes is smaller than the reply and forces it into several datagrams. The
  // older GoldSrc layout has no version field, hence the empty text expected there.
  const Case cases[] = {
      {"source without challenge", Engine::Source, false, false, 1200, false, "1.0.0.0"},
      {"older goldsrc reply", Engine::GoldSrc, true, true, 1200, false, ""},
      {"goldsrc split", Engine::GoldSrc, true, false, 30, false, "1.0.0.0"},
      {"source split", Engine::Source, true, false, 30, false, "1.0.0.0"},
      {"source compressed split", Engine::Source, true, false, 30, true, "1.0.0.0"},
  };
  for (const auto& c : cases) {
    auto cfg = named(std::string("Night Owls | ") + c.what);
    cfg.engine = c.engine;
    cfg.challenge = c.challenge;
    cfg.old_goldsrc_info = c.old_info;
    cfg.split_size = c.split;
    cfg.compress = c.compress;
    cfg.info.app_id = 0;  // derived from the folder
    A2sServer server(cfg);
    auto r = info(server.address(), c.engine);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->info.name, cfg.info.name) << c.what;
    EXPECT_EQ(r->info.map, "de_inferno") << c.what;
    EXPECT_EQ(r->info.players, 11) << c.what;
    EXPECT_EQ(r->info.bots, 3) << c.what;
    EXPECT_EQ(r->info.version, c.version) << c.what;
    // No reply here brings a usable id: the fake is set to send zero, and the older layout has no
    // such field. The 10 has to come from the folder cstrike.
    EXPECT_EQ(r->info.app_id, 10u) << c.what;
    // The challenge costs one extra request. Splitting costs none, since the pieces all answer the
    // same request.
    EXPECT_EQ(server.request_count(), c.challenge ? 2u : 1u) << c.what;
  }
}

TEST_F(A2sQuery, DetailsHoldPlayersInOrderAndRulesSortedByName) {
  for (Engine engine : {Engine::Source, Engine::GoldSrc}) {
    const bool source = engine == Engine::Source;
    auto cfg = named("Details");
    cfg.engine = engine;
    // A negative or NaN duration cannot be expressed as a Duration, so both must come out as zero.
    cfg.players = {{"Kestrel", 12, 61.25f}, {"mossy", -1, -1.5f}, {"ghost", 0, NAN}};
    cfg.rules = {{"sv_gravity", "800"}, {"mp_timelimit", "25"}, {"_tmm", "1"}};
    // With the three rules above this makes 63. The zz_ prefix sorts the filler last, so the first
    // three entries can be checked by position.
    for (int i = 0; i < 60; ++i) cfg.rules.push_back({"zz_filler_" + std::to_string(i), "x"});
    cfg.split_size = 400;  // the rules come split (and compressed from a Source server)
    cfg.compress = source;
    A2sServer server(cfg);
    auto r = details(server.address(), 2s, engine);
    ASSERT_TRUE(r.ok()) << source << ": " << r.error().text();
    EXPECT_EQ(r->info.name, "Details");
    ASSERT_EQ(r->players.size(), 3u);
    EXPECT_EQ(r->players[0].name, "Kestrel");
    EXPECT_EQ(r->players[0].score, 12);
    // 61.25 seconds become 61 whole seconds and 250000000 nanoseconds.
    EXPECT_EQ(r->players[0].duration, (qlm_core::a2s::Duration{61, 250000000}));
    EXPECT_EQ(r->players[1].score, -1);
    EXPECT_EQ(r->players[1].duration, qlm_core::a2s::Duration{});
    EXPECT_EQ(r->players[2].duration, qlm_core::a2s::Duration{});
    ASSERT_TRUE(r->rules);
    ASSERT_EQ(r->rules->size(), 63u);
    auto it = r->rules->begin();
    // Names sort by byte value, and '_' (0x5F) comes before the lower-case letters, although this
    // rule was added third.
    EXPECT_EQ((it++)->first, "_tmm");
    EXPECT_EQ((it++)->first, "mp_timelimit");
    EXPECT_EQ(it->first, "sv_gravity");
    EXPECT_EQ(it->second, "800");
  }
}

TEST_F(A2sQuery, PlayersAndRulesAreTriedAndTheirAbsenceIsTold) {
  // The two flags say whether an answer is expected. A failure of either query must not fail the
  // whole call once the information has arrived.
  struct Case {
    const char* what;
    A2sReply players;
    A2sReply rules;
    bool players_answered;
    bool rules_answered;
  };
  const Case cases[] = {
      {"silent rules", A2sReply::Answer, A2sReply::Silent, true, false},
      {"garbage rules", A2sReply::Answer, A2sReply::Garbage, true, false},
      {"truncated rules", A2sReply::Answer, A2sReply::Truncated, true, false},
      // Online but with the player query turned off: the information and rules still come.
      {"silent players", A2sReply::Silent, A2sReply::Answer, false, true},
      {"garbage players", A2sReply::Garbage, A2sReply::Answer, false, true},
  };
  for (const auto& c : cases) {
    auto cfg = named("Rules");
    cfg.players = {{"Kestrel", 1, 2.0f}};
    cfg.rules = {{"sv_gravity", "800"}};
    cfg.players_reply = c.players;
    cfg.rules_reply = c.rules;
    A2sServer server(cfg);
    // The short time-out keeps the silent cases quick, since they have to wait it out.
    auto r = details(server.address(), 150ms);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->info.name, "Rules") << c.what;
    EXPECT_EQ(r->players_answered, c.players_answered) << c.what;
    // An empty list alone could also mean a server with nobody on it; players_answered tells the
    // two apart. For rules the optional itself does this.
    EXPECT_EQ(r->players.size(), c.players_answered ? 1u : 0u) << c.what;
    EXPECT_EQ(r->rules.has_value(), c.rules_answered) << c.what;
  }
}

// Wraps a single datagram in the list that a responder returns.
std::vector<wire::Bytes> one(wire::Bytes b) {
  return {std::move(b)};
}

TEST_F(A2sQuery, BadRepliesEndWithTheirErrorText) {
  const wire::Info base;
  const wire::Bytes reply = wire::source_info(base);
  // The first datagram of a compressed reply has a 12-byte split header, then the decompressed
  // size in four bytes, then the CRC. Index 16 is therefore the first CRC byte, and flipping it
  // leaves the compressed data itself intact.
  auto bad_crc = wire::split_source(reply, 5, 4000, true);
  bad_crc[0][16] ^= 0xFF;
  struct Case {
    const char* what;
    A2sReply mode;
    std::function<std::vector<wire::Bytes>(const wire::Bytes&)> responder;
    const char* text;
  };
  // Either the mode or the responder drives a case: rows with a fault mode have no responder, and
  // rows with a responder use Answer. The endless challenges must end in an error instead of a
  // loop. A reply to another request is passed over until time runs out, although parse_info_reply
  // itself calls such a header PacketBad.
  const Case cases[] = {
      {"silence", A2sReply::Silent, nullptr, "no response from server"},
      {"garbage", A2sReply::Garbage, nullptr, "protocol error: PacketBad"},
      {"truncated", A2sReply::Truncated, nullptr, "protocol error: PacketUnderflow"},
      {"split that never completes", A2sReply::Answer,
       [&](const wire::Bytes&) { return one(wire::split_source(reply, 3, 20)[0]); },
       "no response from server"},
      {"bad CRC", A2sReply::Answer, [&](const wire::Bytes&) { return bad_crc; },
       "protocol error: Decompress"},
      {"oversized", A2sReply::Answer,
       [](const wire::Bytes&) { return one(wire::Bytes(20000, 0xFF)); },
       "protocol error: PacketOverflow"},
      {"endless challenges", A2sReply::Answer,
       [](const wire::Bytes&) { return one(wire::challenge(42)); }, "protocol error: PacketBad"},
      {"only replies to other requests", A2sReply::Answer,
       [](const wire::Bytes&) { return one(wire::rules({})); }, "no response from server"},
  };
  for (const auto& c : cases) {
    A2sServerConfig cfg;
    // With the challenge off, the very first request already gets the faulty reply.
    cfg.challenge = false;
    cfg.info_reply = c.mode;
    cfg.responder = c.responder;
    A2sServer server(cfg);
    auto r = info(server.address(), Engine::Source, 100ms, 1);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

TEST_F(A2sQuery, SilenceSpendsEveryRetry) {
  A2sServerConfig cfg;
  cfg.info_reply = A2sReply::Silent;
  A2sServer server(cfg);
  auto r = info(server.address(), Engine::Source, 50ms, 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::NoResponse);
  // Three retries come on top of the first attempt, which makes four requests.
  EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(A2sQuery, RetriesRecoverFromLostRequests) {
  A2sServerConfig cfg;
  cfg.drop_first = 2;
  A2sServer server(cfg);
  // Two retries allow three attempts: the first two are dropped and the third gets through.
  auto r = info(server.address(), Engine::Source, 100ms, 2);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The count includes the requests that the fake dropped.
  EXPECT_EQ(server.request_count(), 4u);  // two lost, then the challenge exchange

  server.set_config(cfg);  // lose two again, but allow only one retry
  // One retry allows two attempts, and both are lost.
  EXPECT_EQ(info(server.address(), Engine::Source, 100ms, 1).error().text(),
            "no response from server");
}

TEST_F(A2sQuery, ZeroTimeOutSendsNothing) {
  A2sServer server;
  auto r = info(server.address(), Engine::Source, 0ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid input: InvalidTimeout: read time-out must be above zero");
  auto d = details(server.address(), 0ms);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind(), Error::Kind::InvalidInput);
  // Neither call may have reached the network: the time-out is checked before anything is sent.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(A2sQuery, UnresolvableNamesSayWhichHost) {
  // The top-level domain .invalid is reserved and never resolves, so the failure does not depend
  // on the machine's DNS.
  auto r = info("nosuchhost.invalid:27015");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. What follows it is the resolver's own message, which
  // differs between systems.
  EXPECT_EQ(r.error().detail().rfind("could not find nosuchhost.invalid: ", 0), 0u)
      << r.error().text();
  // An address without a port is refused as bad input and not reported as a host that could not be
  // found.
  auto no_port = info("no-port-here");
  ASSERT_FALSE(no_port.ok());
  EXPECT_EQ(no_port.error().text(), "invalid input: no-port-here: invalid socket address");
}

TEST_F(A2sQuery, ReachesAnIpv6Server) {
  A2sServer server(named("Six"), "::1");
  if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << server.bind_error();
  // An IPv6 address needs brackets to keep its own colons apart from the one before the port.
  ASSERT_EQ(server.address().front(), '[');
  auto r = info(server.address());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->info.name, "Six");
  auto d = details(server.address());
  ASSERT_TRUE(d.ok()) << d.error().text();
  // Shows only that the rules query was answered; the list itself may be empty.
  EXPECT_TRUE(d->rules);
}

TEST_F(A2sQuery, ClosedPortIsNoResponse) {
  std::uint16_t port = 0;
  {
    // The server lives just long enough to learn a port number. Leaving the scope destroys it, so
    // that nothing listens there when the query starts.
    A2sServer gone;
    port = gone.port();
  }
  auto r = info("127.0.0.1:" + std::to_string(port), Engine::Source, 100ms, 2);
  ASSERT_FALSE(r.ok());
  // A closed port can make a connected UDP socket report a refused connection. The caller must see
  // the same error as for silence.
  EXPECT_EQ(r.error().text(), "no response from server");
}

TEST_F(A2sQuery, CancellingAbandonsTheExchange) {
  A2sServerConfig cfg;
  cfg.info_reply = A2sReply::Silent;
  A2sServer server(cfg);
  // The outer limit of 50 ms is far below the 10 s read time-out, so the query is cut off while it
  // waits for its first reply.
  auto op = qlm_core::runtime::with_timeout(
      qlm_core::a2s::query_info(server.address(), Engine::Source, 10s, 5), 50ms);
  auto r = asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
  EXPECT_FALSE(r);
  // Had the query outlived its caller it would have retried; nothing more is sent.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(A2sQuery, ManyQueriesRunAtOnce) {
  auto cfg = named("Busy");
  cfg.delay = 20ms;
  A2sServer server(cfg);
  std::vector<std::future<qlm_core::Result<qlm_core::a2s::InfoAnswer>>> pending;
  // All sixteen are started before the first result is awaited; calling get inside this loop would
  // run them one after another.
  for (int i = 0; i < 16; ++i) {
    pending.push_back(asio::co_spawn(
        rt.executor(), qlm_core::a2s::query_info(server.address(), Engine::Source, 2s, 1),
        asio::use_future));
  }
  for (auto& f : pending) {
    auto r = f.get();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->info.name, "Busy");
    EXPECT_GE(r->ping_ms, 40.0);  // two delayed round trips
  }
  // More than one request held at the same moment proves that the queries overlapped.
  EXPECT_GT(server.max_in_flight(), 1u);
  // Sixteen queries with two requests each. A higher count would mean that some of them had to
  // retry.
  EXPECT_EQ(server.request_count(), 32u);
}

// The ping counts the exchange as the server saw it: from before its first request arrived to
// after its last reply left (two delayed round trips here), whatever the machine's load.
TEST_F(A2sQuery, PingIsNeverShorterThanTheExchange) {
  auto cfg = named("Slow");
  cfg.delay = 30ms;
  A2sServer server(cfg);
  auto r = info(server.address());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto timings = server.reply_timings();
  ASSERT_EQ(timings.size(), 2u);  // the challenge and the information
  // Runs from the arrival of the bare request to the departure of the information reply, so it
  // spans both delays and is at least 2 x 30 ms.
  const std::chrono::duration<double, std::milli> exchange =
      timings.back().replied - timings.front().arrived;
  EXPECT_GE(exchange.count(), 60.0);
  // The client's span encloses the server's, so only a lower bound is checked.
  EXPECT_GE(r->ping_ms, exchange.count());
}

// The descriptor of this process's UDP socket connected to `peer`, or -1.
int socket_connected_to(const asio::ip::udp::endpoint& peer) {
  // Tries descriptor numbers one by one, as there is no call that finds a socket by its peer.
  // Numbers that are not open, not sockets or not connected fail getpeername and are passed over.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    int type = 0;
    socklen_t type_length = sizeof type;
    // A TCP socket could have an equal address and port as its peer, so the socket type is checked
    // too.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_DGRAM)
      continue;
    asio::ip::udp::endpoint endpoint;
    // A peer of another address family can have a longer address than an IP endpoint can hold, and
    // copying it would write past the end.
    if (length > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), &address, length);
    // Tells the endpoint how many of the copied bytes count; the comparison below relies on the
    // address being complete.
    endpoint.resize(length);
    if (endpoint == peer) return fd;
  }
  return -1;
}

// The exchange ends at the reply's arrival as the kernel stamped it, not when the client's
// thread gets to read it: here the client's only I/O thread is held until the reply waits
// in its socket, and the stamps still lie before that moment.
TEST(A2sExchangeStamps, EndAtTheReplysArrivalNotWhenTheClientReadsIt) {
  using SystemClock = std::chrono::system_clock;
  qlm_core::runtime::Runtime rt{1, 1};
  std::promise<void> held;
  std::promise<void> release;
  // Shared, because the handler posted to the client's thread keeps its own copy, and a plain
  // future cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  // Guards answered_at, which the responder writes on the fake's thread and the test reads on its
  // own.
  std::mutex mutex;
  std::optional<SystemClock::time_point> answered_at;
  A2sServerConfig cfg;
  cfg.challenge = false;
  cfg.responder = [&](const wire::Bytes&) {
    {
      std::lock_guard lock(mutex);
      // Only the first request posts the blocking handler. A second one would call set_value
      // again, which throws.
      if (!answered_at) {
        // Queued before the reply is returned to the fake for sending, so the client's thread is
        // taken before there is anything to read.
        asio::post(rt.executor(), [&held, released] {
          held.set_value();
          released.wait();
        });
      }
      answered_at = SystemClock::now();
    }
    wire::Info info;
    info.name = "Held";
    return std::vector<wire::Bytes>{wire::source_info(info)};
  };
  A2sServer server(cfg);
  // Long time-outs leave room for the time the client's thread is held.
  auto timeouts = qlm_core::a2s::TimeoutSettings::make(10s, 10s, std::nullopt, 0);
  ASSERT_TRUE(timeouts.ok());
  auto pending = asio::co_spawn(
      rt.executor(),
      qlm_core::a2s::query(server.endpoint(), Engine::Source, qlm_core::a2s::Gather::Skip,
                           qlm_core::a2s::Gather::Skip, *timeouts),
      asio::use_future);
  // From here on the client's thread is known to be blocked and cannot read the reply by itself.
  held.get_future().wait();
  const int fd = socket_connected_to(server.endpoint());
  pollfd readable{fd, POLLIN, 0};
  // poll waits for the datagram without taking it out of the socket, so the client can still read
  // it later. A missing descriptor counts as a failure.
  const int ready = fd >= 0 ? ::poll(&readable, 1, 30000) : -1;
  // Taken before the release, so any read by the client happens later. Had the arrival been
  // stamped at the read, the check against this moment would fail.
  const auto released_at = SystemClock::now();
  // The thread is let go before ready is checked, so that a failed check does not return with the
  // client still held.
  release.set_value();
  ASSERT_EQ(ready, 1) << "the reply never reached the client's socket";
  auto r = pending.get();
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->info.name, "Held");
  const auto& stamps = r->info_stamps;
  std::lock_guard lock(mutex);
  ASSERT_TRUE(answered_at);
  // The order to prove is sent, answered, arrived, released. All four come from the system clock
  // of one machine and can be compared directly.
  EXPECT_LE(stamps.sent, *answered_at);
  EXPECT_LE(*answered_at, stamps.arrived);
  EXPECT_LE(stamps.arrived, released_at);
  const std::chrono::duration<double, std::milli> span = stamps.arrived - stamps.sent;
  // ping_ms must be the plain difference of the two stamps in milliseconds, with nothing added for
  // the time the thread was held.
  EXPECT_DOUBLE_EQ(qlm_core::a2s::ping_ms(stamps), span.count());
}

}  // namespace
