/*
 * Sends keys to a shown table and checks the selection, scroll offset, menu positions and painted
 * rows that follow. Rows are 22 px high, so the usual 220 px body makes a page of ten. The server
 * list can select several rows, while the rules table keeps to one, and the same keys are tried on
 * both. Row counts are set on the delegate before show(), which refreshes the table.
 */
#include <gtest/gtest.h>

#include "kit/scrollbar/scrollbar.h"
#include "support/eventually.h"
#include "table_fixture.h"

using test::Players;
using test::Rules;
using test::Servers;

TEST(TableKeys, EmptyTableIgnoresEveryKey) {
  TableHost<Servers> h;
  h.delegate.set_rows(0);
  h.show();
  // Taken after the first display, so the comparison below shows that keys on an empty table ask
  // the delegate for no rows.
  const auto calls = h.delegate.render_calls;
  for (Qt::Key k :
       {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_Return}) {
    h.key(k);
  }
  h.key(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(h.delegate.selected_row());
  EXPECT_TRUE(h.delegate.menus.empty());
  EXPECT_EQ(h.delegate.activated, 0);
  EXPECT_FALSE(h.delegate.state.scroll->pending());
  EXPECT_EQ(h.delegate.render_calls, calls);
  // The header stays; the empty state covers the body; no scrollbar.
  auto* empty = h.table->findChild<QWidget*>("table-empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->geometry(), QRect(0, 24, 600, 220));
  EXPECT_TRUE(h.table->findChild<QWidget*>("table-header")->isVisible());
  EXPECT_FALSE(h.table->findChild<QWidget*>("servers-scrollbar")->isVisible());
}

TEST(TableKeys, MovesFromNoSelection) {
  struct Case {
    Qt::Key key;
    std::size_t row;
  };
  // With nothing selected the keys act as if from row 0: Down goes to 1 and Up stays at 0.
  // PageDown would go to 10 but stops at the last of the five rows.
  for (const Case& c : {Case{Qt::Key_Down, 1}, Case{Qt::Key_Up, 0}, Case{Qt::Key_End, 4},
                        Case{Qt::Key_PageDown, 4}, Case{Qt::Key_Home, 0}}) {
    // A new table for each key, so no selection carries over from the case before.
    TableHost<Rules> h;
    h.delegate.rows = 5;
    h.show();
    h.key(c.key);
    EXPECT_EQ(h.delegate.selected_row(), c.row) << c.key;
  }
}

TEST(TableKeys, PagesFromTheSelectedRow) {
  struct Case {
    Qt::Key key;
    std::size_t row;
  };
  // PageUp from row 2 stops at 0; PageDown goes ten rows on, to 12.
  for (const Case& c : {Case{Qt::Key_PageUp, 0}, Case{Qt::Key_PageDown, 12}}) {
    TableHost<Players> h;  // 220 px: a page of 10
    h.delegate.rows = 100;
    h.delegate.selected = 2;
    h.show();
    h.key(c.key);
    EXPECT_EQ(h.delegate.selected_row(), c.row);
  }
}

TEST(TableKeys, ShiftPageDownExtendsInTheServerList) {
  TableHost<Servers> h;
  h.delegate.set_rows(100);
  h.delegate.select_row(2);
  h.show();
  // The range grows from row 2, which stays its fixed end: rows 2 to 12 are 11 rows, and after the
  // second key rows 2 to 22 are 21.
  h.key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(h.delegate.selected_rows().size(), 11u);
  EXPECT_EQ(h.delegate.selected_rows().front(), 2u);
  EXPECT_EQ(h.delegate.selected_row(), 12u);
  h.key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(h.delegate.selected_rows().size(), 21u);
  EXPECT_EQ(h.delegate.selected_rows().back(), 22u);
  // The list follows the focused row: row 22 ends at the viewport's bottom.
  EXPECT_FLOAT_EQ(h.delegate.state.scroll->offset().y(), -(23 * 22 - 220));
  // row_rect() gives a valid rectangle only for rows in view. The list is scrolled by 23 × 22 -
  // 220 = 286 px, and row 2 ends at 66.
  EXPECT_TRUE(h.table->row_rect(22).isValid());
  EXPECT_FALSE(h.table->row_rect(2).isValid());
}

TEST(TableKeys, SelectAllAndCollapseOnlyInTheServerList) {
  TableHost<Servers> s;
  s.delegate.set_rows(5);
  s.delegate.select_row(3);
  s.show();
  s.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(s.delegate.selected_rows().size(), 5u);
  // Select all leaves the focus on row 3, and Escape falls back to that row.
  s.key(Qt::Key_Escape);
  EXPECT_EQ(s.delegate.selected_rows(), std::vector<std::size_t>{3});

  TableHost<Rules> r;
  r.delegate.rows = 5;
  r.delegate.selected = 1;
  r.show();
  r.key(Qt::Key_Down, Qt::ShiftModifier);  // moves the one selected row
  EXPECT_EQ(r.delegate.selected_row(), 2u);
  // Neither key does anything in a table with a single selected row.
  r.key(Qt::Key_A, Qt::ControlModifier);
  r.key(Qt::Key_Escape);
  EXPECT_EQ(r.delegate.selected_row(), 2u);
}

TEST(TableKeys, EnterActivatesTheSelectedRow) {
  TableHost<Servers> h;
  h.delegate.set_rows(5);
  h.show();
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.delegate.activated, 0);  // nothing selected
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.delegate.activated, 1);
}

