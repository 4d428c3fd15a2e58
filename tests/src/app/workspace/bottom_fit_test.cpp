// The five bottom tabs in the main window at its minimum size, at 1000 by 700, at the default
// size, and with the bottom panel dragged to its minimum height, set in the app's own faces:
// every control stays whole and reachable. The pictures go to "screenshots/bottom-fit/" under
// the build folder.
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include "bottom_fit.h"
#include "keys/actions.h"
#include "kit/style/table.h"
#include "kit/table/table.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/server_table/server_table.h"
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
      // The players and the rules show at least their header and one row.
      if (auto* table = view->findChild<kit::table::Table*>(); table && table->isVisible()) {
        EXPECT_GE(table->height(),
                  kit::style::kTable.header_height + kit::style::kTable.row_height);
      }
      if (size.window == app::kMinimumWindowSize) {
        if (body) body->ensureWidgetVisible(view, 0, 0);
        ws.grab().save(
            dir.filePath(QString("screenshots/bottom-fit/%1-%2.png").arg(size.name).arg(int(tab))));
      }
    }
    if (size.bottom_at_minimum) {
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

}  // namespace
