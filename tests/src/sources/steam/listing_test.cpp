/*
 * Drives listing_task, which asks Steam whether given server addresses are on its list, against a
 * local HTTP server. A test saves a key, registers replies by IPv4 and calls check, which runs the
 * task to its end and drains the results from the channel. Addresses that cannot be asked about
 * are answered first; the rest follow in ascending IPv4 order with one request per IPv4. An error
 * may concern one IPv4 or end the asking for the whole run, and the tests tell these apart by
 * counting requests.
 */
#include "sources/steam/listing.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>

#include "core/runtime/runtime.h"
#include "fakes/http_server.h"
#include "sources/steam/describe.h"

namespace {

using fakes::HttpReply;
using fakes::HttpRequest;
using fakes::HttpServer;
using qlm_core::steam::SteamError;
using sources::steam::KeyStatus;
using sources::steam::Listing;
using sources::steam::ListingResult;
using sources::steam::SteamKey;
using namespace std::chrono_literals;

constexpr char kKey[] = "0123456789abcdef0123456789ABCDEF";
constexpr char kPath[] = "/IGameServersService/GetServerList/v1/";
const std::string kListingRate =
    "Steam rate limit reached (HTTP 429). Wait a minute, then Refresh.";

// Builds the JSON reply from pairs of address and game port; no pairs give an empty servers array.
// The texts are inserted without escaping, so they must not contain quotes.
std::string answer(const std::vector<std::pair<std::string, int>>& servers) {
  std::string body = "{\"response\":{\"servers\":[";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i) body += ',';
    body += "{\"addr\":\"" + servers[i].first +
            "\",\"gameport\":" + std::to_string(servers[i].second) + "}";
  }
  return body + "]}}";
}

std::string target(const std::string& ip) {
  return std::string(kPath) + "?key=" + kKey + "&filter=%5Cgameaddr%5C" + ip + "&limit=1000";
}

class SteamListing : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QLM_STEAM_API_BASE", server.url("/").c_str(), 1);
    key = SteamKey::in_memory();
  }
  void TearDown() override { unsetenv("QLM_STEAM_API_BASE"); }

  // Replies by the IPv4 address of the filter.
  void reply(std::map<std::string, HttpReply> by_ip) {
    server.on_any([by_ip](const HttpRequest& r) -> std::optional<HttpReply> {
      for (const auto& [ip, rep] : by_ip) {
        if (r.target.find("%5C" + ip + "&") != std::string::npos) return rep;
      }
      return HttpReply::json(answer({}));
    });
  }

  std::vector<ListingResult> check(std::vector<std::string> addresses,
                                   std::chrono::milliseconds timeout = 2s) {
    auto [tx, rx] = qlm_core::runtime::make_channel<ListingResult>();
    auto op = sources::steam::listing_task(std::move(addresses), key, std::move(tx), timeout);
    // Waiting for the task before draining means the vector holds the results of the whole run, in
    // the order they were sent.
    asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
    return rx.drain();
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }

  qlm_core::runtime::Runtime rt{1, 2};
  HttpServer server;
  std::shared_ptr<SteamKey> key;
};

TEST_F(SteamListing, OneRequestPerIpv4AndPortsMatched) {
  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  reply({{"192.0.2.7", HttpReply::json(answer({{"192.0.2.7:27015", 27015},
                                               {"192.0.2.7:27020", 27016},
                                               {"192.0.2.8:27017", 27017},
                                               {"not an address", 27017}}))}});
  auto got = check({"192.0.2.7:27017", "192.0.2.7:27015", "[2001:db8::1]:27015", "192.0.2.7:27016",
                    "192.0.2.3:27015", "192.0.2.7:27015", "bad host!"});
  EXPECT_EQ(targets(), (std::vector<std::string>{target("192.0.2.3"), target("192.0.2.7")}));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], ListingResult("[2001:db8::1]:27015",
                                  Listing::failed("IPv6 servers are not on Steam's list")));
  EXPECT_EQ(got[1].first, "bad host!");
  EXPECT_EQ(got[1].second.kind, Listing::Kind::Failed);
  EXPECT_EQ(got[1].second.text.rfind("could not resolve: ", 0), 0u) << got[1].second.text;
  // Within one IPv4 the input order is kept (27017, 27015, 27016, 27015), and the repeated address
  // gets a second result of its own.
  const std::vector<ListingResult> rest = {
      {"192.0.2.3:27015", Listing::not_listed()}, {"192.0.2.7:27017", Listing::not_listed()},
      {"192.0.2.7:27015", Listing::listed()},     {"192.0.2.7:27016", Listing::listed()},
      {"192.0.2.7:27015", Listing::listed()},
  };
  EXPECT_EQ(std::vector<ListingResult>(got.begin() + 2, got.end()), rest);
}

