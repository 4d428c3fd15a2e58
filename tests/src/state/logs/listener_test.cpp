/*
 * Runs the UDP log listener through real loopback sockets, with a fake gateway in the router's
 * place. The usual path is to allow a sender, start, send datagrams to the local port and pump
 * until rows or counters appear. The tests follow the port from start to stop, the UPnP mapping
 * from its request to its removal, and the limits on how long an ending may take. quit() returns a
 * function that blocks until the teardown is done or the given deadline passes, so tests call it
 * instead of pumping.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <thread>

#include "core/resolve.h"
#include "fakes/log_sender.h"
#include "fakes/upnp_gateway.h"
#include "fixture.h"
#include "state/servers/server_list_state.h"
#include "support/servers_json.h"

namespace {

using namespace logs_test;
using namespace std::chrono_literals;
using fakes::LogSender;
using fakes::UpnpGateway;
using state::logs::LineKind;
using state::logs::ListenerState;
using state::logs::LogsState;

const auto kLoopback = asio::ip::make_address("127.0.0.1");
// The name holds the bytes E2 80 AE, the invisible right-to-left override U+202E. Kept rows must
// show plain "Player".
constexpr const char* kSay =
    "L 12/16/2026 - 21:04:05: \"Pla\xE2\x80\xAEyer<2><STEAM_1:0:1><CT>\" say \"hi\"";

std::string text_of(const asio::ip::udp::endpoint& at) {
  return "127.0.0.1:" + std::to_string(at.port());
}

class Listener : public LogsFixture {
 protected:
  // Starts and waits until the state leaves Starting.
  void start_and_wait() {
    logs->start();
    // The state changes inside start() itself, before any event is handled.
    EXPECT_EQ(logs->listener_state(), ListenerState::Starting);
    ASSERT_TRUE(pump_until([&] { return logs->listener_state() != ListenerState::Starting; }));
  }
  void stop_and_wait() {
    logs->stop();
    ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
  }
  // Valid only while the listener has a port, since the optional is dereferenced.
  asio::ip::udp::endpoint listener_at() const { return {kLoopback, *logs->local_port()}; }
  state::logs::LogsOptions with_gateway() {
    auto o = quick();
    o.discover.location = gateway.location();
    o.discover.timings.search = 2s;
    o.discover.timings.search_limit = 2s;
    o.discover.timings.call = 2s;
    return o;
  }
  // Waits until the filter knows the address, as the lookup runs in the background. A datagram
  // sent earlier would be rejected. The text must be a literal address with a port.
  void allow(const std::string& address) {
    logs->add_extra_source(address);
    const auto at = *qlm_core::parse_socket_address(address);
    ASSERT_TRUE(pump_until([&] { return logs->filter()->allows_ip(at.address()); }));
  }

  // Being a member of the derived class, it is gone before the base destructor resets logs. Tests
  // that map a port therefore end the mapping themselves, with a stop or a quit.
  UpnpGateway gateway;
};

TEST_F(Listener, KeepsAllowedSendersLinesRejectsOthersAndRemembersAFreePort) {
  logs = make();
  // The stranger needs another IP and not just another port, because a lone server's IP is
  // accepted from any of its ports.
  LogSender server, stranger(0, "127.0.0.2");
  allow(text_of(server.local()));
  start_and_wait();
  ASSERT_EQ(logs->listener_state(), ListenerState::Listening);
  const auto port = *logs->local_port();
  // 49152 is where the dynamic port range begins.
  EXPECT_GE(port, 49152);
  EXPECT_EQ(persist::logs::load(dir.path()).port, port);
  EXPECT_EQ(logs->start_info()->message, std::nullopt);

  // Four datagrams with different fates: a chat line that is kept, a well-formed line from an
  // unknown sender, one of 5000 bytes, and one with the right header but no log line.
  server.send_plain(kSay, listener_at());
  stranger.send_plain("L 12/16/2026 - 21:04:06: not yours", listener_at());
  server.send_raw(std::string(5000, 'x'), listener_at());
  server.send_raw("\xFF\xFF\xFF\xFFnonsense", listener_at());
  const std::string key = text_of(server.local());
  ASSERT_TRUE(pump_until([&] { return logs->log_lines(key) != nullptr; }));
  const auto& row = logs->log_lines(key)->lines.at(0);
  // The time comes from the line itself, not from its arrival, and the date is left out.
  EXPECT_EQ(row.time, "21:04:05");
  EXPECT_EQ(row.kind, LineKind::Say);
  EXPECT_EQ(row.text, "\"Player<2><STEAM_1:0:1><CT>\" say \"hi\"");
  ASSERT_NE(logs->chat_lines(key), nullptr);
  EXPECT_EQ(logs->chat_lines(key)->lines.at(0).name, "Player");
  EXPECT_EQ(logs->chat_lines(key)->lines.at(0).text, "hi");
  // Two malformed ones are expected although only one has a bad body after its header: the
  // oversized datagram counts as malformed too.
  ASSERT_TRUE(pump_until([&] {
    const auto& c = logs->counters();
    return c.rejected >= 1 && c.oversized >= 1 && c.malformed >= 2;
  }));
  EXPECT_EQ(logs->log_servers(), 1u);

  stop_and_wait();
  EXPECT_FALSE(logs->start_info());
  EXPECT_EQ(logs->log_lines(key)->lines.size(), 1u);  // lines outlive the listener
  // The next start binds the remembered port.
  start_and_wait();
  EXPECT_EQ(logs->local_port(), port);
  stop_and_wait();
}

TEST_F(Listener, AFloodAboveTheRateLimitIsCountedNotKept) {
  logs = make();
  LogSender server;
  allow(text_of(server.local()));
  start_and_wait();
  // Paced, so the kernel's receive buffer keeps up; far faster than the 200/s refill.
  for (int i = 0; i < 1300; ++i) {
    server.send_plain("L 12/16/2026 - 21:04:05: x", listener_at());
    // 1300 datagrams make 26 pauses of 2 ms, at least 52 ms. At 200 per second that refills only
    // about ten lines, so the limit must be reached.
    if (i % 50 == 49) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(pump_until([&] { return logs->counters().rate_limited > 0; }));
  const auto* kept = logs->log_lines(text_of(server.local()));
  ASSERT_NE(kept, nullptr);
  // Rows pushed out of a full log are added back, so that a capped log does not pass for the rate
  // limit at work.
  EXPECT_LT(kept->lines.size() + kept->dropped, 1300u);
  stop_and_wait();
}

TEST_F(Listener, APortInUseFailsTheStartAndLeavesNothingRunning) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, and the open socket then holds it for the whole
  // test.
  asio::ip::udp::socket busy(io, {asio::ip::address_v4::any(), 0});
  const auto port = busy.local_endpoint().port();
  // Written before make(), so the state starts out with the busy port as its remembered one.
  dir.write("logs.json", "{\"port\": " + std::to_string(port) + "}");
  logs = make();
  start_and_wait();
  EXPECT_EQ(logs->listener_state(), ListenerState::Off);
  ASSERT_TRUE(logs->start_error());
  // Only the beginning is compared, because the system's own error text follows and differs
  // between machines.
  EXPECT_TRUE(logs->start_error()->starts_with("network error: cannot listen on UDP port " +
                                               std::to_string(port) + ": "))
      << *logs->start_error();
  EXPECT_FALSE(logs->start_info());
  EXPECT_FALSE(LogsState::is_listening());
  // Nothing was left bound: another start on a free port works.
  logs->set_port(0);
  start_and_wait();
  EXPECT_EQ(logs->listener_state(), ListenerState::Listening);
  EXPECT_FALSE(logs->start_error());
  stop_and_wait();
}

TEST_F(Listener, UpnpMapsTheSamePortAndQuitRemovesTheMapping) {
  dir.write("logs.json", R"({"upnp": true})");
  logs = make(with_gateway());
  start_and_wait();
  ASSERT_EQ(logs->listener_state(), ListenerState::Listening);
  const auto& info = *logs->start_info();
  EXPECT_TRUE(info.mapped);
  EXPECT_EQ(info.external_port, info.local_port);
  EXPECT_EQ(info.public_ip, asio::ip::make_address("203.0.113.9"));
  EXPECT_EQ(info.lan, kLoopback);
  EXPECT_EQ(info.message, std::nullopt);
  auto add = gateway.calls("AddPortMapping").at(0);
  EXPECT_EQ(add.args["NewPortMappingDescription"], "Tarvik logs");
  EXPECT_EQ(add.args["NewProtocol"], "UDP");
  // In seconds, so the mapping lasts one hour unless it is renewed.
  EXPECT_EQ(add.args["NewLeaseDuration"], "3600");
  EXPECT_EQ(add.args["NewInternalPort"], std::to_string(info.local_port));

  auto wait = logs->quit();
  // Blocks this thread without pumping, so the removal must not depend on the event loop.
  wait(std::chrono::steady_clock::now() + 5s);
  ASSERT_EQ(gateway.calls("DeletePortMapping").size(), 1u);
  EXPECT_EQ(gateway.calls("DeletePortMapping")[0].args["NewExternalPort"],
            std::to_string(info.local_port));
  // The quit changes neither the state nor its generation.
  EXPECT_EQ(logs->listener_state(), ListenerState::Listening);
}

TEST_F(Listener, UpnpTroublesAreMessagesNotFailures) {
  // One router behaviour and what the start must report for it. In every case the listener itself
  // still has to reach Listening.
  struct Case {
    const char* name;
    std::function<void(UpnpGateway&)> script;
    std::optional<std::string> message;
    bool mapped;
    std::uint16_t external;  // 0: the local port
  };
  // 718 is the UPnP error for a conflict with another mapping, 725 the one for a router that
  // grants permanent leases only. script() covers a single call and set_default() all of them, so
  // a scripted refusal lets the next attempt succeed.
  const UpnpGateway::Reply conflict{718, "", {}}, permanent{725, "", {}};
  const UpnpGateway::Reply silent{0, "", 3s};
  const Case cases[] = {
      {"permanent only", [&](UpnpGateway& g) { g.script("AddPortMapping", permanent); },
       std::nullopt, true, 0},
      {"conflict, any port", [&](UpnpGateway& g) { g.script("AddPortMapping", conflict); },
       std::nullopt, true, 40000},
      {"no public address",
       [&](UpnpGateway& g) {
         g.set_default("GetExternalIPAddress", {501, "", {}});
       },
       "router did not report its public IP", true, 0},
      {"refused everywhere",
       [&](UpnpGateway& g) {
         g.set_default("AddPortMapping", conflict);
         g.set_default("AddAnyPortMapping", conflict);
       },
       "UPnP: The requested mapping conflicts with a mapping assigned to another client.", false,
       0},
      {"only permanent, still refused",
       [&](UpnpGateway& g) {
         // The conflict leads to the request for any port, which is told that only permanent
         // leases exist. The permanent attempt is refused as well, so the start gives up with a
         // general message.
         g.set_default("AddPortMapping", conflict);
         g.set_default("AddAnyPortMapping", permanent);
       },
       "UPnP: router refused the mapping", false, 0},
      {"silent router",
       [&](UpnpGateway& g) {
         // A delay of 3 s against the call limit of 400 ms set below, so each request runs out of
         // time.
         g.set_default("AddPortMapping", silent);
         g.set_default("AddAnyPortMapping", silent);
       },
       "UPnP: router did not answer", false, 0},
      {"answers without end",
       [&](UpnpGateway& g) {
         UpnpGateway::Reply endless;
         endless.send = UpnpGateway::Send::Endless;
         g.set_default("AddPortMapping", endless);
         g.set_default("AddAnyPortMapping", endless);
       },
       "UPnP: Request error. response larger than 16384 bytes", false, 0},
      {"a port that is not a port",
       [&](UpnpGateway& g) {
         g.set_default("AddPortMapping", conflict);
         // 70000 is above 65535, the highest port, so the grant cannot be used even though the
         // call succeeded.
         g.set_default("AddAnyPortMapping", {0, "70000", {}});
       },
       "UPnP: The gateway granted an invalid port (\"70000\").", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh gateway for each case, so no scripted reply is left over from the one before.
    UpnpGateway g;
    c.script(g);
    // Written again each time, because the previous start saved its port in this file.
    dir.write("logs.json", R"({"upnp": true})");
    auto o = with_gateway();
    o.discover.location = g.location();
    o.discover.timings.call = 400ms;
    logs = make(o);
    start_and_wait();
    ASSERT_EQ(logs->listener_state(), ListenerState::Listening);
    // A copy, since stopping clears the start info.
    const auto info = *logs->start_info();
    EXPECT_EQ(info.message, c.message);
    EXPECT_EQ(info.mapped, c.mapped);
    if (c.mapped) {
      EXPECT_EQ(info.external_port, c.external ? c.external : info.local_port);
    }
    stop_and_wait();
    // The state must go before g, the gateway it talks to, which ends with this pass of the loop.
    logs.reset();
  }
}

TEST_F(Listener, NoGatewayIsAMessage) {
  dir.write("logs.json", R"({"upnp": true})");
  auto o = with_gateway();
  // Nothing is expected to answer on port 9, so fetching the description fails.
  o.discover.location = "http://127.0.0.1:9/rootDesc.xml";
  logs = make(o);
  start_and_wait();
  ASSERT_EQ(logs->listener_state(), ListenerState::Listening);
  ASSERT_TRUE(logs->start_info()->message);
  EXPECT_TRUE(logs->start_info()->message->starts_with("UPnP: no gateway found ("))
      << *logs->start_info()->message;
  stop_and_wait();
}

TEST_F(Listener, AFailedRemovalIsPrintedAndShown) {
  // 714 is the UPnP error for a mapping that does not exist. As the default reply, it also meets
  // the second stop.
  gateway.set_default("DeletePortMapping", {714, "", {}});
  dir.write("logs.json", R"({"upnp": true})");
  logs = make(with_gateway());
  start_and_wait();
  // Begins after the start, so the captured text holds only what the stop prints and can be
  // compared whole.
  testing::internal::CaptureStderr();
  stop_and_wait();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[logs] UPnP remove mapping: The port was not mapped\n");
  EXPECT_EQ(logs->unmap_error(), "UPnP remove mapping: The port was not mapped");
  start_and_wait();
  // A new start clears the error of the last removal.
  EXPECT_FALSE(logs->unmap_error());
  stop_and_wait();
}

TEST_F(Listener, AQuitDuringAStartTearsDownWhatTheStartMakes) {
  // The first mapping request hangs, so the quit comes while the start is still working.
  gateway.script("AddPortMapping", {0, "", 400ms});
  dir.write("logs.json", R"({"upnp": true})");
  logs = make(with_gateway());
  logs->start();
  // Waits for the request itself and not for a state, so the quit surely falls inside the start.
  ASSERT_TRUE(pump_until([&] { return !gateway.calls("AddPortMapping").empty(); }));
  auto wait = logs->quit();
  wait(std::chrono::steady_clock::now() + 8s);
  // The start goes on after the quit: it falls back to the request for any port and is granted
  // 40000. The quit has to remove that port, not the local one.
  ASSERT_EQ(gateway.calls("AddAnyPortMapping").size(), 1u);
  ASSERT_EQ(gateway.calls("DeletePortMapping").size(), 1u);
  EXPECT_EQ(gateway.calls("DeletePortMapping")[0].args["NewExternalPort"], "40000");
}

// However slowly the gateway answers, the program's end does not wait for it: after the
// quit's own limit, the runtime's shutdown returns at once.
TEST_F(Listener, AGatewayThatDripsNeverHoldsTheEnd) {
  gateway.set_drip_interval(200ms);
  gateway.set_description(UpnpGateway::description(), UpnpGateway::Send::Drip);
  dir.write("logs.json", R"({"upnp": true})");
  auto o = with_gateway();
  // Patient limits: only the peer's pace, minutes for one description, could hold the end.
  o.discover.timings.search_limit = 60s;
  logs = make(o);
  logs->start();
  // The gateway has been asked for its description and is now sending it piece by piece, so the
  // start is stuck in the middle of reading.
  ASSERT_TRUE(pump_until([&] { return gateway.description_requests() == 1; }));
  // Nothing is mapped yet, so the quit has nothing to wait for.
  auto wait = logs->quit();
  std::promise<void> waited;
  auto quit_done = waited.get_future();
  // The wait may take 60 s but the test allows 5 s, so passing shows that it returned by itself
  // and not by its deadline. The thread is detached because joining it would hang the test along
  // with the wait.
  std::thread([wait = std::move(wait), waited = std::move(waited)]() mutable {
    wait(std::chrono::steady_clock::now() + 60s);
    waited.set_value();
  }).detach();
  ASSERT_EQ(quit_done.wait_for(5s), std::future_status::ready) << "the quit waits on the gateway";
  std::promise<void> ended;
  auto done = ended.get_future();
  // On a thread of its own, so a shutdown that hangs fails the test instead of holding it.
  std::thread([runtime = &hub->runtime(), ended = std::move(ended)]() mutable {
    runtime->shutdown();
    ended.set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "the end waits on the gateway";
  // The gateway must see the connection close, so the transfer was really ended and not left
  // behind.
  EXPECT_TRUE(pump_until([&] { return gateway.hangups() == 1; }));
}

TEST_F(Listener, StartAndStopOnlyActFromTheirStates) {
  logs = make();
  logs->start();
  const auto generation = logs->generation();
  // Neither call may act while the state is Starting, so the generation read before them must not
  // move.
  logs->start();
  logs->stop();  // a stop while Starting does nothing
  EXPECT_EQ(logs->generation(), generation);
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Listening; }));
  EXPECT_TRUE(LogsState::is_listening() == false);  // not the application-wide one
  logs->stop();
  EXPECT_EQ(logs->listener_state(), ListenerState::Stopping);
  logs->start();
  logs->stop();
  // Just one step up, from the stop made while Listening. The start and the stop made while
  // Stopping add nothing.
  EXPECT_EQ(logs->generation(), generation + 1);
  ASSERT_TRUE(pump_until([&] { return logs->listener_state() == ListenerState::Off; }));
}

// A favourites list whose rows are never asked anything.
class Silent : public services::query::Querier {
 public:
  // Finishes at once without using the network, so the rows of the list cause no traffic of their
  // own.
  asio::awaitable<services::query::QueryResult> query(std::string, qlm_core::a2s::Engine) override {
    co_return services::query::QueryResult(std::string("silent"));
  }
};

TEST_F(Listener, FavouritesAreTheAcceptedSourcesWithoutDemoRows) {
  LogSender server;
  dir.write("servers.json",
            test_support::servers_json({text_of(server.local()), "[::ffff:127.0.0.3]:27015"}));
  state::servers::Env env;
  env.runtime = &hub->runtime();
  env.keep_alive = hub;
  env.querier = [](const persist::settings::Settings&) { return std::make_shared<Silent>(); };
  auto favorites = state::servers::ServerListState::favorites(env, dir.path(), 2);
  logs = make();
  logs->watch_favorites(favorites.get());
  // The addresses are taken over at once, while the filter follows only after the lookup, hence
  // the pump below.
  EXPECT_EQ(logs->favorite_addrs().size(), 2u);
  ASSERT_TRUE(pump_until([&] { return logs->filter()->allows_ip(kLoopback); }));
  // The IPv4-mapped literal is kept under its IPv4 form.
  EXPECT_TRUE(logs->filter()->allows_ip(asio::ip::make_address("127.0.0.3")));
  // A notification without a change to the list must leave the hash as it is.
  const auto hash = logs->allowed_hash();
  favorites->notify();
  EXPECT_EQ(logs->allowed_hash(), hash);

  start_and_wait();
  server.send_plain("L 12/16/2026 - 21:04:05: from a favourite", listener_at());
  // No extra source was added in this test, so the line can only have been accepted through the
  // favourites.
  ASSERT_TRUE(pump_until([&] { return logs->log_lines(text_of(server.local())) != nullptr; }));
  stop_and_wait();
}

}  // namespace
