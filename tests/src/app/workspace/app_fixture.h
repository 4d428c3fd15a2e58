#pragma once

#include "support/test_app.h"

#include <QTest>

// Waits up to two seconds for `condition`; QTRY macros do not report to GoogleTest.
template <typename F>
bool eventually(F condition) {
  return QTest::qWaitFor(condition, 2000);
}
