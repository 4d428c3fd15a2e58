#include "core/logs/upnp.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <thread>

#include "core/runtime/runtime.h"
#include "fakes/upnp_gateway.h"

using namespace qlm_core;
using namespace qlm_core::logs::upnp;
using namespace std::chrono_literals;
using fakes::UpnpGateway;

namespace {

const auto kLoopback = asio::ip::make_address("127.0.0.1");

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
    o.location = location ? location : gateway.location();
    o.timings.search = limit;
    o.timings.search_limit = limit;
    o.timings.call = limit;
    o.timings.renew_period = 20ms;
    return o;
  }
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
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(1ms);
    return pred();
  }

  UpnpGateway gateway;
  runtime::Runtime rt;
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

  gateway.script("GetExternalIPAddress", {501, "", {}});
  EXPECT_EQ(discovered().external_ip, std::nullopt);
  gateway.script("GetExternalIPAddress", stall);
  EXPECT_EQ(discovered(100ms).external_ip, std::nullopt);
}

TEST_F(UpnpTest, DiscoveryFailures) {
  std::string closed;
  {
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
  ASSERT_TRUE(eventually([&] { return gateway.calls("AddPortMapping").size() >= 3; }));
  EXPECT_EQ(m->status_text(), std::nullopt);
  m->stop_renewal();
  std::this_thread::sleep_for(50ms);
  const auto after_stop = gateway.calls("AddPortMapping").size();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(gateway.calls("AddPortMapping").size(), after_stop);
}

TEST_F(UpnpTest, PermanentOnlyRouterGetsLeaseZeroWithoutRenewal) {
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
    for (const auto& r : c.add) gateway.script("AddPortMapping", r);
    for (const auto& r : c.any) gateway.script("AddAnyPortMapping", r);
    EXPECT_EQ(map_error(3s), c.text);
  }
  auto leases = gateway.calls("AddAnyPortMapping");
  ASSERT_GE(leases.size(), 3u);
  EXPECT_EQ(leases[1].args["NewLeaseDuration"], "3600");
  EXPECT_EQ(leases[2].args["NewLeaseDuration"], "0");
}

TEST_F(UpnpTest, RenewalProblemsSetTheStatusUntilARenewalSucceeds) {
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
  for (auto& call : gateway.calls("AddPortMapping")) {
    EXPECT_EQ(call.args["NewLeaseDuration"], "3600");
  }
}

TEST_F(UpnpTest, RemoveMapping) {
  auto d = discovered();
  EXPECT_EQ(run(remove_mapping(d.gateway, 27500)), std::nullopt);
  EXPECT_EQ(gateway.calls("DeletePortMapping").at(0).args["NewExternalPort"], "27500");
  EXPECT_EQ(gateway.calls("DeletePortMapping").at(0).args["NewProtocol"], "UDP");
  gateway.script("DeletePortMapping", {714, "", {}});
  EXPECT_EQ(run(remove_mapping(d.gateway, 27500)), "UPnP remove mapping: The port was not mapped");
  gateway.script("DeletePortMapping", stall);
  EXPECT_EQ(run(remove_mapping(discovered(100ms).gateway, 27500)),
            "UPnP remove mapping: router did not answer");
  EXPECT_EQ(gateway.calls("DeletePortMapping").size(), 3u);
}

TEST_F(UpnpTest, ZeroPortsAreRefusedWithoutARequest) {
  auto d = discovered();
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

}  // namespace
