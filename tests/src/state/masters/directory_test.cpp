/*
 * Tests the master directory from its JSON text to the parsed masters, along with the built-in
 * list, the cache file and the download. A wrong top level fails the whole parse, while a bad
 * master or field is dropped or replaced by itself. The built-in hosts are rendered to the same
 * JSON and read by the same parser, and the cache stores the text and parses it again on loading.
 * The fetch tests run the coroutine against a local HTTP server and block on its future.
 */
#include "sources/directory/directory.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime/runtime.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "support/env_var.h"

namespace {

namespace dir = sources::directory;
using qlm_core::region::Region;

// The extra text is spliced in before "masters", so it has to end with its own comma.
std::string answer(std::string masters, std::string extra = "") {
  return R"({"version": 1, )" + extra + R"("masters": [)" + masters + "]}";
}

// A failed parse is recorded and an empty directory returned, so the calling test goes on without
// dereferencing an error.
dir::Directory parsed(std::string masters, std::string extra = "") {
  auto d = dir::parse(answer(std::move(masters), std::move(extra)));
  EXPECT_TRUE(d) << d.error();
  return d ? *d : dir::Directory{};
}

TEST(DirectoryParse, RefusesWhatIsNoDirectory) {
  // The version must be a JSON integer, so 1.0 and "1" count as no version at all, unlike the
  // integer 2, which is named as unsupported.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version": 1.0, "masters": []})", "not a master directory (no version)"},
      {R"({"version": "1", "masters": []})", "not a master directory (no version)"},
      {R"([1])", "not a master directory (no version)"},
      {R"({"version": 2, "masters": []})", "unsupported directory version 2"},
      {R"({"version": 1, "masters": {}})", "not a master directory (no masters)"},
      {R"({"version": 1})", "not a master directory (no masters)"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(dir::parse(text).error(), error) << text;
  const auto syntax = dir::parse("{\"version\": 1,");
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().starts_with("invalid JSON: ")) << syntax.error();
  EXPECT_NE(syntax.error().find(" at line 1 column "), std::string::npos);
}

TEST(DirectoryParse, UpdatedAtAndIds) {
  const std::string one = R"({"id": "a", "udp": "h"})";
  // The fraction is cut off, not rounded; a negative or absent time becomes 0.
  EXPECT_EQ(parsed(one, R"("updated_at": 1795372000.9, )").updated_at, 1795372000);
  EXPECT_EQ(parsed(one, R"("updated_at": -5, )").updated_at, 0);
  EXPECT_EQ(parsed(one).updated_at, 0);

  // Ids are lower-cased before they are compared, so "mixed" repeats "MiXed" and the first entry
  // wins, as its address h shows. Ids with a space or a colon are refused, as is one of 65
  // characters, while 64 still fit. The URL under "udp" leaves its master without an endpoint, and
  // the bare 5 is no object.
  const auto d = parsed(R"({"id": "MiXed", "udp": "h"}, {"id": "mixed", "udp": "g"},
      {"id": "a b", "udp": "h"}, {"id": "a:b", "udp": "h"},
      {"id": ")" + std::string(65, 'x') +
                        R"(", "udp": "h"},
      {"id": ")" + std::string(64, 'y') +
                        R"(", "udp": "h"},
      {"id": "url", "udp": "https://x.test/"}, 5)");
  ASSERT_EQ(d.masters.size(), 2u);
  EXPECT_EQ(d.masters[0].id, "mixed");
  EXPECT_EQ(d.masters[0].udp, std::vector<std::string>{"h:27010"});
  EXPECT_EQ(d.masters[1].id, std::string(64, 'y'));
}

TEST(DirectoryParse, EndpointsGamesRegionsAndTexts) {
  std::string nine;
  // Every entry ends with a comma, so the run can be followed directly by "udp.host" in the list
  // below.
  for (int i = 0; i < 9; ++i) nine += R"("https://h.test/)" + std::to_string(i) + R"(",)";
  const auto d = parsed(R"({"id": "a", "http": ["https://A.test/x", "https://a.test/x", )" + nine +
                        R"( "udp.host"], "udp": ["Up.Host", "up.host:27010", "https://u.test/"],
      "games": [10, -1, 2.5, "20", 4294967296, 20],
      "regions": ["EUROPE", "europe", "mars"], "region": "Asia",
      "name": "\u0001\u0002", "operator": "  Op\u202e  ", "website": "ftp://x",
      "description": "d\u0007esc"},
    {"id": "b", "udp": "h", "regions": [], "region": "Europe", "website": "HTTPS://x"},
    {"id": "c", "udp": "h", "regions": null, "region": "Europe", "website": "https://x"})");
  ASSERT_EQ(d.masters.size(), 3u);
  const auto& a = d.masters[0];
  // The limit is 8 URLs. The second spelling of A.test is a duplicate despite its case, so the
  // list holds that URL and h.test/0 to h.test/6. Duplicates do not use up places.
  ASSERT_EQ(a.http.size(), 8u);
  EXPECT_EQ(a.http[0], "https://A.test/x");
  EXPECT_EQ(a.http[1], "https://h.test/0");
  // Up.Host is lower-cased and gets the default port 27010, which makes it equal to the second
  // entry; the URL is dropped.
  EXPECT_EQ(a.udp, std::vector<std::string>{"up.host:27010"});
  // Only whole numbers that fit 32 bits are kept; 4294967296 is one too large, and "20" is a
  // string.
  EXPECT_EQ(a.games, (std::vector<std::uint32_t>{10, 20}));
  // A usable "regions" list takes precedence over "region", so Asia is ignored; the repeat and the
  // unknown name are dropped.
  EXPECT_EQ(a.regions, std::vector<Region>{Region::Europe});
  // The name consists of control characters only, so nothing is left after cleaning and the id
  // takes its place.
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.operator_name, "Op");
  EXPECT_FALSE(a.website);
  EXPECT_EQ(a.description, "desc");
  // An empty "regions" list still counts as given, so "region" is not consulted. For the third
  // master the list is null, and there "region" is used.
  EXPECT_TRUE(d.masters[1].regions.empty());
  EXPECT_FALSE(d.masters[1].website);
  EXPECT_EQ(d.masters[2].regions, std::vector<Region>{Region::Europe});
  EXPECT_EQ(d.masters[2].website, "https://x");
  // A URL is no UDP address: with nothing under "http" the master is refused.
  EXPECT_TRUE(parsed(R"({"id": "u", "udp": "https://x.test/"})").masters.empty());
}

TEST(DirectoryParse, Status) {
  const auto d = parsed(R"({"id": "a", "udp": "h", "status": {"ok": "yes"}},
    {"id": "b", "udp": "h", "status": {"ok": true}},
    {"id": "c", "udp": "h", "status": {"latency_ms": 12.7, "servers": 5000000000,
      "checked_at": 0, "error": "  bad\u202e thing ", "endpoint": null, "other": []}},
    {"id": "d", "udp": "h", "status": {"latency_ms": -1, "checked_at": 1.5e9}})");
  ASSERT_EQ(d.masters.size(), 4u);
  // A status whose only field has the wrong type is no status, but the master itself stays.
  EXPECT_FALSE(d.masters[0].status);
  EXPECT_EQ(d.masters[1].status, (dir::MasterStatus{true, {}, {}, {}, {}, {}}));
  const auto& c = *d.masters[2].status;
  // 12.7 is cut to 12, and 5000000000 is clamped to the largest 32-bit value instead of wrapping
  // round.
  EXPECT_EQ(c.latency_ms, 12u);
  EXPECT_EQ(c.servers, 4294967295u);
  // A check time of 0 means there was none, so the field stays empty.
  EXPECT_FALSE(c.checked_at);
  EXPECT_EQ(c.error, "bad thing");
  EXPECT_FALSE(d.masters[3].status->latency_ms);
  // The exponent form is accepted here because 1.5e9 is a whole number.
  EXPECT_EQ(d.masters[3].status->checked_at, 1500000000);
}

// A key given twice damages only the master or the status it is in; the cache written
// from such an answer reads the same.
TEST(DirectoryParse, AKeyTwiceInsideAMasterDropsOnlyThatMaster) {
  // Master a repeats a key of its own and is dropped. In b the repeat is inside the status, so
  // only the status goes. In c it is inside an unknown key, which costs nothing.
  const auto text = answer(R"({"id": "a", "udp": "h", "udp": "g"},
    {"id": "b", "udp": "h", "status": {"ok": true, "ok": false}},
    {"id": "c", "udp": "h", "x": {"y": 1, "y": 2}},
    {"id": "d", "udp": "h"})");
  const auto d = dir::parse(text);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->masters.size(), 3u);
  EXPECT_EQ(d->masters[0].id, "b");
  EXPECT_FALSE(d->masters[0].status);
  EXPECT_EQ(d->masters[1].id, "c");
  EXPECT_EQ(d->masters[2].id, "d");

  fakes::TempFolder folder;
  // The original text is saved with its repeated keys, so loading has to tolerate them in the same
  // way.
  ASSERT_TRUE(dir::save_cache(folder.path(), 7, text));
  const auto cached = dir::load_cache(folder.path());
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->second, *d);

  // Twice at the top is no directory answer.
  const auto top = dir::parse(R"({"version": 1, "version": 1, "masters": []})");
  ASSERT_FALSE(top);
  EXPECT_TRUE(top.error().starts_with("invalid JSON: duplicate")) << top.error();
}

