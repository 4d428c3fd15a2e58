/*
 * Runs the UPnP client against UpnpGateway, a fake router on loopback whose replies can be
 * scripted, delayed, dripped or made endless. Control follows the client's own order: discover()
 * finds and reads the gateway description, map_port() then asks for a UDP mapping and may keep
 * renewing it, and remove_mapping() takes it away. The tests compare exact error texts, look at
 * the requests the fake recorded, and check that oversized or slow answers are cut off in bytes,
 * time and memory. The last test checks the text parsing helpers without a network.
 */
#include "core/logs/upnp.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/logs/upnp_wire.h"

#include "core/runtime/runtime.h"
#include "fakes/upnp_gateway.h"

using namespace qlm_core;
using namespace qlm_core::logs::upnp;
using namespace std::chrono_literals;
using fakes::UpnpGateway;
using Send = fakes::UpnpGateway::Send;

namespace {

const auto kLoopback = asio::ip::make_address("127.0.0.1");

// The process's peak resident memory in KiB.
std::uint64_t peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The prefix is six characters long; stoull skips the blanks after it and stops at the unit.
    // The figure is a high-water mark that never falls, so the difference of two readings shows
    // only growth beyond the earlier peak.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  // Reached when the status file or the entry is absent. Both readings are then 0, and so is their
  // difference.
  return 0;
}

// Buffers between the fake and the client that are not the client's: the sockets' own.
constexpr std::uint64_t kSocketSlack = 16u << 20;

// A short limit where only time can end the answer; elsewhere a patient one, so a loaded
// machine never turns a size or content failure into a time-out.
std::chrono::milliseconds time_bound(UpnpGateway::Send send) {
  using enum UpnpGateway::Send;
  return send == Drip || send == Stall ? 300ms : 5s;
}

// Gives each test a fake gateway, a runtime and helpers that block the test thread until a client
// coroutine has finished. The helpers named after errors expect a failure and return its text.
class UpnpTest : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> task) {
    auto fut = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    if (fut.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "timed out";
    return fut.get();
  }
  // Patient limits by default, so a loaded machine does not look like a silent router;
  // quick ones where a stalling reply is the point.
  DiscoverOptions options(std::optional<std::string> location = std::nullopt,
                          std::chrono::milliseconds limit = 3s) {
    DiscoverOptions o;
    // Without an argument this is the fixture's own gateway. Giving a description address is what
    // sets these options apart from searching(), which leaves it unset and names a search target
    // instead.
    o.location = location ? location : gateway.location();
    o.timings.search = limit;
    o.timings.search_limit = limit;
    o.timings.call = limit;
    // Short enough for a test to see several renewals, although the lease itself is 3600 seconds.
    o.timings.renew_period = 20ms;
    return o;
  }
  // The limit outlives the discovery: later calls through the returned gateway use it as well.
  // That is how map_error() and the removal test get a short limit for calls that take none of
  // their own.
  Discovered discovered(std::chrono::milliseconds limit = 3s) {
    auto d = run(discover(options(std::nullopt, limit)));
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().text());
    return *d;
  }
  std::string map_error(std::chrono::milliseconds limit) {
    auto m = run(map_port(discovered(limit), 27500));
    EXPECT_FALSE(m.ok());
    return m.ok() ? "" : m.error().text();
  }
  template <typename Pred>
  bool eventually(Pred pred) {
    // Allows 2000 waits of at least 1 ms each, then asks once more, so a condition that turns true
    // during the last wait still counts.
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(1ms);
    return pred();
  }

  // A real search, sent to the fake's own search port on loopback.
  DiscoverOptions searching(const UpnpGateway& g, std::chrono::milliseconds window,
                            std::chrono::milliseconds limit) {
    // The window is how long answers are awaited, the limit bounds the search as a whole. In
    // SearchFailures a 200 ms window under a 3 s limit ends with "no UPnP device answered", while
    // a 500 ms limit inside a 3 s window ends with "timed out".
    DiscoverOptions o;
    o.search_to = g.search_target();
    o.timings.search = window;
    o.timings.search_limit = limit;
    o.timings.call = 3s;
    return o;
  }
  std::string discover_error(DiscoverOptions o) {
    auto d = run(discover(std::move(o)));
    EXPECT_FALSE(d.ok());
    return d.ok() ? "" : d.error().text();
  }

  // Declared before rt and so destroyed after it: the runtime stops its tasks while the fake they
  // talk to still exists.
  UpnpGateway gateway;
  runtime::Runtime rt;
  // Holds its answer for 300 ms and is paired with limits of 100 ms, so the client's time runs out
  // first.
  const UpnpGateway::Reply stall{0, "", 300ms};
};

