// A table with nothing arriving costs nothing: once drawn it schedules no more paints.
#include <QWheelEvent>

#include "support/paint_counter.h"
#include "table_fixture.h"

using test::Servers;

TEST(TableIdle, ASettledTableSchedulesNoFurtherPaints) {
  struct Case {
    std::size_t rows;
    int body;
  };
  for (const Case c : {Case{3, 220}, Case{200, 220}, Case{100000, 120}, Case{40, 400}}) {
    TableHost<Servers> h(700, c.body);
    h.delegate.set_rows(c.rows);
    h.show();
    test_support::PaintCounter counter(h.table);
    ASSERT_TRUE(counter.settle()) << c.rows << " rows keep repainting";
    EXPECT_EQ(counter.paints_over(20), 0) << c.rows;
    // A scroll draws once more, then the table is still again.
    QTest::keyClick(h.table, Qt::Key_End);
    ASSERT_TRUE(counter.settle()) << c.rows << " rows keep repainting after a scroll";
    EXPECT_EQ(counter.paints_over(20), 0) << c.rows;
  }
}
