#include "services/game_icons/worker.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <QBuffer>
#include <QImage>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <thread>

#include "fakes/http_server.h"
#include "fakes/temp_folder.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using fakes::HttpReply;
using fakes::HttpRequest;
using fakes::HttpServer;
using icons_test::jpeg;
using services::game_icons::GameIcons;
using services::game_icons::Index;
using services::game_icons::WorkerParams;
using namespace std::chrono_literals;

std::string hash_for(std::uint32_t id) {
  return fmt::format("{:040x}", id);
}

std::string badge_png() {
  QImage image(8, 8, QImage::Format_RGBA8888);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The ids of a GetApps query, in order.
std::vector<std::uint32_t> ids_of(const std::string& target) {
  std::vector<std::uint32_t> ids;
  for (auto at = target.find("%5D="); at != std::string::npos; at = target.find("%5D=", at + 1)) {
    ids.push_back(std::uint32_t(std::stoul(target.substr(at + 4))));
  }
  return ids;
}

// Steam on the fake server: GetApps answers every id with an icon (except those in
// `no_icon`), icons are JPEG bytes, and the badge a small PNG.
class Steam {
 public:
  explicit Steam(HttpServer& server) : server_(server) {
    server.on_any([this](const HttpRequest& r) -> std::optional<HttpReply> {
      std::lock_guard lock(mutex_);
      if (r.target.starts_with("/ICommunityService/GetApps/v1/?")) {
        if (apps_status != 200) {
          HttpReply fail;
          fail.status = apps_status;
          return fail;
        }
        std::string apps;
        for (std::uint32_t id : ids_of(r.target)) {
          if (!apps.empty()) apps += ',';
          apps += no_icon.contains(id)
                      ? fmt::format(R"({{"appid":{}}})", id)
                      : fmt::format(R"({{"appid":{},"icon":"{}"}})", id, hash_for(id));
        }
        return HttpReply::json(R"({"response":{"apps":[)" + apps + "]}}");
      }
      if (r.target == "/public/images/v6/ico/ico_vac.png") {
        HttpReply png;
        png.body = badge_png();
        return png;
      }
      if (r.target.starts_with("/steamcommunity/public/images/apps/")) {
        HttpReply icon;
        icon.body = jpeg(100);
        return icon;
      }
      return std::nullopt;
    });
  }
  int apps_status = 200;
  std::set<std::uint32_t> no_icon;

  std::vector<std::string> targets(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      if (r.target.starts_with(prefix)) out.push_back(r.target);
    }
    return out;
  }

 private:
  HttpServer& server_;
  std::mutex mutex_;
};