TEST_F(UpnpTest, RouteLocalIp) {
  EXPECT_EQ(route_local_ip(kLoopback), kLoopback);
  // An IPv4 socket cannot be routed towards an IPv6 target.
  EXPECT_EQ(route_local_ip(asio::ip::make_address("::1")), std::nullopt);
}

TEST_F(UpnpTest, DiscoversGatewayAndItsPublicAddress) {
  auto d = discovered();
  ASSERT_TRUE(d.gateway);
  EXPECT_EQ(d.gateway->ip, kLoopback);
  EXPECT_EQ(d.local_ip, kLoopback);
  EXPECT_EQ(d.external_ip, asio::ip::make_address("203.0.113.9"));

  // script() queues a reply for one call, and later calls get the default again. A failed or late
  // answer here leaves only the public address unknown; the discovery itself still succeeds.
  gateway.script("GetExternalIPAddress", {501, "", {}});
  EXPECT_EQ(discovered().external_ip, std::nullopt);
  gateway.script("GetExternalIPAddress", stall);
  EXPECT_EQ(discovered(100ms).external_ip, std::nullopt);
}

TEST_F(UpnpTest, DiscoveryFailures) {
  std::string closed;
  {
    // Lives just long enough to have an address. Once the block ends, nothing listens there and
    // the connection is refused.
    UpnpGateway gone;
    closed = gone.location();
  }
  auto refused = run(discover(options(closed)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "network error: UPnP: no gateway found (cannot read the gateway description at " +
                closed + ")");

  gateway.stall_description(300ms);
  auto late = run(discover(options(std::nullopt, 100ms)));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "network error: UPnP: no gateway found (timed out)");
}

TEST_F(UpnpTest, MapsTheListenerPortAndRenews) {
  auto m = run(map_port(discovered(), 27500));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->external_port, 27500);
  EXPECT_EQ(m->lease, kLease);
  EXPECT_EQ(m->local, asio::ip::udp::endpoint(kLoopback, 27500));
  EXPECT_TRUE(m->renewing());
  auto first = gateway.calls("AddPortMapping").at(0).args;
  EXPECT_EQ(first["NewExternalPort"], "27500");
  EXPECT_EQ(first["NewInternalPort"], "27500");
  EXPECT_EQ(first["NewInternalClient"], "127.0.0.1");
  EXPECT_EQ(first["NewProtocol"], "UDP");
  EXPECT_EQ(first["NewLeaseDuration"], "3600");
  EXPECT_EQ(first["NewPortMappingDescription"], "Tarvik logs");
  // Three requests are the first mapping and two renewals.
  ASSERT_TRUE(eventually([&] { return gateway.calls("AddPortMapping").size() >= 3; }));
  EXPECT_EQ(m->status_text(), std::nullopt);
  m->stop_renewal();
  // A renewal already under way may still arrive after the stop. The pause lets it be counted
  // before the reading, and the 60 ms that follow would have room for about three more at the 20
  // ms period.
  std::this_thread::sleep_for(50ms);
  const auto after_stop = gateway.calls("AddPortMapping").size();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(gateway.calls("AddPortMapping").size(), after_stop);
}

TEST_F(UpnpTest, PermanentOnlyRouterGetsLeaseZeroWithoutRenewal) {
  // Only the first request is refused with 725. The client asks again for the same port with lease
  // 0, which the default reply grants, and since that mapping does not expire there is nothing to
  // renew.
  gateway.script("AddPortMapping", {725, "", {}});
  auto m = run(map_port(discovered(), 27500));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->lease, 0u);
  EXPECT_FALSE(m->renewing());
  auto calls = gateway.calls("AddPortMapping");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args["NewLeaseDuration"], "3600");
  EXPECT_EQ(calls[1].args["NewLeaseDuration"], "0");
  EXPECT_TRUE(gateway.calls("AddAnyPortMapping").empty());
}