TEST_F(SteamListing, RateLimitStopsLaterAddressesOtherErrorsOnlyTheirOwn) {
  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  // In ascending order .1 is answered, .2 fails alone with 500 and .3 gets 429. That ends the
  // asking, so .4 and .5 receive the rate limit text without a request: 3 requests for 5 results.
  reply({{"192.0.2.2", HttpReply::json("{}", 500)}, {"192.0.2.3", HttpReply::json("{}", 429)}});
  auto got = check({"192.0.2.4:1", "192.0.2.3:1", "192.0.2.2:1", "192.0.2.1:1", "192.0.2.5:1"});
  EXPECT_EQ(targets().size(), 3u);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], ListingResult("192.0.2.1:1", Listing::not_listed()));
  EXPECT_EQ(got[1].first, "192.0.2.2:1");
  EXPECT_EQ(got[1].second.text.rfind("Steam: ", 0), 0u);
  EXPECT_EQ(got[2], ListingResult("192.0.2.3:1", Listing::failed(kListingRate)));
  EXPECT_EQ(got[3], ListingResult("192.0.2.4:1", Listing::failed(kListingRate)));
  EXPECT_EQ(got[4], ListingResult("192.0.2.5:1", Listing::failed(kListingRate)));
  // Neither a server error nor a rate limit says that the key is bad, so its status stays as it
  // was.
  EXPECT_EQ(key->status(), KeyStatus::Present);
}

TEST_F(SteamListing, AServerThatAcceptsAndStallsIsEndedByTheWholeRequestLimit) {
  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  reply({{"192.0.2.1", HttpReply::stall()}});
  // The limit applies to every request: a short one would also end the second on a busy machine.
  auto got = check({"192.0.2.1:1", "192.0.2.2:1"}, 2s);
  ASSERT_EQ(got.size(), 2u);
  // The limit of 2 s passed to check comes back as the 2 in the timeout error.
  EXPECT_EQ(got[0],
            ListingResult("192.0.2.1:1", Listing::failed(sources::steam::describe(
                                             SteamError::timeout(2), key->kept_in_memory()))));
  // A timeout concerns its own IPv4, so the next one is still asked.
  EXPECT_EQ(got[1], ListingResult("192.0.2.2:1", Listing::not_listed()));
}

TEST_F(SteamListing, RejectedKeyFailsEverythingAndMarksTheKey) {
  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  reply({{"192.0.2.1", HttpReply::json("{}", 403)}});
  auto got = check({"192.0.2.1:1", "192.0.2.2:1"});
  const std::string text =
      "Steam rejected the Web API key (HTTP 403). Check it, or paste another one in the key "
      "field.";
  EXPECT_EQ(got, (std::vector<ListingResult>{{"192.0.2.1:1", Listing::failed(text)},
                                             {"192.0.2.2:1", Listing::failed(text)}}));
  // The first 403 settles the matter for the key, so the second address fails with the same text
  // and no further request.
  EXPECT_EQ(targets().size(), 1u);
  EXPECT_EQ(key->status(), KeyStatus::Rejected);
}

TEST_F(SteamListing, NoKeyOrRefusedBaseMakesNoRequest) {
  // Nothing has been saved yet, and the repeated address still gets one result per occurrence.
  auto got = check({"192.0.2.1:1", "192.0.2.1:1"});
  const auto no_key = sources::steam::describe(SteamError::no_key(), true);
  EXPECT_EQ(got, (std::vector<ListingResult>{{"192.0.2.1:1", Listing::failed(no_key)},
                                             {"192.0.2.1:1", Listing::failed(no_key)}}));
  // Passing true selects the wording for a key kept in memory; the one-argument call in
  // SteamDescribe gives the keychain wording.
  EXPECT_NE(no_key.find("kept in memory"), std::string::npos);

  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  setenv("QLM_STEAM_API_BASE", "http://192.0.2.9/", 1);
  // The key is present now, so this failure comes from the base address and not from a missing
  // key.
  got = check({"192.0.2.1:1"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.text.rfind("Steam: ", 0), 0u);
  EXPECT_TRUE(targets().empty());
}

TEST_F(SteamListing, GoneReceiverStopsBeforeTheNextRequest) {
  ASSERT_TRUE(asio::co_spawn(rt.executor(), key->save(kKey), asio::use_future).get());
  auto channel = qlm_core::runtime::make_channel<ListingResult>();
  // The receiver is moved into a block of its own and destroyed there, so the channel is already
  // closed when the task starts.
  auto tx = std::move(channel.first);
  { auto gone = std::move(channel.second); }
  auto op = sources::steam::listing_task({"192.0.2.1:1", "192.0.2.2:1"}, key, std::move(tx), 2s);
  asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
  // With a saved key and two IPv4s an open channel would lead to two requests; here the task stops
  // before the first.
  EXPECT_TRUE(targets().empty());
}

TEST(SteamDescribe, Texts) {
  EXPECT_EQ(sources::steam::describe(SteamError::no_key()),
            "Steam: no Web API key yet. Paste yours in the key field; it is kept in the OS "
            "keychain only.");
  EXPECT_EQ(sources::steam::describe(SteamError::rejected(401)),
            "Steam rejected the Web API key (HTTP 401). Check it, or paste another one in the "
            "key field.");
  EXPECT_EQ(sources::steam::describe(SteamError::rate_limited()), kListingRate);
  // This error has no wording of its own in describe, so its own text is used after a Steam:
  // prefix.
  EXPECT_EQ(sources::steam::describe(SteamError::timeout(15)),
            "Steam: " + SteamError::timeout(15).text());
}

}  // namespace