TEST(DirectoryBuiltIn, TwoMastersNamedByTheirHosts) {
  // The fields are positional: maker domain, maker master host, community name, community domain,
  // community hosts.
  dir::BuiltinHosts hosts{
      "maker.test", "master.maker.test", "Keep", "keep.test", {"ms1.keep.test", "MS2.keep.test"}};
  auto d = dir::parse(dir::builtin_text(hosts));
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->masters.size(), 2u);
  EXPECT_EQ(d->updated_at, 1795372000);
  const auto& maker = d->masters[0];
  EXPECT_EQ(maker.id, "vantro");
  EXPECT_EQ(maker.name, "vantro");
  EXPECT_EQ(maker.operator_name, "maker.test");
  EXPECT_EQ(maker.website, "https://maker.test");
  EXPECT_EQ(maker.description, "Every vantro game server, with names and city groups.");
  EXPECT_EQ(maker.http, std::vector<std::string>{"https://master.maker.test/v1/servers"});
  EXPECT_EQ(maker.udp, std::vector<std::string>{"master.maker.test:27010"});
  EXPECT_EQ(maker.games, (std::vector<std::uint32_t>{10, 20}));
  EXPECT_EQ(maker.regions, std::vector<Region>{Region::Europe});
  const auto& community = d->masters[1];
  // The id is the lower-cased form of "Keep", while the name keeps the spelling given.
  EXPECT_EQ(community.id, "keep");
  EXPECT_EQ(community.name, "Keep");
  EXPECT_EQ(community.operator_name, "keep.test");
  // The community domain serves only as the operator name and is not turned into a website.
  EXPECT_FALSE(community.website);
  EXPECT_EQ(community.description, "Community HL1 master server (listed in MasterServers.vdf).");
  EXPECT_TRUE(community.http.empty());
  EXPECT_EQ(community.udp,
            (std::vector<std::string>{"ms1.keep.test:27010", "ms2.keep.test:27010"}));
  EXPECT_EQ(community.games, std::vector<std::uint32_t>{10});
  EXPECT_EQ(community.regions, std::vector<Region>{Region::World});
}