TEST_F(UpnpTest, ConflictFallsBackToAnyPort) {
  // A conflict on the wanted port leads to a request for any port. The fake grants 40000 outside,
  // while the internal port stays 27500, where the listener is.
  gateway.script("AddPortMapping", {718, "", {}});
  auto m = run(map_port(discovered(), 27500));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->external_port, 40000);
  EXPECT_EQ(m->lease, kLease);
  auto any = gateway.calls("AddAnyPortMapping");
  ASSERT_EQ(any.size(), 1u);
  EXPECT_EQ(any[0].args["NewLeaseDuration"], "3600");
  EXPECT_EQ(any[0].args["NewInternalPort"], "27500");
}

TEST_F(UpnpTest, MappingFailureTexts) {
  struct Case {
    const char* name;
    std::vector<UpnpGateway::Reply> add, any;
    std::string text;
  };
  // Both actions must stall here: the client goes on to the second after the first has timed out,
  // as the call counted at the end of the test shows.
  gateway.script("AddPortMapping", stall);
  gateway.script("AddAnyPortMapping", stall);
  EXPECT_EQ(map_error(100ms), "network error: UPnP: router did not answer");
  const Case cases[] = {
      {"only permanent, refused",
       {{718, "", {}}},
       {{725, "", {}}, {725, "", {}}},
       "network error: UPnP: router refused the mapping"},
      {"no free ports",
       {{718, "", {}}},
       {{728, "", {}}},
       "network error: UPnP: The gateway does not have any free ports"},
      {"other error",
       {{501, "", {}}},
       {{501, "", {}}},
       "network error: UPnP: Request error. UPnP error 501: Action Failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted replies are used up in order, so a case has to list exactly as many as it causes
    // calls; one left over would answer the next case.
    for (const auto& r : c.add) gateway.script("AddPortMapping", r);
    for (const auto& r : c.any) gateway.script("AddAnyPortMapping", r);
    EXPECT_EQ(map_error(3s), c.text);
  }
  auto leases = gateway.calls("AddAnyPortMapping");
  ASSERT_GE(leases.size(), 3u);
  // Call 0 belongs to the stalled attempt at the top. Calls 1 and 2 come from the first case,
  // where 725 makes the client repeat the request for any port with a permanent lease before it
  // gives up.
  EXPECT_EQ(leases[1].args["NewLeaseDuration"], "3600");
  EXPECT_EQ(leases[2].args["NewLeaseDuration"], "0");
}

TEST_F(UpnpTest, RenewalProblemsSetTheStatusUntilARenewalSucceeds) {
  // An empty reply means success, so the mapping is made. The next reply fails the first renewal,
  // and the default keeps later ones failing until it is changed below, which leaves the status
  // time to be seen.
  gateway.script("AddPortMapping", {});
  gateway.script("AddPortMapping", {725, "", {}});
  gateway.set_default("AddPortMapping", {725, "", {}});
  auto m = run(map_port(discovered(), 27500));
  ASSERT_TRUE(m.ok()) << m.error().text();
  ASSERT_TRUE(eventually([&] { return m->status_text().has_value(); }));
  EXPECT_EQ(m->status_text(), "router now refuses leases");
  gateway.set_default("AddPortMapping", {});
  EXPECT_TRUE(eventually([&] { return !m->status_text().has_value(); }));
  // Renewals keep the port and the lease: no fallback during renewal.
  EXPECT_TRUE(gateway.calls("AddAnyPortMapping").empty());
  // A 725 during a renewal must not cause the permanent lease that it causes in a first mapping,
  // so every request still asks for 3600 seconds.
  for (auto& call : gateway.calls("AddPortMapping")) {
    EXPECT_EQ(call.args["NewLeaseDuration"], "3600");
  }
}

TEST_F(UpnpTest, RemoveMapping) {
  auto d = discovered();
  // No text means that the mapping was removed; a failure comes back as a message instead.
  EXPECT_EQ(run(remove_mapping(d.gateway, 27500)), std::nullopt);
  EXPECT_EQ(gateway.calls("DeletePortMapping").at(0).args["NewExternalPort"], "27500");
  EXPECT_EQ(gateway.calls("DeletePortMapping").at(0).args["NewProtocol"], "UDP");
  gateway.script("DeletePortMapping", {714, "", {}});
  EXPECT_EQ(run(remove_mapping(d.gateway, 27500)), "UPnP remove mapping: The port was not mapped");
  gateway.script("DeletePortMapping", stall);
  // The stalling reply is scripted for the removal only, so the new discovery succeeds and
  // supplies a gateway with the 100 ms limit.
  EXPECT_EQ(run(remove_mapping(discovered(100ms).gateway, 27500)),
            "UPnP remove mapping: router did not answer");
  EXPECT_EQ(gateway.calls("DeletePortMapping").size(), 3u);
}

TEST_F(UpnpTest, ZeroPortsAreRefusedWithoutARequest) {
  auto d = discovered();
  // The arguments are the external port, the local endpoint and the lease. A zero in either port
  // is turned down before anything is sent, which the empty call list confirms.
  auto local_zero = run(add_mapping(d.gateway, 27500, {kLoopback, 0}, kLease));
  EXPECT_EQ(local_zero,
            (AddResult{AddResult::Kind::Failed, 0, "Can not add a mapping for local port 0"}));
  auto external_zero = run(add_mapping(d.gateway, 0, {kLoopback, 27500}, kLease));
  EXPECT_EQ(external_zero.text,
            "External port number 0 (any port) is considered invalid by the gateway.");
  EXPECT_TRUE(gateway.calls("AddPortMapping").empty());
}

TEST(UpnpDefaults, TimeLimitsAndLease) {
  const Timings t;
  EXPECT_EQ(t.search, 3s);
  EXPECT_EQ(t.search_limit, 4s);
  EXPECT_EQ(t.call, 5s);
  EXPECT_EQ(t.renew_period, std::nullopt);
  EXPECT_EQ(kLease, 3600u);
  EXPECT_STREQ(kMappingDescription, "Tarvik logs");
}

// The same code can read differently for each action: 724 and 606 have two texts here. A code
// without a text of its own, such as -3, gets the general "Request error." opening.
TEST(UpnpErrorTexts, PerAction) {
  EXPECT_EQ(add_error_text(606), "The client is not authorized to map this port.");
  EXPECT_EQ(add_error_text(718),
            "The requested mapping conflicts with a mapping assigned to another client.");
  EXPECT_EQ(add_error_text(724),
            "The gateway requires that the requested internal and external ports are the same.");
  EXPECT_EQ(add_error_text(725),
            "The gateway only supports permanent leases (ie. a `lease_duration` of 0).");
  EXPECT_EQ(add_error_text(605), "The description was too long for the gateway to handle.");
  EXPECT_EQ(add_any_error_text(728), "The gateway does not have any free ports");
  EXPECT_EQ(add_any_error_text(724),
            "The gateway can only map internal ports to same-numbered external ports and this "
            "external port is in use.");
  EXPECT_EQ(remove_error_text(606), "The client is not authorized to remove the port");
  EXPECT_EQ(remove_error_text(714), "The port was not mapped");
  EXPECT_TRUE(add_error_text(-3).starts_with("Request error. "));
}

// A description or an answer that never ends, or ends too slowly, is cut off at its size or
// time limit; the client hangs up instead of reading on, so what it holds stays bounded.
TEST_F(UpnpTest, HostileDescriptionsEndAtTheirLimits) {
  struct Case {
    const char* name;
    std::string xml;
    Send send;
    std::string path;  // of the description address
    // A function rather than a string, because some messages quote the description address, and
    // its port is known only once the case's fake is running.
    std::function<std::string(const std::string& location)> text;
    bool held;  // the fake was still sending, or holding, when the client left
  };
  const auto too_large = [](const std::string& at) {
    return "network error: UPnP: no gateway found (the gateway description at " + at +
           " is larger than 131072 bytes)";
  };
  const auto timed_out = [](const std::string&) {
    return std::string("network error: UPnP: no gateway found (timed out)");
  };
  const auto no_service = [](const std::string&) {
    return std::string(
        "network error: UPnP: no gateway found (the gateway offers no WAN connection service)");
  };
  const auto bad_control = [](const std::string&) {
    return std::string(
        "network error: UPnP: no gateway found (the gateway's control address is not an http "
        "address)");
  };
  std::string nested = "<?xml version=\"1.0\"?><root>";
  // Opens 10,000 elements and closes none, so reading must end in an ordinary error whatever the
  // depth.
  for (int i = 0; i < 5000; ++i) nested += "<device><deviceList>";
  const std::string valid = UpnpGateway::description();
  const Case cases[] = {
      {"endless", valid, Send::Endless, "/rootDesc.xml", too_large, true},
      {"endless chunks", valid, Send::Chunked, "/rootDesc.xml", too_large, true},
      {"a 2^60 byte chunk", valid, Send::HugeChunk, "/rootDesc.xml", too_large, true},
      {"100 MB announced", valid, Send::Large, "/rootDesc.xml", too_large, true},
      {"dripped", valid, Send::Drip, "/rootDesc.xml", timed_out, true},
      {"stalled", valid, Send::Stall, "/rootDesc.xml", timed_out, true},
      {"nested without end", nested, Send::Whole, "/rootDesc.xml", no_service, false},
      {"broken", valid.substr(0, valid.find("/ctl/IPConn") + 4), Send::Whole, "/rootDesc.xml",
       no_service, false},
      {"no control address", UpnpGateway::description(""), Send::Whole, "/rootDesc.xml", no_service,
       false},
      {"another scheme", UpnpGateway::description("ftp://127.0.0.1/ctl"), Send::Whole,
       "/rootDesc.xml", bad_control, false},
      {"a script address", UpnpGateway::description("javascript:alert(1)"), Send::Whole,
       "/rootDesc.xml", bad_control, false},
      {"a name for a host", UpnpGateway::description("http://gateway.invalid/ctl"), Send::Whole,
       "/rootDesc.xml",
       [](const std::string&) {
         return std::string("network error: UPnP: no local address towards the gateway");
       },
       false},
      {"not found", valid, Send::Whole, "/missing.xml",
       [](const std::string& at) {
         return "network error: UPnP: no gateway found (cannot read the gateway description at " +
                at + " (HTTP 404 Not Found))";
       },
       false},
  };
  // The reading after the loop is compared with this one, so the bound of 64 MiB covers all cases
  // together. It has to stay under 100 MB, or a client that stored the large body whole would
  // pass.
  const auto peak_before = peak_kib();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case starts its counters at zero, so the checks for one hang-up and for
    // no calls concern this case alone.
    UpnpGateway g;
    g.set_description(c.xml, c.send);
    g.set_drip_interval(50ms);
    const auto at = "http://127.0.0.1:" + std::to_string(g.port()) + c.path;
    EXPECT_EQ(discover_error(options(at, time_bound(c.send))), c.text(at));
    if (c.held) {
      EXPECT_TRUE(eventually([&] { return g.hangups() == 1; }));
      // The fake may have written more than the client read, since the sockets buffer the rest.
      // For a description the bound is 131072 + 16777216 = 16908288 bytes, far below the 100 MB
      // announced.
      EXPECT_LT(g.most_sent(), kMaxDescription + kSocketSlack);
    }
    // A description that fails must stop the client before it sends any control request.
    EXPECT_EQ(g.calls().size(), 0u);
  }
  // Nothing near the 100 MB body, or the endless ones, was ever held.
  EXPECT_LT(peak_kib() - peak_before, 64u * 1024);
}

