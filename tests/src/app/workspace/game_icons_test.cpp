// Game icons fetched from a stand-in Steam reach the server table's cells.
#include <fmt/format.h>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <fstream>

#include "fakes/a2s_farm.h"
#include "fakes/http_server.h"
#include "panels/server_table/columns.h"
#include "panels/server_table/server_table.h"
#include "services/game_icons/cache.h"
#include "state/browser/browser.h"
#include "support/env_var.h"
#include "workspace_fixture.h"

namespace {

std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

TEST_F(WorkspaceTest, IconsFromSteamAppearInTheTableAsTheyArrive) {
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
  // Whether the line through the middle of a cell, as on screen, has a pixel like `like`.
  const auto on_screen = [&](std::size_t row, std::size_t column, auto like) {
    auto* view = table->table();
    const QRectF cell = view->header_cell_rect(column);
    const QRectF line = view->row_rect(row);
    const QPoint at = view->mapTo(&ws, QPointF(cell.left(), line.center().y()).toPoint());
    const QImage shown =
        ws.screen()->grabWindow(ws.winId(), at.x(), at.y(), int(cell.width()), 1).toImage();
    for (int x = 0; x < shown.width(); ++x)
      if (like(shown.pixelColor(x, 0))) return true;
    return false;
  };
  const auto orange = [](QColor c) { return c.red() > 200 && c.green() > 140 && c.blue() < 80; };
  const auto green = [](QColor c) { return c.green() > 150 && c.red() < 90 && c.blue() < 130; };
  const auto drawn = [&] {
    for (std::size_t row = 0; row < table->row_count(); ++row) {
      if (!on_screen(row, panels::server_table::kGame, orange)) return false;
      if (table->render_cells(row, false)[panels::server_table::kVac].icon.isNull()) continue;
      if (!on_screen(row, panels::server_table::kVac, green)) return false;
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

}  // namespace
