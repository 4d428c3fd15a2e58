// The five bottom tabs in the main window at its minimum size, at 1000 by 700, at the default
// size, and with the bottom panel dragged to its minimum height, set in the app's own faces:
// every control stays whole and reachable. The pictures go to "screenshots/bottom-fit/" under
// the build folder.
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include <fstream>

#include "bottom_fit.h"
#include "connected_rcon.h"
#include "keys/actions.h"
#include "kit/style/table.h"
#include "kit/table/table.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/server_table/server_table.h"
#include "say_lines.h"
#include "shots_querier.h"
#include "support/servers_json.h"
#include "workspace_fixture.h"

namespace {

using panels::bottom::Tab;

TEST_F(WorkspaceTest, BottomTabsKeepTheirControlsWholeAtEverySize) {
  bottom_fit::load_app_fonts();
  auto& ws = make(40);
  ws.server_table()->select_only(2);
  QApplication::processEvents();
  auto* bottom = ws.bottom_panel();
  auto* body = bottom->findChild<QScrollArea*>("bottom-scroll");
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath("screenshots/bottom-fit");

  const std::pair<std::string_view, Tab> tabs[] = {
      {keys::TabPlayers::name, Tab::Players}, {keys::TabRules::name, Tab::Rules},
      {keys::TabConsole::name, Tab::Console}, {keys::TabChat::name, Tab::Chat},
      {keys::TabLog::name, Tab::Log},
  };
  const bottom_fit::Size sizes[] = {
      {"default", app::kDefaultWindowSize, false},
      {"1000x700", {1000, 700}, false},
      {"960x600", app::kMinimumWindowSize, false},
      {"960x600-bottom-min", app::kMinimumWindowSize, true},
      {"default-bottom-min", app::kDefaultWindowSize, true},
  };
  for (const bottom_fit::Size& size : sizes) {
    SCOPED_TRACE(size.name);
    bottom_fit::lay_out(&ws, ws.split_main(), bottom, size);
    if (size.bottom_at_minimum) {
      // The panel lies inside the split, so nothing below it covers its lower edge.
      auto* split = ws.split_main();
      EXPECT_TRUE(split->rect().contains(QRect(bottom->mapTo(split, QPoint()), bottom->size())));
    }
    for (const auto& [action, tab] : tabs) {
      SCOPED_TRACE(std::string(action));
      act(action);
      ASSERT_TRUE(eventually([&] { return bottom->view(tab)->isVisible(); }));
      QApplication::processEvents();
      QWidget* view = bottom->view(tab);
      bottom_fit::expect_whole(view, body);
      // Whatever scrolls here does so under the kit's overlay scrollbar, never the platform's.
      for (auto* native : bottom->findChildren<QScrollBar*>()) {
        EXPECT_FALSE(native->isVisible()) << bottom_fit::name_of(native->parentWidget());
      }
      // The players and the rules show at least their header and one whole row.
      if (tab == Tab::Players || tab == Tab::Rules) {
        auto* table = view->findChild<kit::table::Table*>();
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->isVisible());
        bottom_fit::expect_row_in_sight(table, body, bottom, view);
      }
      if (size.window == app::kMinimumWindowSize) {
        if (body) body->ensureWidgetVisible(view, 0, 0);
        ws.grab().save(
            dir.filePath(QString("screenshots/bottom-fit/%1-%2.png").arg(size.name).arg(int(tab))));
      }
    }
    if (size.bottom_at_minimum) {
      // The players' own scrollbar is what a press on it reaches, and a drag scrolls the rows.
      act(keys::TabPlayers::name);
      auto* table = bottom->view(Tab::Players)->findChild<kit::table::Table*>();
      ASSERT_NE(table, nullptr);
      bottom_fit::in_sight(table, body);
      auto* bar = table->scrollbar();
      ASSERT_TRUE(bar->isVisible());
      const QPoint grip = bar->thumb_rect().center().toPoint();
      EXPECT_EQ(ws.childAt(bar->mapTo(&ws, grip)), bar);
      QTest::mousePress(bar, Qt::LeftButton, {}, grip);
      QTest::mouseMove(bar, grip + QPoint(0, bar->height()));
      QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, bar->height()));
      EXPECT_GT(table->rows_in_view().first, 0u);
      // The RCON focus key lands in the command input, which the body scrolls into sight.
      act(keys::TabPlayers::name);
      act(keys::FocusConsole::name);
      QWidget* input = QApplication::focusWidget();
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->objectName(), "input-RCON command");
      EXPECT_EQ(bottom_fit::text(input->visibleRegion().boundingRect()),
                bottom_fit::text(input->rect()));
    }
  }
}

