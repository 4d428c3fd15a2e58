// Renders the main window's views and dialogs at the default window size over demo rows into
// PNGs under the build folder ("screenshots/views/"), for scripts/screenshots and the README.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <fstream>

#include "app/dialog_factory.h"
#include "app/status_bar.h"
#include "connected_rcon.h"
#include "keys/actions.h"
#include "panels/server_table/server_table.h"
#include "shots_querier.h"
#include "state/logs/logs_state.h"
#include "support/servers_json.h"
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

// The RCON, Log and Chat tabs of a favourite with content, at the default size: a session
// that answered "status", and log and chat lines as the listener hands them over. Nothing
// reaches a socket: the address is a documentation one answered by a stand-in querier, and
// the states are fed directly.
TEST_F(WorkspaceTest, ScreenshotsOfTheLineTabsWithContent) {
  const std::string address = "198.51.100.63:27015";
  std::ofstream(dir_ / "servers.json") << test_support::servers_json({address});
  tune_env_ = ShotsQuerier::answer_all;
  auto& ws = make(0, app::app_dialogs());
  ws.resize(1360, 860);
  // The RCON tab first: players and rules would be asked of the server itself.
  act(keys::TabConsole::name);
  ws.server_table()->select_only(0);
  ws.server_table()->setFocus();

  const ConnectedRcon rcon(address, {{1, "Ghost", "[U:1:11]"},
                                     {2, "Frost", "[U:1:12]"},
                                     {3, "Nova", "[U:1:13]"},
                                     {4, "bot", "BOT"}});
  act(keys::TabConsole::name);
  shoot_view(ws, "rcon-connected");

  std::vector<state::logs::Ingest> lines;
  const char* names[] = {"Ghost", "Frost", "Nova"};
  for (int i = 0; i < 12; ++i) {
    const std::string time = "12:00:" + std::to_string(10 + i);
    const std::string who = names[i % 3];
    const std::string victim = names[(i + 1) % 3];
    lines.push_back({address, std::nullopt, time,
                     "\"" + who + "<" + std::to_string(i % 3 + 1) + "><[U:1:1" +
                         std::to_string(i % 3 + 1) + "]><CT>\" killed \"" + victim +
                         "<2><[U:1:12]><TERRORIST>\" with \"ak47\"",
                     state::logs::LineKind::Kill});
    if (i % 4 == 0) {
      const std::string text = i == 0 ? "gg" : "nice one " + victim;
      lines.push_back(
          {address, state::logs::ChatLine{time, who, text, state::logs::ChatOrigin::Server, false},
           time, "\"" + who + "<1><[U:1:11]><CT>\" say \"" + text + "\"",
           state::logs::LineKind::Say});
    }
  }
  state::logs::LogsState::global()->apply_ingest(std::move(lines));
  act(keys::TabLog::name);
  shoot_view(ws, "log-lines");
  act(keys::TabChat::name);
  shoot_view(ws, "chat-lines");
}

}  // namespace