TEST(DirectoryBuiltIn, HostsFromTheBuildSettings) {
  // The third argument is a comma-separated list: first the id, then the domain, then any number
  // of hosts. Spaces are trimmed and the empty item between two commas is skipped.
  const auto hosts =
      dir::builtin_hosts(" maker.test ", "master.maker.test", "keep, keep.test,ms1.keep.test,,ms2");
  EXPECT_EQ(hosts.maker_domain, "maker.test");
  EXPECT_EQ(hosts.maker_master_host, "master.maker.test");
  EXPECT_EQ(hosts.community_id, "keep");
  EXPECT_EQ(hosts.community_domain, "keep.test");
  EXPECT_EQ(hosts.community_hosts, (std::vector<std::string>{"ms1.keep.test", "ms2"}));
  const auto none = dir::builtin_hosts("", "", "");
  EXPECT_TRUE(none.community_id.empty());
  EXPECT_TRUE(none.community_hosts.empty());
}

TEST(DirectoryBuiltIn, MastersWithoutHostsAreLeftOut) {
  // With no hosts at all the text is still a valid directory, with an empty list and the same
  // update time.
  auto none = dir::parse(dir::builtin_text(dir::BuiltinHosts{}));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->masters.empty());
  EXPECT_EQ(none->updated_at, 1795372000);

  // One host is enough for the community master; its domain may be empty.
  auto community_only =
      dir::parse(dir::builtin_text(dir::BuiltinHosts{"", "", "keep", "", {"ms1.keep.test"}}));
  ASSERT_TRUE(community_only);
  ASSERT_EQ(community_only->masters.size(), 1u);
  EXPECT_EQ(community_only->masters[0].id, "keep");
}

