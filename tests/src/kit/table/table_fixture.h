#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app_fixture.h"
#include "keys/bindings.h"
#include "kit/table/table.h"
#include "test_delegates.h"

// A window holding one table at a fixed size, with the application's key bindings: a
// viewport of `body` px under the 24 px header.
template <typename D>
struct TableHost {
  D delegate;
  QWidget window;
  kit::table::Table* table;

  explicit TableHost(int width = 600, int body = 220) {
    keys::install_bindings();
    table = new kit::table::Table(delegate, QStringLiteral("label"), &window);
    table->setGeometry(0, 0, width, 24 + body);
    window.resize(width, 24 + body);
  }
  void show() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->setFocus();
    table->refresh();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(table, k, m); }
  // The centre of a row in the body's coordinates.
  QPoint row_point(std::size_t row) const {
    return table->row_rect(row).center().toPoint() - table->viewport()->geometry().topLeft();
  }
  void press(std::size_t row, Qt::KeyboardModifiers m = Qt::NoModifier,
             Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(table->viewport(), b, m, row_point(row));
    QTest::mouseRelease(table->viewport(), b, m, row_point(row));
  }
};
