// Renders the main window's views and dialogs at the default window size over demo rows into
// PNGs under the build folder ("screenshots/views/"), for scripts/screenshots and the README.
#include <QDir>
#include <QImage>
#include <QPixmap>

#include "app/dialog_factory.h"
#include "app/status_bar.h"
#include "keys/actions.h"
#include "panels/server_table/server_table.h"
#include "workspace_fixture.h"

namespace {

void shoot_view(QWidget& window, const QString& name) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath("screenshots/views");
  const QImage image = window.grab().toImage();
  EXPECT_TRUE(image.save(dir.filePath("screenshots/views/" + name + ".png"))) << name.toStdString();
}

TEST_F(WorkspaceTest, ScreenshotsOfEveryViewAndDialog) {
  auto& ws = make(60, app::app_dialogs());
  ws.resize(1360, 860);
  ws.server_table()->select_only(2);
  ASSERT_TRUE(eventually([&] { return ws.status_bar()->counts()->text().contains("Online"); }));
  shoot_view(ws, "window");
  // A window 1000 px wide: the info pane and the strips get narrow.
  ws.resize(1000, 860);
  shoot_view(ws, "window-1000");
  act(keys::SourceMasters::name);
  shoot_view(ws, "masters-1000");
  act(keys::SourceFavorites::name);
  ws.server_table()->select_only(2);
  ws.resize(1360, 860);

  const std::pair<std::string_view, const char*> tabs[] = {
      {keys::TabPlayers::name, "players"}, {keys::TabRules::name, "rules"},
      {keys::TabConsole::name, "rcon"},    {keys::TabLog::name, "log"},
      {keys::TabChat::name, "chat"},
  };
  for (const auto& [action, name] : tabs) {
    act(action);
    shoot_view(ws, QString::fromLatin1(name));
  }
  act(keys::TabPlayers::name);

  act(keys::SourceMasters::name);
  shoot_view(ws, "masters");
  act(keys::SourceFavorites::name);
  ws.server_table()->select_only(2);

  const std::pair<std::string_view, const char*> dialogs[] = {
      {keys::AddServer::name, "dialog-add"},
      {keys::BatchAdd::name, "dialog-batch-add"},
      {keys::ToggleHelp::name, "dialog-shortcuts"},
      {keys::OpenSettings::name, "dialog-settings"},
      {keys::OpenMasters::name, "dialog-masters"},
      {keys::OpenLatencyHistory::name, "dialog-latency-history"},
      {keys::OpenPlayerHistory::name, "dialog-player-history"},
      {keys::OpenMapHistory::name, "dialog-map-history"},
      {keys::OpenTraceroute::name, "dialog-traceroute"},
      {keys::OpenAbout::name, "dialog-about"},
      {keys::ImportQtSettings::name, "dialog-import-servers"},
      {keys::ImportQtHistory::name, "dialog-import-history"},
  };
  for (const auto& [action, name] : dialogs) {
    ws.server_table()->setFocus();
    act(action);
    ASSERT_TRUE(eventually([&] { return ws.dialog_host()->is_open(); })) << name;
    shoot_view(ws, QString::fromLatin1(name));
    ws.close_dialog();
    ASSERT_TRUE(eventually([&] { return !ws.dialog_host()->is_open(); })) << name;
  }
}

}  // namespace
