/*
 * Runs the Steam list source against a local fake HTTP server and checks its requests, its events
 * and the state it leaves behind. The fixture points QLM_STEAM_API_BASE at that server and keeps a
 * key in memory; its fetch() runs one fetch to the end and drains the channel. Events are compared
 * as short words: E500 is a chunk of 500 entries, D is the end, and F: is a failure with its text.
 * The chunk tests call send_servers directly, and the last test builds a query from settings and
 * environment without fetching.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/keychain/memory_store.h"
#include "core/steam/key.h"
#include "fakes/http_server.h"
#include "sources/steam/steam_source.h"
#include "steam_test.h"

namespace {

using fakes::HttpReply;
using fakes::HttpServer;
using qlm_core::steam::SteamServer;
using sources::SourceEvent;
using sources::steam::FetchStats;
using sources::steam::KeyStatus;
using sources::steam::SteamKey;
using sources::steam::SteamQuery;
using sources::steam::SteamSource;
using namespace steam_test;
using namespace std::chrono_literals;

const std::string kRejected403 =
    "Steam rejected the Web API key (HTTP 403). Check it, or paste another one in the key field.";
const std::string kRate = "Steam rate limit reached (HTTP 429). Wait a minute, then Refresh.";

// Gives the exact request target to expect. The filter is percent-encoded, %5C being a backslash,
// and more goes inside the filter, before the limit: target(730, 250) ends in
// %5Cappid%5C730&limit=250.
std::string target(std::uint32_t app_id, std::uint32_t limit, const std::string& more = "") {
  return std::string(kPath) + "?key=" + kKey + "&filter=%5Cappid%5C" + std::to_string(app_id) +
         more + "&limit=" + std::to_string(limit);
}

class SteamFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    key = SteamKey::in_memory();
    // Without a saved key a fetch fails before it sends a request, so the other tests depend on
    // this step.
    ASSERT_TRUE(run_on(rt, key->save(kKey)));
  }

  SteamQuery query(std::uint32_t app_id = 730, std::uint32_t limit = 1500) {
    SteamQuery q;
    // The longest limit the client allows: these fetches end on their answers, never on the
    // clock, however slow the machine (the time-out has a test of its own).
    q.timeout = 60s;
    q.app_id = app_id;
    q.limit = limit;
    return q;
  }

  // Runs one whole fetch and gives every event it sent.
  std::vector<SourceEvent> fetch(SteamSource& source) {
    // The sender moves into the fetch and the events wait in the channel, so drain() after the run
    // returns the whole sequence in order.
    auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
    auto op = source.fetch(std::move(tx));
    run_on(rt, std::move(op));
    return rx.drain();
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }

  qlm_core::runtime::Runtime rt{1, 2};
  HttpServer server;
  // Declared after server because it needs the server's address, and members are built in the
  // order they are declared.
  EnvVar base{"QLM_STEAM_API_BASE", server.url("/").c_str()};
  std::shared_ptr<SteamKey> key;
};

TEST_F(SteamFetch, AsksForTheGameWithTheQueryOfTheMomentTheFetchStarted) {
  server.on(kPath, HttpReply::json(answer({})));
  SteamSource source(key, query(730, 250));
  EXPECT_EQ(source.title(), "Steam: Counter-Strike 2");
  auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
  // The operation is created here but runs only after the settings and the game have changed. The
  // source therefore has to take its query when fetch() is called, not when the work starts.
  auto op = source.fetch(std::move(tx));
  // Changes after the fetch began reach only the next fetch.
  persist::settings::Settings settings;
  settings.steamListLimit = 100;
  settings.steamListTimeoutSec = 5;
  {
    // The environment limit goes before the settings, so it is unset here to let steamListLimit
    // take effect.
    EnvVar no_limit("QLM_STEAM_LIMIT", nullptr);
    source.apply_settings(settings);
  }
  source.set_app_id(4920);
  run_on(rt, std::move(op));
  EXPECT_EQ(words(rx.drain()), std::vector<std::string>{"D"});
  // An id the source has no name for is shown as its number.
  EXPECT_EQ(source.title(), "Steam: App 4920");
  EXPECT_EQ(source.query().timeout, 5s);
  fetch(source);
  // The first request still asks for 730 with limit 250; the second has the new game and the limit
  // of 100.
  EXPECT_EQ(targets(), (std::vector<std::string>{target(730, 250), target(4920, 100)}));
  EXPECT_EQ(source.stats(), FetchStats{});
}

TEST_F(SteamFetch, DeliversChunksOfFiveHundredThenDone) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 1234; ++i) addresses.push_back(address(i));
  addresses[3] = addresses[2];  // a repeat is handed on; the list keeps one row per id
  server.on(kPath, HttpReply::json(answer(addresses)));
  SteamSource source(key, query());
  auto events = fetch(source);
  // 1234 servers make two full chunks and a rest of 234, and Done follows as an event of its own.
  EXPECT_EQ(words(events), (std::vector<std::string>{"E500", "E500", "E234", "D"}));
  const auto& first = std::get<SourceEvent::Entries>(events[0].value).entries;
  EXPECT_EQ(first[0].id, "goldsrc:" + address(0));
  ASSERT_TRUE(first[0].report);
  EXPECT_EQ(first[0].report->name, "Server 0");
  EXPECT_EQ(first[3].id, first[2].id);
  const auto& last = std::get<SourceEvent::Entries>(events[2].value).entries;
  EXPECT_EQ(last.back().address, address(1233));
  // The count is of servers received, so the repeated address is included.
  EXPECT_EQ(source.stats(), (FetchStats{1234, false, false}));
}

TEST_F(SteamFetch, AFullAnswerIsAskedForAgainInTwoHalvesAndReachesTheLimit) {
  // The reply depends on the path alone, so both follow-up requests get the same 10000 servers
  // again. The total still has to stop at the limit.
  server.on(kPath, HttpReply::json(answer_of(10000)));
  SteamSource source(key, query(10, 10000));
  auto events = fetch(source);
  // 10000 servers in chunks of 500 make 20 events, and Done is the 21st.
  ASSERT_EQ(events.size(), 21u);
  EXPECT_EQ(word(events[19]), "E500");
  EXPECT_EQ(word(events[20]), "D");
  EXPECT_EQ(source.stats(), (FetchStats{10000, true, false}));
  // A full answer is asked for again as non-empty and empty servers.
  auto asked = targets();
  // The two halves may reach the server in either order, so they are sorted before comparing. The
  // first request stays in place, since the unsplit question must come first.
  std::sort(asked.begin() + 1, asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{target(10, 10000), target(10, 10000, "%5Cempty%5C1"),
                                             target(10, 10000, "%5Cnoplayers%5C1")}));
}

TEST_F(SteamFetch, AnEmptyAnswerSendsOnlyDone) {
  // A response object without a server list means no servers, unlike a missing response object,
  // which is an error.
  server.on(kPath, HttpReply::json("{\"response\":{}}"));
  SteamSource source(key, query());
  EXPECT_EQ(words(fetch(source)), std::vector<std::string>{"D"});
  EXPECT_EQ(source.stats(), FetchStats{});
}

TEST(SteamChunks, UnusableAddressesAreSkippedAndAnEmptyChunkIsStillSent) {
  // Chunks are cut before bad addresses are dropped. The first 500 are all unusable and give E0;
  // the remaining two, one of them good, give E1.
  std::vector<SteamServer> servers(502);
  for (std::size_t i = 0; i < servers.size(); ++i) servers[i].addr = "not an address";
  servers[501].addr = "127.0.0.1:27015";
  servers[501].appid = 730;
  auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
  // send_servers adds Done itself, so a caller must not send a second one.
  EXPECT_TRUE(sources::steam::send_servers(servers, tx));
  auto events = rx.drain();
  EXPECT_EQ(words(events), (std::vector<std::string>{"E0", "E1", "D"}));
  EXPECT_EQ(std::get<SourceEvent::Entries>(events[1].value).entries[0].id,
            "source:127.0.0.1:27015");
}

TEST(SteamChunks, AGoneReceiverStopsTheDelivery) {
  std::vector<SteamServer> servers(1200);
  for (auto& s : servers) s.addr = "127.0.0.1:27015";
  // Moving the receiver into a block destroys it at the closing brace, while the sender lives on.
  // The false result tells the caller that nobody is listening.
  auto [tx, rx] = qlm_core::runtime::make_channel<SourceEvent>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(sources::steam::send_servers(servers, tx));
}

// One server reply with what must follow from it: the failure text, the state of the key and the
// statistics.
struct FailureCase {
  const char* name;
  HttpReply reply;
  std::string text;
  KeyStatus status;
  FetchStats stats;
};

TEST_F(SteamFetch, EveryFailureIsOneTextAndTheStatisticsFollowIt) {
  HttpReply named = HttpReply::json("{}", 500);
  named.reason = "Internal Server Error";
  // Only 401 and 403 mark the key as rejected, and only 429 sets the rate limit flag. The other
  // failures leave the key as present and the statistics at their defaults.
  const FailureCase cases[] = {
      {"403", HttpReply::json("{}", 403), kRejected403, KeyStatus::Rejected, {}},
      {"401",
       HttpReply::json("{}", 401),
       "Steam rejected the Web API key (HTTP 401). Check it, or paste another one in the key "
       "field.",
       KeyStatus::Rejected,
       {}},
      {"429", HttpReply::json("{}", 429), kRate, KeyStatus::Present, {0, false, true}},
      {"500",
       named,
       "Steam: Steam Web API error: HTTP 500 Internal Server Error",
       KeyStatus::Present,
       {}},
      {"invalid JSON",
       HttpReply::json("{\"response\":{\"servers\":[{]}}"),
       "Steam: unexpected Steam response: invalid JSON (syntax error)",
       KeyStatus::Present,
       {}},
      {"no response",
       HttpReply::json("{\"other\":1}"),
       "Steam: unexpected Steam response: no \"response\" object",
       KeyStatus::Present,
       {}},
  };
  for (const auto& c : cases) {
    // A new key for each case, because a rejection is remembered in the key and would spill into
    // the next one.
    auto fresh = SteamKey::in_memory();
    ASSERT_TRUE(run_on(rt, fresh->save(kKey)));
    server.on(kPath, c.reply);
    SteamSource source(fresh, query());
    EXPECT_EQ(words(fetch(source)), std::vector<std::string>{"F:" + c.text}) << c.name;
    EXPECT_EQ(fresh->status(), c.status) << c.name;
    EXPECT_EQ(source.stats(), c.stats) << c.name;
  }
}

TEST_F(SteamFetch, RateLimitIsClearedByTheNextGoodFetch) {
  server.on(kPath, HttpReply::json("{}", 429));
  SteamSource source(key, query());
  fetch(source);
  EXPECT_TRUE(source.stats().rate_limited);
  // Registering the path again replaces the earlier reply, so the same source now meets a working
  // server and must drop its rate limit flag.
  server.on(kPath, HttpReply::json(answer_of(2)));
  EXPECT_EQ(words(fetch(source)), (std::vector<std::string>{"E2", "D"}));
  EXPECT_EQ(source.stats(), (FetchStats{2, false, false}));
}

TEST_F(SteamFetch, AServerThatStallsIsEndedByTheDeadline) {
  server.on(kPath, HttpReply::stall());
  auto q = query();
  // Short enough to keep the test quick. The message rounds up to whole seconds, so 300 ms reads
  // as 1 s and not 0 s.
  q.timeout = 300ms;
  SteamSource source(key, q);
  EXPECT_EQ(words(fetch(source)),
            std::vector<std::string>{"F:Steam: Steam did not answer within 1 s"});
  // A stall after the headers and part of the body ends the same way.
  HttpReply partial = HttpReply::json(answer_of(50));
  // The deadline covers the whole exchange: data that has already arrived neither extends it nor
  // is delivered as a partial list.
  partial.stall_after = 100;
  server.on(kPath, partial);
  EXPECT_EQ(words(fetch(source)),
            std::vector<std::string>{"F:Steam: Steam did not answer within 1 s"});
}

TEST_F(SteamFetch, NothingIsAskedWithoutAKeyOrWithARefusedBase) {
  // The hint depends on where the key would be kept, so the in-memory and keychain sources are
  // checked apart.
  SteamSource none(SteamKey::in_memory(), query());
  EXPECT_EQ(words(fetch(none)),
            std::vector<std::string>{"F:Steam: no Web API key yet. Paste yours in the key field; "
                                     "it is kept in memory until the app quits."});
  EXPECT_EQ(none.key()->status(), KeyStatus::Missing);

  auto store = std::make_shared<qlm_core::keychain::MemoryStore>();
  SteamSource keychain(SteamKey::in_store(
                           store, [] { return true; }, 2000ms),
                       query());
  EXPECT_EQ(words(fetch(keychain)),
            std::vector<std::string>{"F:Steam: no Web API key yet. Paste yours in the key field; "
                                     "it is kept in the OS keychain only."});

  // A stored key that is not 32 hexadecimal digits is never sent.
  ASSERT_TRUE(store->set(qlm_core::steam::key::kService, qlm_core::steam::key::kAccount,
                         "0123456789abcdef0123456789abcdeZ"));
  // The stored text has the right length of 32 and just its last character, Z, is wrong, so
  // checking the length alone would let it pass.
  SteamSource bad(SteamKey::in_store(
                      store, [] { return true; }, 2000ms),
                  query());
  EXPECT_EQ(words(fetch(bad)),
            std::vector<std::string>{
                "F:Steam: invalid Steam Web API key: a key is 32 hexadecimal characters"});

  EnvVar refused("QLM_STEAM_API_BASE", "http://192.0.2.9/");
  // This key is valid, so the refusal comes from the base address alone, which is not a loopback
  // one.
  SteamSource source(key, query());
  EXPECT_EQ(words(fetch(source)),
            std::vector<std::string>{"F:Steam: QLM_STEAM_API_BASE must be an "
                                     "http://127.0.0.1:<port> (loopback) address"});
  // The three key checks ran while the base still pointed at this server, so a request from them
  // would be listed here.
  EXPECT_TRUE(targets().empty());
}

TEST_F(SteamFetch, TheKeyReachesNoTextAndNoStandardError) {
  SteamSource source(key, query());
  std::vector<std::string> texts;
  // Capturing covers the three fetches below, so text written to standard error is searched for
  // the key as well.
  testing::internal::CaptureStderr();
  // Steam echoing the key back in its reason, its body or a broken answer.
  HttpReply echo = HttpReply::json(std::string("{\"key\":\"") + kKey + "\"}", 502);
  // The expected text says "Bad Gateway", so the reason sent by the server must not be passed on.
  echo.reason = std::string("Bad ") + kKey;
  server.on(kPath, echo);
  for (const auto& e : fetch(source)) texts.push_back(word(e));
  // The JSON is cut off right after the key, so a parse error that quoted its input would reveal
  // it.
  server.on(kPath, HttpReply::json(std::string("{\"response\":") + kKey));
  for (const auto& e : fetch(source)) texts.push_back(word(e));
  {
    // Nothing listens on a port that was just given back.
    std::string closed;
    {
      // The server lives just for this block, long enough to learn a port that then refuses
      // connections.
      HttpServer gone;
      closed = gone.url("/");
    }
    EnvVar base_gone("QLM_STEAM_API_BASE", closed.c_str());
    for (const auto& e : fetch(source)) texts.push_back(word(e));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // Each of the three fetches must end in exactly one event; otherwise the indexes below would
  // point at the wrong text.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "F:Steam: Steam Web API error: HTTP 502 Bad Gateway");
  EXPECT_EQ(texts[2], "F:Steam: could not reach Steam: connection refused");
  for (const auto& t : texts) EXPECT_EQ(t.find(kKey), std::string::npos) << t;
  EXPECT_EQ(err.find(kKey), std::string::npos) << err;
}

TEST(SteamQueryFromSettings, TimeoutInSecondsAndTheLimitOfTheEnvironmentFirst) {
  persist::settings::Settings settings;
  settings.steamListTimeoutSec = 12;
  settings.steamListLimit = 700;
  // A readable number is brought into the range 1 to 10000, so 0 becomes 1 and 20000 becomes
  // 10000. Outer spaces and a plus sign are allowed. Text that does not parse falls back to the
  // 700 of the settings, and so does 99999999999, which is too large for 32 bits and is not cut to
  // 10000.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {nullptr, 700}, {" 250 ", 250}, {"0", 1},  {"20000", 10000},     {"+5", 5},
      {"-5", 700},    {"abc", 700},   {"", 700}, {"99999999999", 700},
  };
  for (const auto& [value, limit] : cases) {
    EnvVar env("QLM_STEAM_LIMIT", value);
    auto q = sources::steam::query_from_settings(settings, 440);
    EXPECT_EQ(q.limit, limit) << (value ? value : "unset");
    EXPECT_EQ(q.timeout, 12s);
    EXPECT_EQ(q.app_id, 440u);
  }
}

}  // namespace
