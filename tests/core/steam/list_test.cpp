/*
 * Tests the server list request against a local HTTP server: the address that is built, the checks
 * made before sending, the mapping of failures to errors, and the second round of requests when an
 * answer is full. Most tests script the server's replies, call list() on the fixture and then
 * inspect both the result and the recorded requests. Several of them look for the key in error
 * texts, since it travels in the request address and must not surface in a message. The last tests
 * call the address and error helpers directly, with no server involved.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>

#include "core/runtime/runtime.h"
#include "core/steam/list.h"
#include "fakes/http_server.h"

namespace {

using fakes::HttpReply;
using fakes::HttpRequest;
using fakes::HttpServer;
using qlm_core::Error;
using qlm_core::steam::ServerFilter;
using qlm_core::steam::ServerList;
using qlm_core::steam::SteamError;
namespace steam = qlm_core::steam;
using namespace std::chrono_literals;

// Mixed case shows that the key is sent as given; the tests also search for this text in error
// messages.
constexpr char kListKey[] = "0123456789ABCDEF0123456789abcdef";
constexpr char kPath[] = "/IGameServersService/GetServerList/v1/";

std::string server_json(const std::string& addr, int region = 3) {
  return "{\"addr\":\"" + addr + "\",\"region\":" + std::to_string(region) + "}";
}

// An answer with count servers 192.0.2.1:first.. on consecutive ports.
std::string many(int first, int count, const std::string& extra = {}) {
  std::string body = "{\"response\":{\"servers\":[";
  for (int i = 0; i < count; ++i) {
    if (i) body += ',';
    body += server_json("192.0.2.1:" + std::to_string(first + i));
  }
  // extra is a finished JSON object and needs a comma only when servers precede it. For example,
  // many(9999, 3, x) lists ports 9999, 10000 and 10001, then x.
  if (!extra.empty()) body += (count ? "," : "") + extra;
  return body + "]}}";
}

// The server is declared after the runtime and so is destroyed before it. Both are new for each
// test, so request counts start at zero.
class SteamList : public ::testing::Test {
 protected:
  qlm_core::Result<ServerList, SteamError> list(const ServerFilter& filter,
                                                std::uint32_t limit = 100,
                                                std::string key = kListKey) {
    // Blocks until the list is complete, with a limit of 2 s given to list_servers(). The filter
    // is passed by reference and stays valid because the call does not return earlier.
    auto op = steam::list_servers(2s, server.url("/"), std::move(key), filter, limit);
    return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
  }
  std::vector<HttpRequest> requests() const { return server.requests(); }

  qlm_core::runtime::Runtime rt{1, 2};
  HttpServer server;
};

TEST_F(SteamList, OneRequestCarriesKeyFilterAndLimit) {
  server.on(kPath, HttpReply::json(many(1, 2)));
  ServerFilter filter;
  filter.app_id = 730;
  filter.not_empty = true;
  // The key has blanks and a newline around it, and the address below shows it without them.
  auto r = list(filter, 50, std::string("  ") + kListKey + "\n");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->servers.size(), 2u);
  EXPECT_FALSE(r->truncated);
  auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, std::string(kPath) + "?key=" + kListKey +
                                "&filter=%5Cappid%5C730%5Cempty%5C1&limit=50");

  server.on(kPath, HttpReply::json(many(1, 0)));
  // The limit is clamped and not refused: 0 is sent as 1, and 25000 as 10000.
  ASSERT_TRUE(list({}, 0).ok());
  ASSERT_TRUE(list({}, 25000).ok());
  // The recorded requests add up over the test, so the two new ones follow the first at index 1
  // and 2.
  seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, std::string(kPath) + "?key=" + kListKey + "&filter=&limit=1");
  EXPECT_TRUE(seen[2].target.ends_with("&filter=&limit=10000"));
}

TEST_F(SteamList, KeyIsCheckedBeforeTheSearchAndNoRequestIsMade) {
  // Every row uses this broken search. Only the row with a valid key gets to report it, which
  // shows that the key is judged first.
  ServerFilter bad_search;
  bad_search.app_id = 0;
  const std::pair<std::string, SteamError> cases[] = {
      {std::string(kListKey).substr(1), SteamError::invalid_key()},
      {std::string(kListKey) + "a", SteamError::invalid_key()},
      {"g" + std::string(kListKey).substr(1), SteamError::invalid_key()},
      {"0123456789abcdef 0123456789abcde", SteamError::invalid_key()},
      {" \t ", SteamError::no_key()},
      {kListKey, SteamError::invalid_search("app id must be a positive number")},
  };
  for (const auto& [key, want] : cases) {
    auto r = list(bad_search, 10, key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error(), want) << key;
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(SteamList, StatusesBecomeTheirErrors) {
  const std::pair<int, std::string> cases[] = {
      {403,
       "Steam rejected the Web API key (HTTP 403); check it at "
       "https://steamcommunity.com/dev/apikey"},
      {401,
       "Steam rejected the Web API key (HTTP 401); check it at "
       "https://steamcommunity.com/dev/apikey"},
      {429, "Steam rate limit reached (HTTP 429); wait a minute and try again"},
      {503, "Steam Web API error: HTTP 503 Service Unavailable"},
      {599, "Steam Web API error: HTTP 599 <unknown status code>"},
  };
  for (const auto& [status, want] : cases) {
    // The body repeats the key, and the exact comparison below proves that the body of a failed
    // answer does not reach the error text.
    server.on(kPath, HttpReply::json(std::string("key=") + kListKey, status));
    auto r = list({});
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error().text(), want);
  }
  // Valid JSON is not enough: without a response object the answer counts as unexpected and not as
  // an empty list.
  server.on(kPath, HttpReply::json("{}"));
  EXPECT_EQ(list({}).error().text(), "unexpected Steam response: no \"response\" object");
}

TEST_F(SteamList, TransportFailuresNeverShowTheKey) {
  // A port that was just free: the connection is refused.
  asio::io_context io;
  // Port 0 lets the system choose a free port. Closing the acceptor leaves nobody listening there,
  // so the connection is refused at once instead of timing out.
  asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  auto op = steam::list_servers(1s, "http://127.0.0.1:" + std::to_string(port), kListKey, {}, 10);
  auto r = asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SteamError::Kind::Unreachable);
  EXPECT_EQ(r.error().text(), "could not reach Steam: connection refused");
  EXPECT_EQ(r.error().text().find(kListKey), std::string::npos);

  // The bracket is never closed, so the address cannot be used; the message says so without
  // repeating the address, which would hold the key.
  auto bad = asio::co_spawn(rt.executor(), steam::list_servers(1s, "http://[::1", kListKey, {}, 10),
                            asio::use_future)
                 .get();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "could not reach Steam: invalid Steam API address");
}

TEST_F(SteamList, AFullAnswerIsSplitIntoNonEmptyAndEmptyServers) {
  // The reply depends on the flag in the request, so the plain request and the two halves of the
  // split each get their own set of servers.
  server.on_any([](const HttpRequest& req) -> std::optional<HttpReply> {
    if (req.target.find("%5Cempty%5C1") != std::string::npos) {
      return HttpReply::json(many(1, 10000));
    }
    if (req.target.find("%5Cnoplayers%5C1") != std::string::npos) {
      return HttpReply::json(many(9999, 3, server_json("198.51.100.1:1")));
    }
    // The plain request is answered with 10000 servers, which fills the cap and causes the split.
    // Its ports start at 20001 and none of them appears in the result, so the halves replace this
    // answer.
    return HttpReply::json(many(20001, 10000));
  });
  ServerFilter filter;
  filter.app_id = 10;
  auto r = list(filter, 10000);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->truncated);
  // The non-empty half brings ports 1 to 10000. The empty half has four servers, but 9999 and
  // 10000 are already known, so two are added and the total is 10002.
  ASSERT_EQ(r->servers.size(), 10002u);
  EXPECT_EQ(r->servers.front().addr, "192.0.2.1:1");
  EXPECT_EQ(r->servers[9999].addr, "192.0.2.1:10000");
  EXPECT_EQ(r->servers[10000].addr, "192.0.2.1:10001");
  EXPECT_EQ(r->servers.back().addr, "198.51.100.1:1");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  std::vector<std::string> filters;
  for (const auto& req : seen) {
    auto at = req.target.find("filter=");
    filters.push_back(req.target.substr(at, req.target.find('&', at) - at));
  }
  EXPECT_EQ(filters[0], "filter=%5Cappid%5C10");
  // The two split requests may arrive in either order, so they are sorted; the plain one stays in
  // front because it has to come first.
  std::sort(filters.begin() + 1, filters.end());
  EXPECT_EQ(filters[1], "filter=%5Cappid%5C10%5Cempty%5C1");
  EXPECT_EQ(filters[2], "filter=%5Cappid%5C10%5Cnoplayers%5C1");
}

TEST_F(SteamList, NoSplitBelowTheCapOrWithAnEmptyFlag) {
  // 9999 servers for a limit of 9999 make the list truncated, but the split needs 10000.
  server.on(kPath, HttpReply::json(many(1, 9999)));
  auto r = list({}, 9999);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->servers.size(), 9999u);
  server.on(kPath, HttpReply::json(many(1, 10000)));
  ServerFilter not_empty;
  // With this flag the search already covers one half only, so even 10000 servers lead to no
  // further request. Two lists therefore make two requests.
  not_empty.not_empty = true;
  r = list(not_empty, 10000);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(SteamList, AFailedSplitRequestFailsTheWholeList) {
  server.on_any([](const HttpRequest& req) -> std::optional<HttpReply> {
    if (req.target.find("%5Cempty%5C1") != std::string::npos) return HttpReply::json("", 500);
    if (req.target.find("%5Cnoplayers%5C1") != std::string::npos) {
      return HttpReply::json("", 429);
    }
    return HttpReply::json(many(1, 10000));
  });
  // Both halves fail, with 500 and 429. The error of the non-empty half is the one reported, and
  // no partial list is returned.
  auto r = list({}, 10000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Steam Web API error: HTTP 500 Internal Server Error");
}

TEST_F(SteamList, RegionIsAppliedToTheAnswer) {
  server.on(kPath, HttpReply::json("{\"response\":{\"servers\":[" + server_json("192.0.2.1:1", 3) +
                                   "," + server_json("192.0.2.1:2", 1) + "," +
                                   server_json("192.0.2.1:3", 3) + "]}}"));
  ServerFilter europe;
  europe.region = 3;
  // Three servers fill the limit of 3, then the one in region 1 is dropped and two remain.
  // Truncation is judged before the region is applied, since a full answer may hide more matches.
  auto r = list(europe, 3);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->servers.size(), 2u);
  EXPECT_EQ(r->servers[1].addr, "192.0.2.1:3");
  EXPECT_TRUE(r->truncated);  // the answer itself was full
  ServerFilter world;
  // 255 keeps servers of every region, as the count of three shows.
  world.region = 255;
  EXPECT_EQ(list(world)->servers.size(), 3u);
  EXPECT_EQ(requests()[0].target.find("region"), std::string::npos);
}

TEST(SteamApiBase, OnlyLoopbackHttpIsTaken) {
  const char* rule = "QLM_STEAM_API_BASE must be an http://127.0.0.1:<port> (loopback) address";
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080", nullptr},
      {"http://127.8.9.10:1", nullptr},
      {"http://[::1]:8080/", nullptr},
      {"http://[0:0:0:0:0:0:0:1]", nullptr},
      {"http://LocalHost:9", nullptr},
      {"http://127.0.0.1", nullptr},
      {"https://127.0.0.1:8080", rule},
      {"HTTP://127.0.0.1:8080", rule},
      {"http://192.0.2.1:8080", rule},
      {"http://[::2]:8080", rule},
      {"http://user@127.0.0.1:8080", rule},
      {"http://127.0.0.1.example.com", rule},
      {"http://127.0.0.01:80", rule},
      {"http://:8080", rule},
      {"", rule},
  };
  for (const auto& [value, error] : cases) {
    setenv("QLM_STEAM_API_BASE", value, 1);
    auto base = steam::api_base_from_env();
    if (error) {
      ASSERT_FALSE(base.ok()) << value;
      EXPECT_EQ(base.error(), SteamError::other(error)) << value;
    } else {
      ASSERT_TRUE(base.ok()) << value;
      EXPECT_EQ(*base, value);
    }
  }
  // Removed both to test the default and to keep later tests from seeing the last row's value.
  unsetenv("QLM_STEAM_API_BASE");
  EXPECT_EQ(steam::api_base_from_env().value_or(""), "https://api.steampowered.com");
}

TEST(SteamApiBase, RequestAddress) {
  // Trailing slashes of the base are dropped before the path is added. In the filter a backslash
  // becomes %5C, a space becomes + and an ampersand becomes %26, so it cannot start a new
  // parameter.
  EXPECT_EQ(steam::request_url("http://127.0.0.1:8080///", "k", "\\a b&c", 7).value_or(""),
            "http://127.0.0.1:8080/IGameServersService/GetServerList/v1/"
            "?key=k&filter=%5Ca+b%26c&limit=7");
  // 99999 is above the highest port, 65535, so the address is refused when it is built.
  EXPECT_EQ(steam::request_url("http://127.0.0.1:99999", "k", "", 1).error().text(),
            "could not reach Steam: invalid Steam API address");
}

TEST(SteamErrors, TextsAndScrubbing) {
  // Every occurrence is replaced, also two in a row. An empty secret leaves the text alone, since
  // it would otherwise match at each position.
  EXPECT_EQ(steam::scrub("a KEY b KEYKEY", "KEY"), "a <redacted> b <redacted><redacted>");
  EXPECT_EQ(steam::scrub("a KEY", ""), "a KEY");
  const std::string key = kListKey;
  const std::string leak = "GET /?key=" + key;
  EXPECT_EQ(steam::scrub_error(SteamError::unreachable(leak), key).text(),
            "could not reach Steam: GET /?key=<redacted>");
  EXPECT_EQ(steam::scrub_error(SteamError::http(leak), key).detail(), "GET /?key=<redacted>");
  EXPECT_EQ(steam::scrub_error(SteamError::unexpected(leak), key).detail(), "GET /?key=<redacted>");
  EXPECT_EQ(steam::scrub_error(SteamError::invalid_search(leak), key).detail(),
            "GET /?key=<redacted>");
  // Errors made with other() keep their detail unchanged, unlike the four kinds above.
  EXPECT_EQ(steam::scrub_error(SteamError::other(leak), key).detail(), leak);

  // The time limit is shown in whole seconds and rounded up, so 1 ms reads as 1 s and 1500 ms as 2
  // s; a short limit never appears as zero.
  EXPECT_EQ(steam::from_http_error(Error::no_response(), 1ms), SteamError::timeout(1));
  EXPECT_EQ(steam::from_http_error(Error::no_response(), 15s).text(),
            "Steam did not answer within 15 s");
  EXPECT_EQ(steam::from_http_error(Error::no_response(), 1500ms), SteamError::timeout(2));
  // A protocol error means that something answered but made no sense, so it becomes an unexpected
  // response, while a network error becomes unreachable.
  EXPECT_EQ(
      steam::from_http_error(Error::protocol("response larger than 16777216 bytes"), 1s).text(),
      "unexpected Steam response: response larger than 16777216 bytes");
  EXPECT_EQ(steam::from_http_error(Error::network("connection refused"), 1s).text(),
            "could not reach Steam: connection refused");
  EXPECT_EQ(SteamError::keychain("no entry").text(), "keychain error: no entry");
  EXPECT_EQ(SteamError::other("plain").text(), "plain");
}

}  // namespace