// The RCON, Chat and Log tabs of a favourite with lines, at every size: each line view keeps
// three lines in sight, the newest among them, and the body's scrollbar lies over none of
// it. The address is a documentation one answered by a stand-in, and the states are fed
// directly, so nothing reaches a socket.
TEST_F(WorkspaceTest, LineViewsKeepTheirNewestLinesInSightAtEverySize) {
  bottom_fit::load_app_fonts();
  const std::string address = "198.51.100.64:27015";
  auto& ws = make_console_favourite(address);
  auto* bottom = ws.bottom_panel();
  auto* body = bottom->findChild<QScrollArea*>("bottom-scroll");

  const ConnectedRcon rcon(address, {{1, "Ghost", "[U:1:11]"}});
  feed_say_lines(address, 5);

  const std::pair<std::string_view, Tab> tabs[] = {
      {keys::TabConsole::name, Tab::Console},
      {keys::TabChat::name, Tab::Chat},
      {keys::TabLog::name, Tab::Log},
  };
  const bottom_fit::Size sizes[] = {
      {"1000x700", {1000, 700}, false},
      {"960x600", app::kMinimumWindowSize, false},
      {"960x600-bottom-min", app::kMinimumWindowSize, true},
  };
  for (const bottom_fit::Size& size : sizes) {
    SCOPED_TRACE(size.name);
    bottom_fit::lay_out(&ws, ws.split_main(), bottom, size);
    for (const auto& [action, tab] : tabs) {
      SCOPED_TRACE(std::string(action));
      act(action);
      ASSERT_TRUE(eventually([&] { return bottom->view(tab)->isVisible(); }));
      QApplication::processEvents();
      bottom_fit::expect_lines_in_sight(bottom->view(tab), body, bottom);
    }
  }
}

// With the listener off and no lines, the Log tab's empty state offers "Start listening"
// whole at the least window size with the bottom panel at its default height, once the
// empty state scrolls to it.
TEST_F(WorkspaceTest, LogListenerOffOffersItsStartButtonWhole) {
  bottom_fit::load_app_fonts();
  std::ofstream(dir_ / "servers.json") << test_support::servers_json({"198.51.100.65:27015"});
  tune_env_ = ShotsQuerier::answer_all;
  auto& ws = make(0);
  act(keys::TabLog::name);
  ws.server_table()->select_only(0);
  auto* bottom = ws.bottom_panel();
  bottom_fit::lay_out(&ws, ws.split_main(), bottom, {"960x600", app::kMinimumWindowSize, false});
  auto* start = bottom->view(Tab::Log)->findChild<QWidget*>("log-empty-start");
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(eventually([&] { return start->isVisible(); }));
  // The panel's body scrolls to it; the empty state has the room to show it whole.
  auto* body = bottom->findChild<QScrollArea*>("bottom-scroll");
  EXPECT_EQ(bottom_fit::text(bottom_fit::in_sight(start, body)), bottom_fit::text(start->rect()));
  auto* inner = bottom->findChild<QWidget*>("log-off-scrollbar");
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->isVisible());
}

}  // namespace
