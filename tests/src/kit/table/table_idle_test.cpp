// A table with nothing arriving costs nothing: once drawn it schedules no more paints.
#include <QWheelEvent>

#include "support/paint_counter.h"
#include "table_fixture.h"

using test::Servers;

TEST(TableIdle, ASettledTableSchedulesNoFurtherPaints) {
  struct Case {
    std::size_t rows;
    int body;
    int width = 700;
  };
  // The last is narrower than its columns' least widths: its rows scroll sideways.
  for (const Case c :
       {Case{3, 220}, Case{200, 220}, Case{100000, 120}, Case{40, 400}, Case{40, 220, 260}}) {
    TableHost<Servers> h(c.width, c.body);
    h.delegate.set_rows(c.rows);
    h.show();
    if (c.width < 700) {
      auto* side = h.table->findChild<QWidget*>("servers-side-scrollbar");
      ASSERT_TRUE(side && side->isVisible());
    }
    test_support::PaintCounter counter(h.table);
    ASSERT_TRUE(counter.settle()) << c.rows << " rows keep repainting";
    EXPECT_EQ(counter.paints_over(20), 0) << c.rows;
    // A scroll draws once more, then the table is still again.
    QTest::keyClick(h.table, Qt::Key_End);
    ASSERT_TRUE(counter.settle()) << c.rows << " rows keep repainting after a scroll";
    EXPECT_EQ(counter.paints_over(20), 0) << c.rows;
  }
}

// Every kind of empty table (the list's, the players', the rules') with its empty state shown,
// unfocused and with the keyboard's focus ring: once drawn, nothing more.
template <typename D>
void expect_empty_table_settles(const char* what) {
  TableHost<D> h(700, 220);
  h.delegate.rows = 0;
  h.show();
  ASSERT_TRUE(h.table->empty_widget() && h.table->empty_widget()->isVisible()) << what;
  test_support::PaintCounter counter(&h.window);
  ASSERT_TRUE(counter.settle()) << what << " keeps repainting";
  EXPECT_EQ(counter.paints_over(20), 0) << what;
  // The keyboard's focus ring over the empty state.
  QTest::keyClick(h.table, Qt::Key_Down);
  ASSERT_TRUE(counter.settle()) << what << " keeps repainting with its focus ring";
  EXPECT_EQ(counter.paints_over(20), 0) << what;
}

TEST(TableIdle, AnEmptyTableSchedulesNoFurtherPaints) {
  expect_empty_table_settles<Servers>("servers");
  expect_empty_table_settles<test::Players>("players");
  expect_empty_table_settles<test::Rules>("rules");
}