TEST_F(UpnpTest, HostileControlAnswersEndAtTheirLimits) {
  struct Case {
    const char* name;
    UpnpGateway::Reply reply;  // for AddPortMapping and AddAnyPortMapping alike
    std::string text;
    bool held;
  };
  const std::string too_large =
      "network error: UPnP: Request error. response larger than 16384 bytes";
  const auto body = [](std::string text) {
    UpnpGateway::Reply r;
    r.body = std::move(text);
    return r;
  };
  const auto sent = [](Send how) {
    UpnpGateway::Reply r;
    r.send = how;
    return r;
  };
  // Code 0 is success, and the value is the port that the gateway claims to have granted.
  const auto port = [](std::string value) { return UpnpGateway::Reply{0, std::move(value), {}}; };
  const Case cases[] = {
      {"endless", sent(Send::Endless), too_large, true},
      {"endless chunks", sent(Send::Chunked), too_large, true},
      {"a 2^60 byte chunk", sent(Send::HugeChunk), too_large, true},
      {"100 MB announced", sent(Send::Large), too_large, true},
      {"dripped", sent(Send::Drip), "network error: UPnP: router did not answer", true},
      {"stalled", sent(Send::Stall), "network error: UPnP: router did not answer", true},
      {"an error code that is no number",
       body("<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>abc</errorCode>"
            "</UPnPError></detail></s:Fault></s:Body></s:Envelope>"),
       "network error: UPnP: Request error. the gateway's error code is not a number", false},
      {"broken XML", body("<s:Envelope><s:Body><u:AddPortMappingRes"),
       "network error: UPnP: Request error. the gateway's answer is not a UPnP answer", false},
      {"port 0", port("0"), "network error: UPnP: The gateway granted an invalid port (\"0\").",
       false},
      {"port -1", port("-1"), "network error: UPnP: The gateway granted an invalid port (\"-1\").",
       false},
      {"port 70000", port("70000"),
       "network error: UPnP: The gateway granted an invalid port (\"70000\").", false},
      {"port abc", port("abc"),
       "network error: UPnP: The gateway granted an invalid port (\"abc\").", false},
      {"no port", port(""), "network error: UPnP: The gateway granted an invalid port (\"\").",
       false},
  };
  const auto peak_before = peak_kib();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpnpGateway g;
    g.set_drip_interval(50ms);
    // The same port fails plainly, so the request for any port carries the hostile answer.
    g.set_default("AddPortMapping", {718, "", {}});
    g.set_default("AddAnyPortMapping", c.reply);
    auto o = options(g.location());
    // Only the limit for calls is shortened. Reading the description keeps the patient one,
    // because discovery has to succeed before the mapping request can meet the prepared answer.
    o.timings.call = time_bound(c.reply.send);
    auto found = run(discover(o));
    ASSERT_TRUE(found.ok()) << found.error().text();
    auto m = run(map_port(*found, 27500));
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_EQ(m.error().text(), c.text);
    if (c.held) {
      EXPECT_TRUE(eventually([&] { return g.hangups() == 1; }));
      EXPECT_LT(g.most_sent(), kMaxAnswer + kSocketSlack);
    }
    // Nothing was mapped, so nothing is left to remove.
    EXPECT_EQ(g.calls("AddAnyPortMapping").size(), 1u);
  }
  EXPECT_LT(peak_kib() - peak_before, 64u * 1024);
}

