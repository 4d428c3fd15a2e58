#pragma once

#include <QTest>

#include "support/kit_fixture.h"

// Waits up to two seconds for `condition`; QTRY macros do not report to GoogleTest.
template <typename F>
bool eventually(F condition) {
  return QTest::qWaitFor(condition, 2000);
}
