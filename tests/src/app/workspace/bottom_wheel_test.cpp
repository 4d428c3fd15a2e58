// With the bottom panel at its least height its body scrolls. The wheel over the RCON, Chat
// and Log lines scrolls the lines while they can move that way; once they show their end it
// scrolls the body instead, so what lies below the lines comes into sight. Over the lines'
// scrollbar the wheel moves nothing. The address is a documentation one answered by a
// stand-in, and the states are fed directly, so nothing reaches a socket.
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>

#include "bottom_fit.h"
#include "connected_rcon.h"
#include "keys/actions.h"
#include "kit/table/table.h"
#include "panels/bottom/bottom_panel.h"
#include "panels/server_table/server_table.h"
#include "say_lines.h"
#include "shots_querier.h"
#include "support/servers_json.h"
#include "support/wheel.h"
#include "workspace_fixture.h"

namespace {

using panels::bottom::Tab;

TEST_F(WorkspaceTest, TheWheelPassesFromLinesAtTheirEndToThePanelBody) {
  bottom_fit::load_app_fonts();
  const std::string address = "198.51.100.66:27015";
  auto& ws = make_console_favourite(address);
  auto* bottom = ws.bottom_panel();
  auto* body = bottom->findChild<QScrollArea*>("bottom-scroll");
  ASSERT_NE(body, nullptr);

  const ConnectedRcon rcon(address, {{1, "Ghost", "[U:1:11]"}});
  feed_say_lines(address, 20);
  bottom_fit::lay_out(&ws, ws.split_main(), bottom,
                      {"960x600-bottom-min", app::kMinimumWindowSize, true});

  struct Case {
    std::string_view action;
    Tab tab;
    const char* list;
    const char* below;  // what lies under the lines
  };
  const Case cases[] = {
      {keys::TabConsole::name, Tab::Console, "console-list", "input-RCON command"},
      {keys::TabChat::name, Tab::Chat, "chat-list", "input-Chat message"},
      {keys::TabLog::name, Tab::Log, "logs-list", "logs-footer"},
  };
  QScrollBar* offset = body->verticalScrollBar();
  const auto whole = [](QWidget* w) {
    return bottom_fit::text(bottom_fit::in_sight(w, nullptr)) == bottom_fit::text(w->rect());
  };
  const auto centre = [&](QWidget* w) { return w->mapTo(&ws, w->rect().center()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action));
    act(c.action);
    QWidget* view = bottom->view(c.tab);
    ASSERT_TRUE(eventually([&] { return view->isVisible(); }));
    auto* list = view->findChild<panels::console::LineList*>(c.list);
    auto* below = view->findChild<QWidget*>(c.below);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(below, nullptr);
    ASSERT_TRUE(eventually([&] { return list->isVisible() && below->isVisible(); }));
    // The body shows the lines from their top; what lies below them is out of sight.
    ASSERT_GT(offset->maximum(), 0);
    offset->setValue(list->mapTo(body->widget(), QPoint(0, 0)).y());
    QApplication::processEvents();
    ASSERT_TRUE(list->shows_end());
    ASSERT_GT(list->scrolled(), 0);
    ASSERT_FALSE(whole(below));
    const QPoint over_lines = centre(list->viewport());
    ASSERT_EQ(ws.childAt(over_lines), list->viewport());

    // Down at the lines' end: the body scrolls, the lines stay.
    const int top = offset->value();
    const float scrolled = list->scrolled();
    EXPECT_TRUE(test_support::wheel_at(&ws, over_lines, QPoint(0, -120)));
    EXPECT_GT(offset->value(), top);
    EXPECT_EQ(list->scrolled(), scrolled);
    for (int turns = 0; turns < 20 && !whole(below); ++turns) {
      test_support::wheel_at(&ws, over_lines, QPoint(0, -120));
    }
    EXPECT_TRUE(whole(below));

    // Shift turns the wheel sideways, which neither the lines nor the body follow.
    const int end = offset->value();
    for (const int angle : {-120, 120}) {
      EXPECT_FALSE(test_support::wheel_at(&ws, over_lines, QPoint(0, angle), Qt::ShiftModifier));
      EXPECT_EQ(offset->value(), end);
      EXPECT_EQ(list->scrolled(), scrolled);
    }

    // Up while older lines lie above: the lines scroll, the body stays.
    offset->setValue(list->mapTo(body->widget(), QPoint(0, 0)).y());
    QApplication::processEvents();
    const int lines_top = offset->value();
    EXPECT_TRUE(test_support::wheel_at(&ws, over_lines, QPoint(0, 120)));
    EXPECT_LT(list->scrolled(), scrolled);
    EXPECT_EQ(offset->value(), lines_top);

    // Over the lines' scrollbar the wheel moves nothing either way.
    QWidget* track = list->scrollbar();
    ASSERT_TRUE(track->isVisible());
    const QPoint over_track = centre(track);
    ASSERT_EQ(ws.childAt(over_track), track);
    for (const int angle : {120, -120, -120 * 20}) {
      SCOPED_TRACE(angle);
      const float before = list->scrolled();
      EXPECT_TRUE(test_support::wheel_at(&ws, over_track, QPoint(0, angle)));
      EXPECT_EQ(list->scrolled(), before);
      EXPECT_EQ(offset->value(), lines_top);
    }
  }
}

