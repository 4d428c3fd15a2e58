#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

// Keys as a keyboard types them, for the whole-window tests.
namespace keystrokes {

inline void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// One key to whatever holds the focus: the release goes where the press left the focus.
inline void stroke(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyPress(target, key, mods);
  settle();
  QWidget* after = QApplication::focusWidget();
  QTest::keyRelease(after ? after : target, key, mods);
  settle();
}

inline QWidget* shown(QWidget* w) {
  return w && w->isVisible() ? w : nullptr;
}

}  // namespace keystrokes