class IconWorker : public ::testing::Test {
 protected:
  std::shared_ptr<services::game_icons::Steam> fetcher() {
    auto client = std::make_shared<services::update::download::Client>();
    client->request_timeout = 2s;
    return std::make_shared<services::game_icons::Steam>(
        services::game_icons::Bases::all(server.url("")), client);
  }
  std::optional<services::game_icons::Worker> start(std::shared_ptr<GameIcons> cache,
                                                    WorkerParams params = {50, 20ms, 60s}) {
    return services::game_icons::start_with(rt, std::move(cache), fetcher(), params);
  }
  // Waits for n notifications (ids saved; 0 is the badge).
  std::vector<std::uint32_t> saved(services::game_icons::Worker& worker, std::size_t n) {
    std::vector<std::uint32_t> out;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      for (auto id : worker.saved.drain()) out.push_back(id);
      std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  qlm_core::runtime::Runtime rt;
  HttpServer server;
  Steam steam{server};
  fakes::TempFolder dir;
};

TEST_F(IconWorker, FetchesTheBadgeThenMissingIconsInBatchesOfFifty) {
  auto cache = GameIcons::open(dir / "game-icons");
  auto worker = start(cache);
  ASSERT_TRUE(worker);
  EXPECT_FALSE(start(cache));  // one worker per cache
  EXPECT_EQ(saved(*worker, 1), std::vector<std::uint32_t>{0});
  ASSERT_TRUE(cache->vac());
  for (std::uint32_t id = 1; id <= 120; ++id) (void)cache->get(id);
  (void)cache->get(0);
  auto got = saved(*worker, 120);
  ASSERT_EQ(got.size(), 120u);

  auto asked = steam.targets("/ICommunityService/GetApps/v1/");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(ids_of(asked[0]).size(), 50u);
  EXPECT_EQ(ids_of(asked[1]).front(), 51u);
  EXPECT_EQ(ids_of(asked[2]).size(), 20u);
  EXPECT_EQ(ids_of(asked[2]).back(), 120u);
  EXPECT_EQ(steam.targets("/steamcommunity/public/images/apps/1/").front(),
            "/steamcommunity/public/images/apps/1/" + hash_for(1) + ".jpg");
  ASSERT_TRUE(cache->get(7));
  EXPECT_EQ(*cache->get(7), dir / "game-icons" / ("7-" + hash_for(7) + ".jpg"));
  // Each icon is announced as it is saved; the index follows at the end of its batch.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (Index::read(dir / "game-icons").icons.size() < 120u &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(Index::read(dir / "game-icons").icons.size(), 120u);

  // A second run asks for nothing already cached.
  worker.reset();
  const auto before = server.requests().size();
  auto again = GameIcons::open(dir / "game-icons");
  auto second = start(again);
  ASSERT_TRUE(second);
  for (std::uint32_t id = 1; id <= 120; ++id) EXPECT_TRUE(again->get(id));
  (void)again->get(121);
  EXPECT_EQ(saved(*second, 1), std::vector<std::uint32_t>{121});
  auto after = server.requests();
  ASSERT_EQ(after.size(), before + 2);  // GetApps for 121 and its icon; no badge
  EXPECT_EQ(ids_of(after[before].target), std::vector<std::uint32_t>{121});
}

TEST_F(IconWorker, AFailedGetAppsIsRetriedOnceThenGivenUp) {
  steam.apps_status = 500;
  fs::create_directories(dir / "game-icons");
  dir.write("game-icons/vac-badge.png", badge_png());
  auto cache = GameIcons::open(dir / "game-icons");
  auto worker = start(cache, {50, 10ms, 150ms});
  ASSERT_TRUE(worker);
  (void)cache->get(5);
  (void)cache->get(6);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (steam.targets("/ICommunityService/").size() < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(400ms);  // time for a third try, which must not come
  auto asked = steam.targets("/ICommunityService/");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(ids_of(asked[1]), (std::vector<std::uint32_t>{5, 6}));
  EXPECT_TRUE(steam.targets("/public/images/").empty());    // badge already on disk
  EXPECT_FALSE(fs::exists(dir / "game-icons/index.json"));  // nothing saved, nothing written
}

TEST_F(IconWorker, ARequestArrivingAsARetryFallsDueIsFetched) {
  fs::create_directories(dir / "game-icons");
  dir.write("game-icons/vac-badge.png", badge_png());
  steam.no_icon = {5};
  auto cache = GameIcons::open(dir / "game-icons");
  GameIcons* icons = cache.get();
  WorkerParams params{50, 1ms, 0ms};
  // The retry of 5 falls due at once; the wait for it ends as the request for 6 comes in,
  // after the wait has resumed but before the race between them is settled.
  params.retry_wait = [icons](std::chrono::steady_clock::duration) -> asio::awaitable<void> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    (void)icons->get(6);
  };
  auto worker = start(cache, params);
  ASSERT_TRUE(worker);
  (void)cache->get(5);
  EXPECT_EQ(saved(*worker, 1), std::vector<std::uint32_t>{6});
  // 5 was asked for twice and given up; 6 once.
  auto asked = steam.targets("/ICommunityService/GetApps/v1/");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(ids_of(asked[0]), std::vector<std::uint32_t>{5});
  EXPECT_EQ(ids_of(asked[1]), (std::vector<std::uint32_t>{6, 5}));
}

TEST_F(IconWorker, AnExistingIconFileIsUsedWithoutADownload) {
  fs::create_directories(dir / "game-icons");
  dir.write("game-icons/vac-badge.png", badge_png());
  dir.write("game-icons/9-" + hash_for(9) + ".jpg", jpeg(50));
  steam.no_icon = {8};
  auto cache = GameIcons::open(dir / "game-icons");
  auto worker = start(cache);
  (void)cache->get(8);
  (void)cache->get(9);
  EXPECT_EQ(saved(*worker, 1), std::vector<std::uint32_t>{9});
  EXPECT_TRUE(steam.targets("/steamcommunity/").empty());
  EXPECT_FALSE(cache->get(8));
  // The index is written after the batch's icons are reported: wait for it.
  const std::map<std::uint32_t, std::string> want{{9, hash_for(9)}};
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (Index::read(dir / "game-icons").icons != want &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(Index::read(dir / "game-icons").icons, want);
}

// The worker holds the cache, whose request sender feeds the worker's own wait: a handle
// dropped after the runtime stopped must still let both go.
TEST_F(IconWorker, AWorkerDroppedAfterItsRuntimeStoppedLetsGoOfTheCache) {
  fs::create_directories(dir / "game-icons");
  dir.write("game-icons/vac-badge.png", badge_png());
  std::weak_ptr<GameIcons> weak;
  {
    qlm_core::runtime::Runtime runtime;
    auto cache = GameIcons::open(dir / "game-icons");
    weak = cache;
    auto worker = services::game_icons::start_with(runtime, cache, fetcher(), {50, 1ms, 60s});
    ASSERT_TRUE(worker);
    (void)cache->get(5);
    ASSERT_EQ(saved(*worker, 1), std::vector<std::uint32_t>{5});
    // Once the index is written the worker goes back to waiting for requests.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Index::read(dir / "game-icons").icons.size() != 1 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    runtime.shutdown();
    worker.reset();
    cache.reset();
  }
  EXPECT_TRUE(weak.expired());
}

TEST(IconWorkerStart, AnEmptyCacheGetsNoWorker) {
  qlm_core::runtime::Runtime rt;
  EXPECT_FALSE(services::game_icons::start(rt, GameIcons::empty()));
}

}  // namespace