// Shift with the wheel over the players' or the rules' rows turns it sideways. The rows are no
// wider than the table, so the turn goes on sideways and moves nothing: neither the rows nor
// the body, which pages on Shift when it takes a turn as its own. Without Shift the rows
// scroll as before.
TEST_F(WorkspaceTest, ShiftWheelOverBottomTablesKeepsItsAxis) {
  bottom_fit::load_app_fonts();
  auto& ws = make(40);
  ws.server_table()->select_only(2);
  QApplication::processEvents();
  auto* bottom = ws.bottom_panel();
  auto* body = bottom->findChild<QScrollArea*>("bottom-scroll");
  ASSERT_NE(body, nullptr);
  bottom_fit::lay_out(&ws, ws.split_main(), bottom,
                      {"960x600-bottom-min", app::kMinimumWindowSize, true});
  QScrollBar* offset = body->verticalScrollBar();

  for (const auto& [action, tab] : {std::pair{keys::TabPlayers::name, Tab::Players},
                                    std::pair{keys::TabRules::name, Tab::Rules}}) {
    SCOPED_TRACE(std::string(action));
    act(action);
    QWidget* view = bottom->view(tab);
    ASSERT_TRUE(eventually([&] { return view->isVisible(); }));
    auto* table = view->findChild<kit::table::Table*>();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(
        eventually([&] { return table->rows_in_view().first < table->rows_in_view().second; }));
    bottom_fit::in_sight(table, body);
    ASSERT_GT(offset->maximum(), 0);
    // The body can move either way from here, so a page in any direction would show.
    const int top = table->mapTo(body->widget(), QPoint(0, 0)).y();
    offset->setValue(std::clamp(top, 1, offset->maximum() - 1));
    QApplication::processEvents();
    ASSERT_GT(offset->value(), 0);
    ASSERT_LT(offset->value(), offset->maximum());
    const auto [first, last] = table->rows_in_view();
    ASSERT_LT(first, last);
    const QPoint over_rows = table->mapTo(&ws, table->row_rect(first).center().toPoint());
    ASSERT_TRUE(table->isAncestorOf(ws.childAt(over_rows)) || ws.childAt(over_rows) == table);

    const int at = offset->value();
    const float x = table->scroll_x();
    for (const int angle : {-120, 120, -120}) {
      SCOPED_TRACE(angle);
      test_support::wheel_at(&ws, over_rows, QPoint(0, angle), Qt::ShiftModifier);
      EXPECT_EQ(offset->value(), at);
      EXPECT_EQ(table->scroll_x(), x);
      EXPECT_EQ(table->rows_in_view().first, first);
    }
    // A sideways wheel moves nothing either.
    test_support::wheel_at(&ws, over_rows, QPoint(-120, 0));
    EXPECT_EQ(offset->value(), at);
    // Down without Shift still scrolls the rows, or the body once the rows show their end.
    test_support::wheel_at(&ws, over_rows, QPoint(0, -120));
    EXPECT_TRUE(table->rows_in_view().first != first || offset->value() != at);
  }
}

}  // namespace
