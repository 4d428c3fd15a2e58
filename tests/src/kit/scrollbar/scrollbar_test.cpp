/*
 * Checks the scrollbar's arithmetic on its own, then the widget under real presses and drags, and
 * last how a ScrollHandle answers scroll requests. The handle is the shared state: layout() gives
 * it the bounds and content height, the bar writes its offset, and the tests read that offset
 * back. Offsets are zero at the top and grow more negative further down. A Scrollbar also shares a
 * float holding the grab point, the distance from the thumb's top to the pointer. The widget tests
 * call sync() once the window is exposed, before they use the bar.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <limits>
#include <memory>

#include "app_fixture.h"
#include "kit/scrollbar/scrollbar.h"

using kit::scrollbar::Scrollbar;
using kit::scrollbar::ScrollHandle;

namespace {

// A handle laid out as a list `h` px high (its top at window y `top`) holding `content` px.
std::shared_ptr<ScrollHandle> handle(float h, float content, float y = 0, float top = 0) {
  // The offset is set before layout() runs, because layout() can pull it back within the content.
  auto s = std::make_shared<ScrollHandle>();
  s->set_offset(QPointF(0, y));
  s->layout(QRectF(0, top, 200, h), content, 22);
  return s;
}

// A plain list widget with a scrollbar over its right edge; records wheel events.
struct List : QWidget {
  int wheels = 0;
  void wheelEvent(QWheelEvent* e) override {
    ++wheels;
    e->accept();
  }
};

}  // namespace

TEST(Scrollbar, ThumbGeometry) {
  struct Case {
    float h, m, y, length, top;
  };
  // `m` is the scrollable distance, content minus height. The length is h * h / (h + m), so 400 *
  // 400 / 800 = 200, and at y = -200 the top is half of the 200 px of travel, 100. Very long
  // content gives a length of 24 instead of a sliver, but never more than the track, hence 20 for
  // h = 20. With m = 0 the thumb fills the track.
  for (const Case& c :
       {Case{400, 400, 0, 200, 0}, Case{400, 400, -200, 200, 100}, Case{400, 400, -400, 200, 200},
        Case{300, 1e6f, 0, 24, 0}, Case{20, 500, -250, 20, 0}, Case{400, 0, 0, 400, 0}}) {
    const auto t = kit::scrollbar::thumb(c.h, c.m, c.y);
    EXPECT_FLOAT_EQ(t.length, c.length) << c.h << " " << c.m;
    EXPECT_FLOAT_EQ(t.top, c.top) << c.h << " " << c.m << " " << c.y;
  }
}

TEST(Scrollbar, OnlyWhenContentOverflows) {
  struct Case {
    float h, content;
    bool needed;
  };
  // Half a pixel of overflow does not call for a bar, while a whole pixel does. A list with no
  // height or a negative one never needs it.
  for (const Case& c : {Case{400, 400, false}, Case{400, 400.5f, false}, Case{400, 401, true},
                        Case{0, 1000, false}, Case{-5, 1000, false}}) {
    EXPECT_EQ(kit::scrollbar::needed(*handle(c.h, c.content)), c.needed) << c.h << " " << c.content;
  }
}

TEST(Scrollbar, ScrollToClampsAndResetsTheHorizontalOffset) {
  auto s = handle(400, 800);  // m = 400, thumb 200, travel 200
  s->set_offset(QPointF(-30, 0));
  // The pointer at 150 holding the thumb 50 px down puts its top at 100, half of the travel, so
  // the offset is half of 400. The horizontal -30 is reset to 0.
  kit::scrollbar::scroll_to(*s, 150, 50);
  EXPECT_EQ(s->offset(), QPointF(0, -200));
  kit::scrollbar::scroll_to(*s, -5000, 50);
  EXPECT_EQ(s->offset(), QPointF(0, 0));
  kit::scrollbar::scroll_to(*s, 5000, 50);
  EXPECT_EQ(s->offset(), QPointF(0, -400));
  // A NaN position ends at the top instead of spreading into the offset.
  kit::scrollbar::scroll_to(*s, std::numeric_limits<float>::quiet_NaN(), 0);
  EXPECT_EQ(s->offset(), QPointF(0, 0));

  auto tiny = handle(20, 500, -100);  // travel 0: always the top
  kit::scrollbar::scroll_to(*tiny, 15, 3);
  EXPECT_EQ(tiny->offset(), QPointF(0, 0));
}

TEST(Scrollbar, PressesAndDragsOnTheTrack) {
  List list;
  list.resize(200, 400);
  auto s = handle(400, 800);
  // Starts at -1, a value that no press on the track gives, so the checks below show that the bar
  // wrote it.
  auto grab = std::make_shared<float>(-1.0f);
  auto* bar = new Scrollbar("lines-scrollbar", s, grab, 0, &list);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  bar->sync();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(186, 0, 14, 400));

  // The thumb covers 0 to 200 here, so the press only records where it was grabbed and scrolls
  // nothing.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(7, 50));  // on the thumb
  EXPECT_FLOAT_EQ(*grab, 50);
  EXPECT_EQ(s->offset(), QPointF(0, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(7, 50));

  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(7, 210));  // 10 px below it
  // A press off the thumb centres it on the pointer, so the grab point is half the length of 200.
  EXPECT_FLOAT_EQ(*grab, 100);
  EXPECT_EQ(s->offset(), QPointF(0, -220));  // (210 - 100) / 200 of 400
  // Dragging far below the list scrolls to the bottom.
  QMouseEvent move(QEvent::MouseMove, QPointF(7, 5000), bar->mapToGlobal(QPointF(7, 5000)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  EXPECT_EQ(s->offset(), QPointF(0, -400));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(7, 5000));

  // The wheel over the track does not reach the list.
  QWheelEvent wheel(QPointF(7, 50), bar->mapToGlobal(QPointF(7, 50)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // The list is the bar's parent, and Qt passes an unaccepted wheel event on to the parent, so the
  // bar has to accept it.
  QApplication::sendEvent(bar, &wheel);
  EXPECT_EQ(list.wheels, 0);
  EXPECT_EQ(s->offset(), QPointF(0, -400));
}

TEST(Scrollbar, DraggingOneThumbOverAnotherTrackMovesOnlyItsList) {
  QWidget window;
  auto* a = new List;
  auto* b = new List;
  a->setParent(&window);
  b->setParent(&window);
  a->setGeometry(0, 0, 200, 400);
  b->setGeometry(200, 0, 200, 400);
  auto sa = handle(400, 800, 0, 0);
  auto sb = handle(400, 800, 0, 0);
  auto* bar_a = new Scrollbar("a-scrollbar", sa, std::make_shared<float>(), 0, a);
  auto* bar_b = new Scrollbar("b-scrollbar", sb, std::make_shared<float>(), 0, b);
  window.resize(400, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  bar_a->sync();
  bar_b->sync();
  QTest::mousePress(bar_a, Qt::LeftButton, {}, QPoint(7, 10));
  const QPointF over_b = bar_b->mapToGlobal(QPointF(7, 300));
  // The event goes straight to `bar_a`, as Qt does while a button pressed there is held, with the
  // point over `b` converted to `bar_a`'s own coordinates.
  QMouseEvent move(QEvent::MouseMove, bar_a->mapFromGlobal(over_b), over_b, Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_a, &move);
  QTest::mouseRelease(bar_a, Qt::LeftButton, {}, bar_a->mapFromGlobal(over_b).toPoint());
  // Grabbed at 10 and dragged to 300, the thumb's top would be 290, past the travel of 200, so
  // list `a` ends at its bottom.
  EXPECT_EQ(sa->offset(), QPointF(0, -400));
  EXPECT_EQ(sb->offset(), QPointF(0, 0));
}

TEST(ScrollHandle, NearestRequestMovesOnlyAsFarAsNeeded) {
  auto s = handle(110, 2200);  // 5 rows of 22 in view
  // A request takes effect at the next layout(). Row 10 ends at 11 * 22 = 242, so the view moves
  // by 242 - 110 = 132 to show it as the last row; rows 6 to 10 are then in view.
  s->request_scroll(10);
  s->layout(s->bounds(), 2200, 22);
  EXPECT_EQ(s->offset().y(), -(11 * 22 - 110));
  s->request_scroll(8);  // already in view
  s->layout(s->bounds(), 2200, 22);
  EXPECT_EQ(s->offset().y(), -(11 * 22 - 110));
  // Row 2 lies above the view, so it becomes the top row, at 2 * 22 = 44.
  s->request_scroll(2);
  s->layout(s->bounds(), 2200, 22);
  EXPECT_EQ(s->offset().y(), -44);
  s->layout(s->bounds(), 50, 22);  // the content shrank: back within it
  EXPECT_EQ(s->offset().y(), 0);
  EXPECT_FALSE(s->pending());
}