// Every build carries the two masters (a plain build under the "example" domain, a packaged
// one under the hosts its packager set), named by hosts, never by literal addresses.
TEST(DirectoryBuiltIn, ThisBuildCarriesTheMakersAndTheCommunityMaster) {
  auto built = dir::parse(dir::builtin_text());
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(built->masters.size(), 2u);
  EXPECT_EQ(built->masters[0].id, "vantro");
  EXPECT_EQ(built->masters[0].games, (std::vector<std::uint32_t>{10, 20}));
  EXPECT_EQ(built->masters[1].games, std::vector<std::uint32_t>{10});
  EXPECT_EQ(built->masters[1].udp.size(), 2u);
  for (const auto& m : built->masters) {
    // A dotted IPv4 literal starts with a digit, so a leading letter shows that the address is a
    // host name.
    for (const auto& a : m.udp) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(a[0]))) << a;
  }
  // An empty variable counts as unset, so this checks the built-in address whatever the
  // surrounding environment holds.
  test_support::EnvVar env("QLM_MASTERS_API", "");
  EXPECT_EQ(dir::api_url(), "https://" + dir::builtin_hosts().maker_master_host + "/v1/masters");
}

TEST(DirectoryCache, RoundTripAndRefusals) {
  fakes::TempFolder folder;
  EXPECT_FALSE(dir::load_cache(folder.path()));
  // The unknown key with a fractional number checks that extra content does not get in the way of
  // the round trip.
  const auto text = answer(R"({"id": "a", "udp": "h", "x": 1.25})", R"("updated_at": 5, )");
  ASSERT_TRUE(dir::save_cache(folder.path(), 1234, text));
  auto cached = dir::load_cache(folder.path());
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->first, 1234);
  EXPECT_EQ(cached->second, *dir::parse(text));

  // Both parts must be good: fetchedAt has to be an integer that fits 64 signed bits, and the
  // directory must pass the parser. 9223372036854775808 is one past the largest such value.
  const std::string refused[] = {
      R"({"fetchedAt": 1.5, "directory": {"version": 1, "masters": []}})",
      R"({"fetchedAt": 1, "directory": {"version": 2, "masters": []}})",
      R"({"fetchedAt": 1})",
      R"({"fetchedAt": 9223372036854775808, "directory": {"version": 1, "masters": []}})",
      R"([])",
      "not json",
  };
  for (const auto& body : refused) {
    folder.write("masters-directory.json", body);
    EXPECT_FALSE(dir::load_cache(folder.path())) << body;
  }
  folder.write("masters-directory.json",
               R"({"fetchedAt": -3, "directory": {"version": 1, "masters": []}})");
  // The time is not checked for plausibility; a negative one is read back unchanged.
  EXPECT_EQ(dir::load_cache(folder.path())->first, -3);

  const auto before = folder.read("masters-directory.json");
  // The text is parsed before anything is written, so bad text returns the syntax error and the
  // previous cache stays as it was.
  auto bad = dir::save_cache(folder.path(), 1, "nope");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find(" at line "), std::string::npos);
  EXPECT_EQ(folder.read("masters-directory.json"), before);
}