TEST_F(UpnpTest, AnEndlessPublicAddressAnswerLeavesItUnknown) {
  UpnpGateway::Reply endless;
  endless.send = Send::Endless;
  gateway.set_default("GetExternalIPAddress", endless);
  auto d = discovered();
  EXPECT_EQ(d.external_ip, std::nullopt);
  EXPECT_TRUE(eventually([&] { return gateway.hangups() == 1; }));
  EXPECT_LT(gateway.most_sent(), kMaxAnswer + kSocketSlack);
  // A complete answer whose value is no address gives the same result as one that was cut off:
  // unknown, and no error.
  gateway.set_default("GetExternalIPAddress", {0, "not an address", {}});
  EXPECT_EQ(discovered().external_ip, std::nullopt);
}

TEST_F(UpnpTest, FindsTheGatewayBySearch) {
  auto d = run(discover(searching(gateway, 3s, 5s)));
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->gateway->control_url,
            "http://127.0.0.1:" + std::to_string(gateway.port()) + "/ctl/IPConn");
  EXPECT_EQ(d->gateway->service_type, "urn:schemas-upnp-org:service:WANIPConnection:1");
  EXPECT_EQ(d->external_ip, asio::ip::make_address("203.0.113.9"));
  EXPECT_GE(gateway.searches(), 1u);
}