TEST(TableKeys, ShiftF10OpensTheMenuUnderTheRowClampedToTheList) {
  TableHost<Servers> h;
  h.delegate.set_rows(100);
  h.show();
  h.key(Qt::Key_End);        // row 99 in view at the bottom
  h.delegate.select_row(1);  // scrolled out of view above
  // Row 1 was selected on the delegate, which does not scroll, so it still lies above the viewport
  // and the menu's position is clamped to the top edge.
  h.key(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EQ(h.delegate.menus.size(), 1u);
  const QRectF bounds = h.delegate.state.scroll->bounds();
  EXPECT_EQ(h.delegate.menus[0], QPointF(bounds.left() + 64, bounds.top()));
  // The list then brings the row into view at its top edge.
  EXPECT_FLOAT_EQ(h.delegate.state.scroll->offset().y(), -22);

  h.key(Qt::Key_F10, Qt::ShiftModifier);  // now in view: under the row
  ASSERT_EQ(h.delegate.menus.size(), 2u);
  // After scrolling by 22 px row 1 fills the first 22 px of the viewport, so the menu opens just
  // below it.
  EXPECT_EQ(h.delegate.menus[1], QPointF(bounds.left() + 64, bounds.top() + 22));
}

TEST(TableKeys, OnlyVisibleRowsArePainted) {
  TableHost<Servers> h;
  h.delegate.set_rows(100000);
  h.show();
  h.key(Qt::Key_End);
  // Reset right before repaint(), which paints at once, so the count covers this one paint.
  h.delegate.render_calls = 0;
  h.table->viewport()->repaint();
  const auto [first, end] = h.table->painted_rows();
  // `end` is one past the last painted row.
  EXPECT_EQ(end, 100000u);
  // Ten rows fit the viewport; the bound leaves room for rows cut off at its edges.
  EXPECT_LE(end - first, 12u);
  EXPECT_EQ(h.delegate.render_calls, end - first);
}

TEST(TableKeys, RowsAPageAwayAreLaidOutWhileIdle) {
  TableHost<Servers> h;
  h.delegate.set_rows(100000);
  h.show();
  h.key(Qt::Key_Down);
  h.table->viewport()->repaint();
  // Idle: the pages above and below are laid out, however many slices that takes.
  ASSERT_TRUE(eventually([&] { return !h.table->warming(); }));
  const auto& cache = h.table->text_cache();
  // Counts the text layouts made so far. If it is unchanged after a page down, every row painted
  // came from the cache.
  std::size_t made = cache.made();
  h.key(Qt::Key_PageDown);
  h.table->viewport()->repaint();
  // Makes sure the page really scrolled: row 11 ends at 264 px, beyond the 220 px in view.
  EXPECT_GT(h.table->painted_rows().first, 0u);
  EXPECT_EQ(cache.made(), made);
  // Rows far away are still laid out as they are painted.
  ASSERT_TRUE(eventually([&] { return !h.table->warming(); }));
  made = cache.made();
  // Jumps far past the pages prepared while idle, so new layouts have to be made.
  h.key(Qt::Key_End);
  h.table->viewport()->repaint();
  EXPECT_GT(cache.made(), made);
}

TEST(TableKeys, ZeroHeightViewportMovesOneRowPerPage) {
  TableHost<Servers> h(600, 0);
  h.delegate.set_rows(50);
  h.show();
  // No row fits, but a page still counts as one row, so the selection moves from the assumed row 0
  // to 1.
  h.key(Qt::Key_PageDown);
  EXPECT_EQ(h.delegate.selected_row(), 1u);
  h.key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(h.delegate.selected_rows(), (std::vector<std::size_t>{1, 2}));
  h.table->viewport()->repaint();
  const auto [first, end] = h.table->painted_rows();
  // An empty range: with no height nothing is painted, although the selection moved.
  EXPECT_EQ(first, end);
  EXPECT_FALSE(h.table->scrollbar()->isVisible());
}