TEST(DirectoryFetch, AnswersAndFailures) {
  qlm_core::runtime::Runtime rt{1, 2};
  fakes::HttpServer server;
  // This variant takes a whole URL and returns only the error, for calls that do not go to the
  // local server.
  auto fetch_url = [&](std::string url) {
    return asio::co_spawn(rt.executor(), dir::fetch(std::move(url)), asio::use_future)
        .get()
        .error();
  };
  auto fetch = [&](std::string path) {
    return asio::co_spawn(rt.executor(), dir::fetch(server.url(path)), asio::use_future).get();
  };
  const auto good = answer(R"({"id": "a", "udp": "h"})");
  server.on("/ok", fakes::HttpReply::json(good));
  server.on("/500", fakes::HttpReply::json("{}", 500));
  server.on("/v2", fakes::HttpReply::json(R"({"version": 2, "masters": []})"));
  // \xe9 is é in Latin-1, but as a lone byte it is invalid UTF-8.
  server.on("/latin1",
            fakes::HttpReply::json("{\"version\": 1, \"masters\": [], \"x\": \"\xe9\"}"));
  // This is 2 MiB plus one byte, the smallest body over the limit.
  fakes::HttpReply big = fakes::HttpReply::json(std::string(2097153, ' '));
  server.on("/big", big);

  auto ok = fetch("/ok");
  ASSERT_TRUE(ok) << ok.error();
  // The fetch returns the received text along with the parsed directory, which gives the caller
  // the exact text that save_cache takes.
  EXPECT_EQ(ok->first, good);
  EXPECT_EQ(ok->second.masters.size(), 1u);
  EXPECT_EQ(fetch("/500").error(), "protocol error: HTTP 500 Internal Server Error");
  EXPECT_EQ(fetch("/v2").error(), "unsupported directory version 2");
  EXPECT_EQ(fetch("/latin1").error(), "the directory is not UTF-8");
  EXPECT_NE(fetch("/big").error().find("response larger than 2097152 bytes"), std::string::npos);

  {
    // A set variable replaces the built-in address, and its outer spaces are trimmed.
    test_support::EnvVar env("QLM_MASTERS_API", "  http://127.0.0.1:1/x  ");
    EXPECT_EQ(dir::api_url(), "http://127.0.0.1:1/x");
  }
  {
    // Spaces alone count as unset. A build without a maker host then has no address, and api_url
    // returns an empty string, the input that fetch answers with kNoAddress below.
    test_support::EnvVar env("QLM_MASTERS_API", "   ");
    const auto host = dir::builtin_hosts().maker_master_host;
    EXPECT_EQ(dir::api_url(), host.empty() ? "" : "https://" + host + "/v1/masters");
  }
  // The text reaches the user: it names no environment variable.
  EXPECT_EQ(fetch_url(""), dir::kNoAddress);
  EXPECT_EQ(std::string(dir::kNoAddress).find("QLM_"), std::string::npos);
}

}  // namespace
