#pragma once

#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include "keys/bindings.h"
#include "ui/key_context.h"
#include "ui/overlay.h"

// A shown, active main window with the default bindings, an overlay layer and one focusable
// field that holds the focus before each test.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys::install_bindings();
    window.resize(800, 600);
    // Grabs of unfilled widgets show this behind them.
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    window.setPalette(dark);
    ui::set_key_context(&window, "Workspace");
    field->setObjectName("field");
    field->setFocusPolicy(Qt::StrongFocus);
    field->setGeometry(10, 10, 100, 24);
    other->setObjectName("other");
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(10, 50, 100, 24);
    layer = ui::OverlayLayer::install(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The pointer rests in a corner where no overlay opens.
    QTest::mouseMove(&window, QPoint(799, 599));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
  }

  // A key typed where the focus is, as the user would.
  static void key(int k, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
  }
  // A key typed as a keyboard does it: the press goes where the focus is, the release where
  // the focus is after the press was handled (a press may move the focus).
  static void stroke(int k, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyPress(target, static_cast<Qt::Key>(k), mods);
    settle();
    QWidget* after = QApplication::focusWidget();
    QTest::keyRelease(after ? after : target, static_cast<Qt::Key>(k), mods);
    settle();
  }
  static void settle() { QCoreApplication::processEvents(); }

  QWidget window;
  QWidget* field = new QWidget(&window);
  QWidget* other = new QWidget(&window);
  ui::OverlayLayer* layer = nullptr;
};
