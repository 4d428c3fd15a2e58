/*
 * Drives tables with synthetic mouse events and checks what reaches the delegate: selection,
 * activation, menus, sorting and column widths. Where a test needs rows, it sets them on the
 * delegate before the window is shown; events then go to the viewport for rows and to the header
 * for sort clicks and column drags. The delegate holds the state both sides share: the table
 * changes it through its virtual methods, and the tests read the recorded values back. Expected
 * widths come from the same text measuring the table offers.
 */
#include <gtest/gtest.h>

#include "kit/table/autosize.h"
#include "kit/table/table_header.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "table_fixture.h"

#include <QHelpEvent>

using test::Players;
using test::Rules;
using test::Servers;

TEST(TableMouse, PressesSelectByModifier) {
  TableHost<Servers> h;
  h.delegate.set_rows(10);
  h.show();
  h.press(2);
  EXPECT_EQ(h.delegate.selected_rows(), std::vector<std::size_t>{2});
  h.press(2, Qt::ControlModifier);  // the only selected row stays selected
  EXPECT_EQ(h.delegate.selected_rows(), std::vector<std::size_t>{2});
  h.press(5, Qt::ShiftModifier);
  EXPECT_EQ(h.delegate.selected_rows(), (std::vector<std::size_t>{2, 3, 4, 5}));
  h.press(7, Qt::ControlModifier);
  EXPECT_EQ(h.delegate.selected_rows().size(), 5u);
  // With both modifiers the range starts at row 7, the last one pressed, and joins what was
  // selected: 7 to 9 are added to 2 to 5, and row 6 stays out.
  h.press(9, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(h.delegate.selected_rows(), (std::vector<std::size_t>{2, 3, 4, 5, 7, 8, 9}));
  EXPECT_EQ(h.delegate.selected_row(), 9u);
  EXPECT_TRUE(h.table->hasFocus());
}

TEST(TableMouse, DoublePressActivatesOnlyWhereTheDelegateDoes) {
  TableHost<Servers> s;
  s.delegate.set_rows(4);
  s.show();
  QTest::mouseDClick(s.table->viewport(), Qt::LeftButton, {}, s.row_point(3));
  EXPECT_EQ(s.delegate.selected_rows(), std::vector<std::size_t>{3});
  EXPECT_EQ(s.delegate.activated, 1);

  TableHost<Rules> r;
  r.delegate.rows = 4;
  r.show();
  QTest::mouseDClick(r.table->viewport(), Qt::LeftButton, {}, r.row_point(1));
  EXPECT_EQ(r.delegate.selected_row(), 1u);
  EXPECT_EQ(r.delegate.activated, 0);
}

TEST(TableMouse, RightPressKeepsAMultipleSelection) {
  TableHost<Servers> h;
  h.delegate.set_rows(10);
  h.show();
  h.press(1);
  h.press(3, Qt::ShiftModifier);
  // Row 2 lies inside the selection of 1 to 3, so the press keeps all three rows and only moves
  // the focus to row 2.
  QTest::mousePress(h.table->viewport(), Qt::RightButton, {}, h.row_point(2));
  EXPECT_EQ(h.delegate.selected_rows(), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(h.delegate.selected_row(), 2u);
  ASSERT_EQ(h.delegate.menus.size(), 1u);
  // The delegate gets the menu position in window coordinates, so the viewport point has to be
  // mapped before the two are compared.
  const QPoint at = h.table->viewport()->mapTo(&h.window, h.row_point(2));
  EXPECT_EQ(h.delegate.menus[0], QPointF(at));

  // Row 6 lies outside the selection, so it becomes the only selected row, and a second menu is
  // asked for.
  QTest::mousePress(h.table->viewport(), Qt::RightButton, {}, h.row_point(6));
  EXPECT_EQ(h.delegate.selected_rows(), std::vector<std::size_t>{6});
  EXPECT_EQ(h.delegate.menus.size(), 2u);
}

TEST(TableMouse, PressBelowTheLastRowChangesNothing) {
  TableHost<Rules> h;
  h.delegate.rows = 2;
  h.show();
  QTest::mousePress(h.table->viewport(), Qt::LeftButton, {}, QPoint(50, 150));
  EXPECT_FALSE(h.delegate.selected_row());
}

TEST(TableHeader, ClicksSortThroughTheDelegate) {
  TableHost<Servers> s;
  s.delegate.set_rows(3);
  s.show();
  auto click = [](auto& host, std::size_t column) {
    auto* header = host.table->header();
    QTest::mouseClick(header, Qt::LeftButton, {}, header->cell_rect(column).center().toPoint());
  };
  // The 7 is the column's index, the 3 in the result its sort key. Servers lists key 3 as
  // descending first; the second click on the same column flips it to ascending.
  click(s, 7);  // Players: starts descending
  EXPECT_EQ(s.delegate.sort(), (std::pair<std::uint8_t, bool>{3, true}));
  EXPECT_EQ(s.table->header()->cell_label(7), QStringLiteral("Players \u25BE"));
  EXPECT_EQ(s.table->header()->cell_accessible_label(7),
            QStringLiteral("Players, sorted descending"));
  EXPECT_EQ(s.table->header()->cell_label(6), QStringLiteral("Map"));
  click(s, 7);
  EXPECT_EQ(s.delegate.sort(), (std::pair<std::uint8_t, bool>{3, false}));
  click(s, 1);  // VAC cannot be sorted
  EXPECT_EQ(s.delegate.sorts.size(), 2u);
  EXPECT_EQ(s.table->header()->cell_accessible_label(1), QStringLiteral("VAC"));

  TableHost<Rules> r;
  r.show();
  click(r, 0);
  EXPECT_EQ(r.delegate.sort(), (std::pair<std::uint8_t, bool>{0, true}));
  TableHost<Players> p;
  p.show();
  // Players begins on key 2 descending. Key 0 is new and starts ascending; going back to key 2
  // starts descending again, because a change of key forgets the earlier direction.
  click(p, 0);
  EXPECT_EQ(p.delegate.sort(), (std::pair<std::uint8_t, bool>{0, false}));
  click(p, 2);
  EXPECT_EQ(p.delegate.sort(), (std::pair<std::uint8_t, bool>{2, true}));
}

TEST(TableHeader, HandlesSitWhereTheWidthsSay) {
  TableHost<Players> h(500);
  h.show();
  // The handle is 7 px wide with its middle at 38.5 + 3.5 = 42. Column 2 lies past the flexible
  // column, so its handle is counted from the right edge: 500 - 350.5 - 7 = 142.5.
  EXPECT_EQ(h.table->resize_handle_rect(0), QRectF(38.5, 0, 7, 24));
  EXPECT_EQ(h.table->resize_handle_rect(2), QRectF(500 - 350.5 - 7, 0, 7, 24));
  EXPECT_TRUE(h.table->resize_handle_rect(1).isEmpty());  // the flexible column
}

TEST(TableHeader, DraggingAHandleResizesOnlyItsTable) {
  QWidget window;
  keys::install_bindings();
  Servers servers;
  servers.set_rows(3);
  Rules rules;
  auto* a = new kit::table::Table(servers, "servers", &window);
  auto* b = new kit::table::Table(rules, "rules", &window);
  a->setGeometry(0, 0, 1000, 200);
  b->setGeometry(0, 200, 500, 200);
  window.resize(1000, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* header = b->header();
  const QPoint start = header->handle_rect(0).center().toPoint();
  QTest::mousePress(header, Qt::LeftButton, {}, start);
  EXPECT_TRUE(rules.w.drag.active);
  QTest::mouseMove(header, start + QPoint(30, 0));
  // Built by hand so that the event states the left button as held during the move; sendEvent
  // delivers it before the release below.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 0)),
                   header->mapToGlobal(QPointF(start + QPoint(40, 0))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header, &move);
  QTest::mouseRelease(header, Qt::LeftButton, {}, start + QPoint(40, 0));
  EXPECT_EQ(rules.w.current[0].px, 230);
  EXPECT_EQ(servers.w.current, servers.w.defaults);
  EXPECT_EQ(servers.resized, 0);
  EXPECT_EQ(rules.sorts.size(), 0u);  // a press on a handle never sorts
}

TEST(TableHeader, RightOfTheFlexibleColumnDragsFromTheRight) {
  TableHost<Servers> h(1000);
  h.show();
  auto* header = h.table->header();
  const QPoint start = header->handle_rect(6).center().toPoint();  // left of Map
  QTest::mousePress(header, Qt::LeftButton, {}, start);
  // Map's handle is on its left edge, so moving 18 px to the left widens the column.
  QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(18, 0)),
                   header->mapToGlobal(QPointF(start - QPoint(18, 0))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header, &move);
  QTest::mouseRelease(header, Qt::LeftButton, {}, start - QPoint(18, 0));
  EXPECT_EQ(h.delegate.w.current[6].px, 150);
  EXPECT_GE(h.delegate.resized, 1);
  EXPECT_EQ(h.delegate.w.changed(), (std::map<std::string, float>{{"Map", 150}}));
}

TEST(TableHeader, AutosizeMeasuresAllRowsOnlyUpTo2000) {
  // At 2000 rows the text of each row is measured; with one row more the table asks for just 11,
  // taken as rows 0 to 10 below. The counter runs from the delegate's creation, so showing the
  // table must not ask for cell texts either.
  for (auto [rows, calls] : {std::pair<std::size_t, std::size_t>{2000, 2000}, {2001, 11}}) {
    TableHost<Servers> h(1000);
    h.delegate.set_rows(rows);
    h.show();
    auto* header = h.table->header();
    QTest::mouseDClick(header, Qt::LeftButton, {}, header->handle_rect(6).center().toPoint());
    EXPECT_EQ(h.delegate.text_calls, calls) << rows;
    EXPECT_EQ(h.delegate.resized, 1);
    float text = 0;
    for (std::size_t r = 0; r < calls; ++r) {
      text = std::max(text, kit::table::measure_text(QStringLiteral("text %1").arg(r), 12, 400));
    }
    // Room for the sort arrow is counted although Map is not the sorted column, so sorting by it
    // later still fits the header.
    const float head = kit::table::measure_text(QStringLiteral("Map \u25BE"), 11, 600);
    // Six px are added to the wider of text and header, the sum is rounded, and the 60 px minimum
    // that Servers sets for Map applies last: 70.3 gives 76, while 40 gives 60.
    EXPECT_EQ(h.delegate.w.current[6].px, std::max(60.0f, std::round(std::max(text, head) + 6)));
  }
}

TEST(TableHeader, AutosizeWithoutCellTextsFitsTheHeader) {
  TableHost<Rules> h(600);
  h.delegate.rows = 3;
  h.show();
  ASSERT_TRUE(h.table->header()->autosize(0));
  const float head = kit::table::measure_text(QStringLiteral("Rule \u25BE"), 11, 600);
  EXPECT_EQ(h.delegate.w.current[0].px, std::max(24.0f, std::round(head + 6)));

  // No texts and no header: an icon column falls back to its default width.
  TableHost<Servers> s(1000);
  s.delegate.set_rows(0);
  s.show();
  // Moves the width away from 16 first, so that the fall back to the default shows as a change.
  ASSERT_TRUE(s.delegate.w.set(1, 40, 1000));
  ASSERT_TRUE(s.table->header()->autosize(1));
  EXPECT_EQ(s.delegate.w.current[1].px, 16);
  EXPECT_FALSE(s.table->header()->autosize(42));
}

// A cell text cut with an ellipsis shows whole in the pointer's tooltip; a text that fits has
// none.
struct LongRules : Rules {
  std::vector<kit::table::CellContent> render_cells(std::size_t row, bool selected) const override {
    auto cells = Rules::render_cells(row, selected);
    cells[0].text = QStringLiteral("network error: SocketConnect: Network is unreachable");
    cells[0].elide = true;
    return cells;
  }
};

TEST(TableTooltip, ACutCellShowsItsWholeText) {
  TableHost<LongRules> host(300);
  host.delegate.rows = 2;
  host.show();
  auto* viewport = host.table->viewport();
  const QPoint cut(10, host.row_point(1).y());
  QTest::mouseMove(viewport, cut);
  QHelpEvent help(QEvent::ToolTip, cut, viewport->mapToGlobal(cut));
  QApplication::sendEvent(viewport, &help);
  ASSERT_NE(kit::tooltip::shown_tooltip(viewport), nullptr);
  EXPECT_EQ(kit::tooltip::shown_tooltip(viewport)->text(),
            "network error: SocketConnect: Network is unreachable");
  // The last column's short text fits.
  EXPECT_EQ(host.table->cut_text_at(QPointF(290, cut.y())), std::nullopt);
}