TEST_F(UpnpTest, SearchFailures) {
  struct Case {
    const char* name;
    // How many devices the fake pretends to be when it answers a search.
    int devices;
    std::string xml;
    Send send;
    std::chrono::milliseconds window, limit;
    std::string text;
  };
  const std::string valid = UpnpGateway::description();
  const Case cases[] = {
      {"nobody answers", 0, valid, Send::Whole, 200ms, 3s, "no UPnP device answered"},
      {"not a gateway", 1, "<root><device/></root>", Send::Whole, 1s, 5s,
       "a UPnP device answered but is not an Internet gateway"},
      {"3,000 devices whose descriptions stall", 3000, valid, Send::Stall, 3s, 500ms, "timed out"},
      {"3,000 devices with endless descriptions", 3000, valid, Send::Endless, 3s, 3s,
       "no Internet gateway among the UPnP devices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpnpGateway g;
    g.set_devices(c.devices);
    g.set_description(c.xml, c.send);
    EXPECT_EQ(discover_error(searching(g, c.window, c.limit)),
              "network error: UPnP: no gateway found (" + c.text + ")");
    // At most kMaxDevices answers are looked at, and every reading ends with the search.
    const auto asked = g.description_requests();
    EXPECT_LE(asked, kMaxDevices);
    // Endless and stalling descriptions end only when the client hangs up, so the hang-ups must
    // reach the number of descriptions requested. A whole one ends by itself and proves nothing
    // about that.
    if (c.send != Send::Whole) {
      EXPECT_TRUE(eventually([&] { return g.hangups() == asked; })) << g.hangups() << "/" << asked;
    }
  }
}

// A shutdown of the runtime while a gateway drips its answer returns at once: nothing waits
// on the peer.
TEST_F(UpnpTest, ShutdownDuringADrippingGatewayIsPrompt) {
  struct Case {
    const char* name;
    bool description;  // drips the description, else the mapping request's answer
  };
  for (const Case c : {Case{"description", true}, Case{"mapping answer", false}}) {
    SCOPED_TRACE(c.name);
    UpnpGateway g;
    g.set_drip_interval(200ms);
    // Separate from the fixture's runtime, because this one is shut down in the middle of a
    // request.
    auto own = std::make_unique<runtime::Runtime>();
    // With limits of 60 s no time-out of the client can end the request within the 5 s allowed
    // below, so only the shutdown can.
    auto o = options(g.location(), 60s);
    std::optional<Discovered> found;
    if (c.description) {
      g.set_description(UpnpGateway::description(), Send::Drip);
    } else {
      auto d = asio::co_spawn(own->executor(), discover(o), asio::use_future).get();
      ASSERT_TRUE(d.ok()) << d.error().text();
      found = *d;
      UpnpGateway::Reply drip;
      drip.send = Send::Drip;
      g.set_default("AddPortMapping", drip);
    }
    // Captures nothing and takes its data as parameters: a coroutine keeps parameters in its own
    // frame, whereas captures live in the lambda object, which may be gone when the coroutine
    // resumes.
    auto task = [](std::optional<Discovered> found, DiscoverOptions o) -> asio::awaitable<void> {
      if (found) {
        co_await map_port(std::move(*found), 27500);
      } else {
        co_await discover(std::move(o));
      }
    };
    asio::co_spawn(own->executor(), task(found, o), asio::detached);
    // Waits until the request has reached the fake, so the shutdown falls in the middle of an
    // answer and not before it.
    ASSERT_TRUE(eventually([&] {
      return c.description ? g.description_requests() == 1 : !g.calls("AddPortMapping").empty();
    }));
    // On a thread of its own, so a shutdown that hangs fails the test instead of holding it.
    auto* held = own.release();
    std::promise<void> ended;
    auto done = ended.get_future();
    // Detached, since joining would wait for a hanging shutdown after all. The promise is moved in
    // because the thread can outlive this scope.
    std::thread([held, ended = std::move(ended)]() mutable {
      held->shutdown();
      ended.set_value();
    }).detach();
    // Never on the peer's schedule: the answer would take minutes to drip.
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "shutdown waits on the gateway";
    // Reached only after the thread has reported the end of the shutdown. When the assertion above
    // fails, the runtime is left allocated, as the thread may still be using it.
    delete held;
    EXPECT_TRUE(eventually([&] { return g.hangups() == 1; }));
  }
}

// An answer's location counts only in an HTTP response, and only as an http address without
// control characters and of limited length; the one with 600 letters is refused.
TEST(UpnpWire, ReadsWhatAGatewaySays) {
  using namespace qlm_core::logs::upnp::wire;
  EXPECT_EQ(answer_location("HTTP/1.1 200 OK\r\nST: x\r\nLocation:  http://127.0.0.1:5/d.xml \r\n"
                            "\r\n"),
            "http://127.0.0.1:5/d.xml");
  EXPECT_EQ(answer_location("NOTIFY * HTTP/1.1\r\nLOCATION: http://127.0.0.1/d.xml\r\n\r\n"),
            std::nullopt);
  EXPECT_EQ(answer_location("HTTP/1.1 200 OK\r\nLOCATION: file:///etc/passwd\r\n\r\n"),
            std::nullopt);
  EXPECT_EQ(answer_location("HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1/\x1b[2J\r\n\r\n"),
            std::nullopt);
  EXPECT_EQ(answer_location("HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1/" +
                            std::string(600, 'a') + "\r\n\r\n"),
            std::nullopt);
  // Entities are decoded and outer blanks trimmed: &#51; is the digit 3. The cases below separate
  // an empty element, which gives an empty string, from an absent one, which gives nullopt.
  EXPECT_EQ(element_text("<a:x>1</a:x><y> 2 &amp; &#51; </y><z/>", "y"), "2 & 3");
  EXPECT_EQ(element_text("<!-- <y>no</y> --><y>yes</y>", "y"), "yes");
  EXPECT_EQ(element_text("<z/>", "z"), "");
  EXPECT_EQ(element_text("<z>", "y"), std::nullopt);
  // URLBase takes precedence over the address the description came from. The leading slash
  // replaces the whole path, so /base/ disappears; without a base, as in the next case, ctl
  // resolves beside d.xml.
  EXPECT_EQ(control_address("/ctl", "<URLBase>http://127.0.0.1:9/base/</URLBase>",
                            "http://127.0.0.1:5/d.xml"),
            "http://127.0.0.1:9/ctl");
  EXPECT_EQ(control_address("ctl", "", "http://127.0.0.1:5/d.xml"), "http://127.0.0.1:5/ctl");
  EXPECT_EQ(control_address("https://127.0.0.1/ctl", "", "http://127.0.0.1:5/d.xml"), std::nullopt);
  EXPECT_EQ(control_address("/c\"tl", "", "http://127.0.0.1:5/d.xml"), std::nullopt);
  EXPECT_EQ(parse_port("27015"), 27015);
  EXPECT_EQ(parse_port(" 1 "), 1);
  // The accepted range is 1 to 65535 in plain digits, so a sign or an exponent is refused even
  // where the number would fit.
  for (const char* bad : {"0", "-1", "70000", "abc", "", "65536", "1e3", "+5"}) {
    EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
  }
  auto fault = soap_answer(500, "500 Internal Server Error",
                           "<s:Fault><UPnPError><errorCode>718</errorCode></UPnPError></s:Fault>",
                           "AddPortMapping", "");
  // A fault carries the gateway's own code in error. A failed status without one, like the 404
  // below, is described in failure instead, and on success error is 0 and failure empty.
  EXPECT_EQ(fault.error, 718);
  EXPECT_EQ(soap_answer(404, "404 Not Found", "", "AddPortMapping", "").failure,
            "HTTP 404 Not Found");
  auto ok = soap_answer(200, "200 OK",
                        "<u:AddAnyPortMappingResponse><NewReservedPort>40000</NewReservedPort>"
                        "</u:AddAnyPortMappingResponse>",
                        "AddAnyPortMapping", "NewReservedPort");
  EXPECT_EQ(ok.error, 0);
  EXPECT_EQ(ok.failure, "");
  EXPECT_EQ(ok.value, "40000");
  // The escape character is dropped and the printable rest of the sequence stays, so gateway text
  // cannot control a terminal. The limit counts the characters kept, and an ellipsis marks the
  // cut.
  EXPECT_EQ(shown("a\x1b[2Jb"), "a[2Jb");
  EXPECT_EQ(shown(std::string(40, 'x'), 4), "xxxx\u2026");
}

}  // namespace
