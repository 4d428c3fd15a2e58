/*
 * Reads a shown table of 50 servers through Qt's accessibility tree: first the table's own name,
 * description and selection, then its children grouped by role, and last the focused row. Two
 * presses beforehand select rows 1 and 2 and leave the focus on row 2, which the later checks rely
 * on.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include "table_fixture.h"

using test::Servers;

TEST(TableAccessible, TableHeadersHandlesAndRows) {
  TableHost<Servers> h;
  h.delegate.set_rows(50);
  h.delegate.sort_key = 3;
  h.delegate.descending = true;
  h.show();
  h.table->set_label(QStringLiteral("50 servers"));
  h.press(1);
  h.press(2, Qt::ShiftModifier);
  h.table->viewport()->repaint();

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(h.table);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Table);
  EXPECT_EQ(a->text(QAccessible::Name), "50 servers");
  EXPECT_TRUE(a->text(QAccessible::Description).startsWith("Multiple selection"));
  auto* t = a->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rowCount(), 50);
  EXPECT_EQ(t->columnCount(), 10);
  EXPECT_EQ(t->selectedRows(), (QList<int>{1, 2}));

  QStringList headers, handles, rows;
  for (int i = 0; i < a->childCount(); ++i) {
    QAccessibleInterface* c = a->child(i);
    ASSERT_NE(c, nullptr);
    // child() and indexOfChild() must be inverses over headers, handles and rows alike.
    EXPECT_EQ(a->indexOfChild(c), i);
    const QString name = c->text(QAccessible::Name);
    if (c->role() == QAccessible::ColumnHeader) headers << name;
    if (c->role() == QAccessible::Splitter) handles << name;
    if (c->role() == QAccessible::Row) rows << name;
  }
  EXPECT_EQ(headers.size(), 10);
  // The sort key is not a column index: key 3 belongs to column 7.
  EXPECT_EQ(headers[7], "Players, sorted descending");
  EXPECT_EQ(headers[0], "#");
  EXPECT_EQ(handles.size(), 9);  // every column but the flexible one
  // Handles are numbered without the flexible column, so positions match the columns only up to
  // it.
  EXPECT_EQ(handles[1], "Resize the VAC column");
  EXPECT_EQ(rows.size(), 11);  // the rows in view
  EXPECT_EQ(rows[2], "Row 2");

  // The focused row is the active descendant.
  QAccessibleInterface* focused = a->focusChild();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->text(QAccessible::Name), "Row 2");
  EXPECT_TRUE(focused->state().selected);
  EXPECT_TRUE(focused->state().active);
}
