// A window with nothing arriving costs nothing, whatever its tables show: rows, or the empty
// state a first start, a missing key or an empty history leaves in them.
#include <QTest>

#include "keys/actions.h"
#include "state/browser/browser.h"
#include "support/paint_counter.h"
#include "workspace_fixture.h"

namespace {

// Settles, then counts paints over a stretch of idle event-loop passes and a short wait, so
// a timer that repaints is caught as well as a paint that asks for the next.
int idle_paints(QWidget& window) {
  test_support::PaintCounter counter(&window);
  if (!counter.settle()) return -1;
  QTest::qWait(200);
  return counter.paints_over(20);
}

TEST_F(WorkspaceTest, AFirstStartWithNothingToShowPaintsNothingWhileIdle) {
  auto& ws = make(0);
  ASSERT_EQ(ws.browser()->active(), persist::layout::SourceTab::Favorites);
  EXPECT_EQ(idle_paints(ws), 0) << "Favorites, empty";
  struct Case {
    Qt::Key key;
    const char* what;
  };
  // Each source by its real shortcut: the Internet list without a key, History with nothing
  // viewed yet, Masters with none enabled.
  for (const Case c :
       {Case{Qt::Key_2, "Internet, no key"}, Case{Qt::Key_4, "History, empty"},
        Case{Qt::Key_3, "Masters, none enabled"}, Case{Qt::Key_1, "Favorites, empty again"}}) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &ws, c.key,
                    Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(idle_paints(ws), 0) << c.what;
  }
}

}  // namespace
