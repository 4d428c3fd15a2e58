#pragma once

#include <QTest>

// Waits for `condition` while the event loop runs; QTRY macros do not report to GoogleTest.
// The bound only ends a test that would otherwise hang: a machine busier than its cores can
// take seconds to get a background write or a queued answer through, so it is generous.
template <typename F>
bool eventually(F condition) {
  return QTest::qWaitFor(condition, 30000);
}
