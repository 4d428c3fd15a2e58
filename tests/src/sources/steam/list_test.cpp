/*
 * Runs the Steam source inside a server list against a local HTTP server and checks what reaches
 * the rows, the status text and the fetch counters. A fetch goes from ListFetch through the source
 * to the server, and its events are applied while pump_until runs; the ping round that follows is
 * recorded by size. The last test builds a whole Browser instead and searches its stderr output
 * and files for the key. A key must be saved before a fetch, or no request would go out.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/http_server.h"
#include "sources/steam/steam_source.h"
#include "src/state/servers/fixture.h"
#include "state/browser/browser.h"
#include "state/browser/list_fetch.h"
#include "steam_test.h"

namespace {

using fakes::HttpReply;
using fakes::HttpServer;
using persist::layout::SourceTab;
using servers_test::pump_until;
using sources::steam::KeyStatus;
using sources::steam::SteamKey;
using sources::steam::SteamQuery;
using sources::steam::SteamSource;
using state::servers::ServerListState;
using namespace steam_test;
using namespace std::chrono_literals;

// The Steam source with its rounds recorded instead of sent, and the thread its fetch
// future ended on.
class Watched : public SteamSource {
 public:
  using SteamSource::SteamSource;

  asio::awaitable<void> fetch(qlm_core::runtime::Sender<sources::SourceEvent> sender) override {
    auto op = SteamSource::fetch(std::move(sender));
    // The slot is passed as its own shared_ptr to a static coroutine, so storing the thread id
    // after the fetch does not need this object to be alive.
    return watch(std::move(op), ended_on);
  }
  asio::awaitable<void> ping_round(std::vector<services::query::Target> targets,
                                   persist::settings::Settings,
                                   qlm_core::runtime::Sender<services::query::Answer>,
                                   services::query::CancelFlag) override {
    // The round may run on another thread than the test that calls round_sizes, so both take the
    // lock. Nothing is awaited while it is held, so it is released on the thread that took it.
    std::lock_guard lock(mutex);
    rounds.push_back(targets.size());
    co_return;
  }
  std::vector<std::size_t> round_sizes() {
    std::lock_guard lock(mutex);
    return rounds;
  }

  std::mutex mutex;
  std::vector<std::size_t> rounds;
  std::shared_ptr<std::atomic<std::thread::id>> ended_on =
      std::make_shared<std::atomic<std::thread::id>>();

 private:
  static asio::awaitable<void> watch(asio::awaitable<void> op,
                                     std::shared_ptr<std::atomic<std::thread::id>> ended_on) {
    co_await std::move(op);
    ended_on->store(std::this_thread::get_id());
  }
};

class SteamList : public servers_test::ListFixture {
 protected:
  SteamList() {
    key = SteamKey::in_memory();
    EXPECT_TRUE(run_on(runtime, key->save(kKey)));
    SteamQuery q;
    q.timeout = 30s;  // only ends a hung fetch: a busy machine can be slow
    q.app_id = 10;
    q.limit = 10000;
    source = std::make_shared<Watched>(key, q);
    list =
        ServerListState::remote(SourceTab::Internet, source, env(false), "No servers from Steam.");
  }
  // One fetch, asked of the server and applied (the list may still show the last one's end
  // while the new fetch starts).
  bool fetched() {
    const auto asked = server.requests().size();
    state::browser::ListFetch::of(*list).fetch(true);
    return pump_until(
        [&] { return server.requests().size() > asked && list->loaded() && !list->fetching(); });
  }

  // Members are built in declaration order: base needs the url of the server, and both are ready
  // before the constructor body creates the source.
  HttpServer server;
  EnvVar base{"QLM_STEAM_API_BASE", server.url("/").c_str()};
  std::shared_ptr<SteamKey> key;
  std::shared_ptr<Watched> source;
  std::unique_ptr<ServerListState> list;
};

TEST_F(SteamList, TenThousandServersAreReadOffTheUiThreadAndQueried) {
  server.on(kPath, HttpReply::json(answer_of(10000)));
  ASSERT_TRUE(fetched());
  EXPECT_EQ(list->list().entries().size(), 10000u);
  EXPECT_FALSE(list->status_text());
  EXPECT_EQ(source->stats().servers, 10000u);
  // The reply holds 10000 servers and the limit is 10000, which counts as reached.
  EXPECT_TRUE(source->stats().limit_reached);
  const auto ended_on = source->ended_on->load();
  // A default id would mean that watch stored nothing, so this check has to hold before the
  // comparison with the test's own thread means anything.
  EXPECT_NE(ended_on, std::thread::id());
  EXPECT_NE(ended_on, std::this_thread::get_id());
  // The round needs its own wait, since fetched() returns as soon as the list is loaded.
  ASSERT_TRUE(pump_until([&] { return !source->round_sizes().empty(); }));
  EXPECT_EQ(source->round_sizes(), std::vector<std::size_t>{10000});
}

TEST_F(SteamList, RepeatedAddressesBecomeOneRowEach) {
  server.on(kPath, HttpReply::json(answer({address(1), address(2), address(1), address(2)})));
  ASSERT_TRUE(fetched());
  ASSERT_EQ(list->list().entries().size(), 2u);
  EXPECT_EQ(list->list().entries()[0].id, "goldsrc:" + address(1));
  // The counter takes the 4 servers of the reply as received, while the list keeps 2 rows.
  EXPECT_EQ(source->stats().servers, 4u);
}

TEST_F(SteamList, ARejectedKeyBecomesTheStatusOfTheList) {
  server.on(kPath, HttpReply::json(answer_of(3)));
  ASSERT_TRUE(fetched());
  // The good fetch before this one counted 3 servers, so the empty stats below show that a failed
  // fetch clears the counters.
  server.on(kPath, HttpReply::json("{}", 403));
  ASSERT_TRUE(fetched());
  EXPECT_EQ(list->status_text(),
            "Steam rejected the Web API key (HTTP 403). Check it, or paste another one in the "
            "key field.");
  EXPECT_EQ(key->status(), KeyStatus::Rejected);
  EXPECT_EQ(source->stats(), sources::steam::FetchStats{});
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SteamList, TheBrowsersInternetListUsesTheSteamSourceAndKeepsTheKeyOutOfFiles) {
  EnvVar memory("QLM_NO_KEYCHAIN", "1");
  EnvVar no_limit("QLM_STEAM_LIMIT", nullptr);
  // Capturing starts before the browser exists and ends after it is destroyed, so startup and
  // shutdown output is searched too.
  testing::internal::CaptureStderr();
  auto browser = std::make_unique<state::browser::Browser>(env(), nullptr, dir.path(), 0,
                                                           SourceTab::Favorites);
  auto steam = browser->steam();
  ASSERT_TRUE(steam);
  EXPECT_TRUE(steam->key()->kept_in_memory());
  EXPECT_EQ(steam->query().limit, 10000u);
  settings.steamListLimit = 300;
  settings.steamListTimeoutSec = 7;
  apply_settings();
  EXPECT_EQ(steam->query().limit, 300u);
  EXPECT_EQ(steam->query().timeout, 7s);
  browser->set_steam_game(730);
  EXPECT_EQ(steam->title(), "Steam: Counter-Strike 2");

  // The key and the reply have to be in place before set_active, because switching to the Internet
  // tab starts the fetch.
  ASSERT_TRUE(run_on(runtime, steam->key()->save(kKey)));
  server.on(kPath, HttpReply::json(answer({"127.0.0.1:9", "127.0.0.1:9"})));
  browser->set_active(SourceTab::Internet);
  auto& internet = browser->list(SourceTab::Internet);
  ASSERT_TRUE(pump_until([&] { return internet.loaded() && !internet.fetching(); }));
  EXPECT_EQ(internet.list().entries().size(), 1u);
  ASSERT_EQ(server.requests().size(), 1u);
  // The app id comes from set_steam_game and the limit from the changed settings. Backslashes are
  // percent-encoded, so the filter \appid\730 is sent as %5Cappid%5C730.
  EXPECT_EQ(server.requests()[0].target,
            std::string(kPath) + "?key=" + kKey + "&filter=%5Cappid%5C730&limit=300");
  browser.reset();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(kKey), std::string::npos);
  int files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!item.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(read_all(item.path()).find(kKey), std::string::npos) << item.path();
  }
  // With no files the loop would compare nothing and still pass, so at least one is required.
  EXPECT_GT(files, 0);
}

}  // namespace
