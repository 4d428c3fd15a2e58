#pragma once

#include "support/test_app.h"

#include <QTest>

// Waits for `condition`, up to a bound only a hung test reaches (a busy machine may take
// seconds for what takes milliseconds alone); QTRY macros do not report to GoogleTest.
template <typename F>
bool eventually(F condition) {
  return QTest::qWaitFor(condition, 30000);
}
