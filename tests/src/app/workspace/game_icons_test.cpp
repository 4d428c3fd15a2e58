// Game icons fetched from a stand-in Steam reach the server table's cells.
#include <fmt/format.h>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include "fakes/a2s_farm.h"
#include "fakes/http_server.h"
#include "panels/server_table/columns.h"
#include "panels/server_table/icons.h"
#include "panels/server_table/server_table.h"
#include "services/game_icons/cache.h"
#include "state/browser/browser.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/icon_bytes.h"
#include "support/servers_json.h"
#include "workspace_fixture.h"

namespace {

// Icon pictures are read on the installed hub's blocking pool, as in the program.
class GameIconsTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    services::ServicesGlobal::set(hub_);
  }
  void TearDown() override {
    WorkspaceTest::TearDown();
    services::ServicesGlobal::reset();
  }
};

std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// Whether the line through the middle of a row's cell, as on screen, has a pixel like `like`.
template <typename Like>
bool on_screen(app::Workspace& ws, std::size_t row, std::size_t column, Like like) {
  auto* view = ws.server_table()->table();
  const QRectF cell = view->header_cell_rect(column);
  const QRectF line = view->row_rect(row);
  const QPoint at = view->mapTo(&ws, QPointF(cell.left(), line.center().y()).toPoint());
  const QImage shown =
      ws.screen()->grabWindow(ws.winId(), at.x(), at.y(), int(cell.width()), 1).toImage();
  for (int x = 0; x < shown.width(); ++x)
    if (like(shown.pixelColor(x, 0))) return true;
  return false;
}

TEST_F(GameIconsTest, IconsFromSteamAppearInTheTableAsTheyArrive) {
  QImage icon(32, 32, QImage::Format_RGB32);
  icon.fill(QColor(250, 180, 20));
  QImage badge(14, 14, QImage::Format_RGBA8888);
  badge.fill(QColor(40, 200, 90));
  fakes::HttpServer steam;
  steam.on_any([&](const fakes::HttpRequest& r) -> std::optional<fakes::HttpReply> {
    if (r.target.starts_with("/ICommunityService/GetApps/v1/")) {
      std::string apps;
      for (auto at = r.target.find("%5D="); at != std::string::npos;
           at = r.target.find("%5D=", at + 1)) {
        const auto id = std::stoul(r.target.substr(at + 4));
        apps +=
            fmt::format("{}{{\"appid\":{},\"icon\":\"{:040x}\"}}", apps.empty() ? "" : ",", id, id);
      }
      return fakes::HttpReply::json(R"({"response":{"apps":[)" + apps + "]}}");
    }
    fakes::HttpReply reply;
    reply.body = r.target.ends_with(".png") ? encoded(badge, "PNG") : encoded(icon, "JPEG");
    return reply;
  });
  test_support::EnvVar base("QLM_STEAM_ICONS_BASE", steam.url("").c_str());

  fakes::A2sFarm farm({.servers = 3, .latency = std::chrono::milliseconds(0), .seed = 5});
  {
    std::ofstream out(dir_ / "servers.json");
    out << R"({"version": 2, "servers": [)";
    for (std::size_t i = 0; i < farm.addresses().size(); ++i) {
      out << (i ? "," : "") << R"({"address": ")" << farm.addresses()[i]
          << R"(", "engine": "source"})";
    }
    out << "]}";
  }
  tune_options = [this](app::WorkspaceOptions& options) {
    options.game_icons_dir = dir_ / "cache" / "game-icons";
    options.fetch_game_icons = true;
  };
  auto& ws = make(0);
  auto& list = ws.browser()->active_list().list();
  ASSERT_TRUE(eventually([&] { return list.stats().answered == 3; }));
  auto* table = ws.server_table();
  // The table asks for the icons while it draws; what the worker saves reaches the screen
  // through the window's own redraws, with nothing else changing.
  const auto orange = [](QColor c) { return c.red() > 200 && c.green() > 140 && c.blue() < 80; };
  const auto green = [](QColor c) { return c.green() > 150 && c.red() < 90 && c.blue() < 130; };
  const auto drawn = [&] {
    for (std::size_t row = 0; row < table->row_count(); ++row) {
      if (!on_screen(ws, row, panels::server_table::kGame, orange)) return false;
      if (table->render_cells(row, false)[panels::server_table::kVac].icon.isNull()) continue;
      if (!on_screen(ws, row, panels::server_table::kVac, green)) return false;
    }
    return true;
  };
  EXPECT_TRUE(QTest::qWaitFor(drawn, 10000));
  const QImage shot = ws.grab().toImage();
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath("screenshots");
  EXPECT_TRUE(shot.save(dir.filePath("screenshots/table-game-icons.png")));
  // The orange icon is drawn in the first row's Game cell.
  const QImage cell = table->render_cells(0, false)[panels::server_table::kGame].icon.toImage();
  EXPECT_EQ(cell.pixelColor(cell.width() / 2, cell.height() / 2).red(), 250);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cache" / "game-icons" / "index.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cache" / "game-icons" / "vac-badge.png"));
}

// Icons that a hostile Steam left in the cache in an earlier run (they passed the magic and
// length check) and one it serves now. A small file that declares 5700 x 5700, baseline or
// progressive, is never decoded or drawn, and is dropped from the cache, as is one cut short;
// every other picture is read on the blocking pool, straight to the size it is drawn at.
TEST_F(GameIconsTest, IconsAreReadOffTheUiThreadAtTheirSizeAndHugeOnesAreRefused) {
  using test_support::claiming;
  using test_support::jpeg_of;
  enum class Shown { Yes, No };
  struct Case {
    const char* name;
    std::string bytes;
    bool seeded;  // in the cache before the start, else served by Steam
    Shown shown;
    QColor color;
    std::uint32_t app = 0;
  };
  const QColor orange(250, 180, 20);
  const QColor blue(30, 90, 240);
  const std::string plain = jpeg_of(orange, 32);
  std::vector<Case> cases = {
      {"seeded good", plain, true, Shown::Yes, orange},
      {"seeded huge", claiming(jpeg_of(orange, 16), 5700, 5700), true, Shown::No, {}},
      {"seeded huge progressive",
       claiming(jpeg_of(orange, 16, true), 5700, 5700),
       true,
       Shown::No,
       {}},
      {"served progressive", jpeg_of(blue, 32, true), false, Shown::Yes, blue},
      {"seeded truncated", plain.substr(0, plain.size() / 2), true, Shown::No, {}},
  };
  // One game for each case among the farm's servers.
  const fakes::A2sFarmOptions farm_options{
      .servers = 8, .latency = std::chrono::milliseconds(0), .seed = 3};
  std::vector<std::uint32_t> games;
  for (std::size_t i = 0; i < farm_options.servers; ++i) {
    const std::uint32_t app = fakes::farm_server_config(i, farm_options.seed).info.app_id;
    if (std::find(games.begin(), games.end(), app) == games.end()) games.push_back(app);
  }
  ASSERT_GE(games.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].app = games[i];
  const auto case_of = [&](std::uint32_t app) -> const Case* {
    for (const auto& c : cases)
      if (c.app == app) return &c;
    return nullptr;
  };

  const auto hash = [](std::uint32_t app) { return fmt::format("{:040x}", app); };
  // Pictures are kept by file for the life of the process: each run has files of its own.
  static int runs = 0;
  const std::filesystem::path cache = dir_ / fmt::format("cache-{}", ++runs) / "game-icons";
  const auto file_of = [&](const Case& c) {
    return services::game_icons::icon_path(cache, c.app, hash(c.app));
  };
  std::map<std::uint32_t, std::string> seeded;
  for (const auto& c : cases) {
    if (!c.seeded) continue;
    seeded[c.app] = hash(c.app);
    ASSERT_TRUE(services::game_icons::write_atomic(file_of(c), c.bytes).ok());
  }
  ASSERT_TRUE(services::game_icons::Index::write(seeded, cache).ok());

  fakes::HttpServer steam;
  steam.on_any([&](const fakes::HttpRequest& r) -> std::optional<fakes::HttpReply> {
    if (r.target.starts_with("/ICommunityService/GetApps/v1/")) {
      std::string apps;
      for (auto at = r.target.find("%5D="); at != std::string::npos;
           at = r.target.find("%5D=", at + 1)) {
        const auto id = std::uint32_t(std::stoul(r.target.substr(at + 4)));
        apps += fmt::format("{}{{\"appid\":{},\"icon\":\"{}\"}}", apps.empty() ? "" : ",", id,
                            hash(id));
      }
      return fakes::HttpReply::json(R"({"response":{"apps":[)" + apps + "]}}");
    }
    const std::string prefix = "/steamcommunity/public/images/apps/";
    fakes::HttpReply reply;
    if (r.target.starts_with(prefix)) {
      const Case* c = case_of(std::uint32_t(std::stoul(r.target.substr(prefix.size()))));
      reply.body = c ? c->bytes : plain;
    } else {
      QImage badge(14, 14, QImage::Format_RGBA8888);
      badge.fill(QColor(40, 200, 90));
      reply.body = encoded(badge, "PNG");
    }
    return reply;
  });
  test_support::EnvVar base("QLM_STEAM_ICONS_BASE", steam.url("").c_str());

  fakes::A2sFarm farm(farm_options);
  std::ofstream(dir_ / "servers.json") << test_support::servers_json(farm.addresses());

  // Every thread of the blocking pool waits until the first rows have been drawn: a picture
  // read on the UI thread would be there already.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  auto parked = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < qlm_core::runtime::Runtime::kBlockingThreads; ++i) {
    asio::post(hub_->runtime().blocking_pool(), [held, parked] {
      ++*parked;
      held.wait();
    });
  }
  struct Release {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { (*this)(); }
  } let_go{release};
  ASSERT_TRUE(eventually([&] { return *parked == qlm_core::runtime::Runtime::kBlockingThreads; }));

  tune_options = [&](app::WorkspaceOptions& options) {
    options.game_icons_dir = cache;
    options.fetch_game_icons = true;
  };
  auto& ws = make(0);
  auto& list = ws.browser()->active_list().list();
  ASSERT_TRUE(eventually([&] { return list.stats().answered == farm_options.servers; }));
  auto* table = ws.server_table();
  const auto row_of = [&](const Case& c) -> std::optional<std::size_t> {
    for (std::size_t row = 0; row < table->row_count(); ++row) {
      const auto& app = list.rows()[list.visible()[row]].app_id;
      if (app && *app == c.app) return row;
    }
    return std::nullopt;
  };
  const auto game_icon = [&](std::size_t row) {
    return table->render_cells(row, false)[panels::server_table::kGame].icon;
  };
  const QSize pixels = (QSizeF(panels::server_table::kGamePx, panels::server_table::kGamePx) *
                        table->devicePixelRatioF())
                           .toSize();
  (void)ws.grab();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = row_of(c);
    ASSERT_TRUE(row);
    EXPECT_TRUE(game_icon(*row).isNull());
    EXPECT_TRUE(panels::server_table::kept_picture(file_of(c), pixels).isNull());
    if (c.seeded) {
      EXPECT_TRUE(std::filesystem::exists(file_of(c)));
    }
  }

  let_go();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t row = *row_of(c);
    const auto like = [&](QColor p) {
      return std::abs(p.red() - c.color.red()) < 24 && std::abs(p.green() - c.color.green()) < 24 &&
             std::abs(p.blue() - c.color.blue()) < 24;
    };
    if (c.shown == Shown::Yes) {
      EXPECT_TRUE(
          eventually([&] { return on_screen(ws, row, panels::server_table::kGame, like); }));
    } else {
      // Refused and dropped, so no later start reads it again.
      EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(file_of(c)); }));
      EXPECT_TRUE(game_icon(row).isNull());
    }
    // What is kept of a picture is the picture at the size it is drawn at.
    const QImage kept = panels::server_table::kept_picture(file_of(c), pixels);
    if (c.shown == Shown::No) {
      EXPECT_TRUE(kept.isNull());
    } else {
      EXPECT_EQ(kept.size(), pixels);
      EXPECT_LE(kept.sizeInBytes(), qsizetype(pixels.width()) * pixels.height() * 4);
    }
  }
}

}  // namespace
