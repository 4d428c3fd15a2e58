/*
 * Checks a scrolling list over a small in-memory store: following the end, counting unseen lines,
 * selecting, copying and drawing the focus ring. The store changes first, then on_added() tells
 * the list how many lines came and how many left the front. Selections are held by line id, which
 * survives such drops, while rows and click points go by index. The scroll figures rest on 18 px
 * rows in a view 180 px tall, so ten rows fit.
 */
#include "panels/console/line_list.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <deque>

#include "kit/button/button.h"
#include "support/kit_fixture.h"
#include "support/paint_counter.h"

namespace {

using panels::console::LineList;

// Lines in a store that drops from its front, ids counted as the console's are.
class Lines : public panels::console::LineSource {
 public:
  std::size_t line_count() const override { return lines.size(); }
  // Ids keep growing as lines leave: after five drops, index 0 has id 5.
  std::uint64_t line_id(std::size_t i) const override { return dropped + i; }
  QString line_text(std::size_t i) const override {
    return i < lines.size() ? lines[i] : QString();
  }
  void paint_line(QPainter& p, std::size_t i, const QRectF& content) const override {
    panels::console::paint_line_text(p, content, lines[i], Qt::white);
  }
  void add(int n) {
    for (int i = 0; i < n; ++i)
      lines.push_back(QStringLiteral("line %1").arg(dropped + lines.size()));
  }
  // Needs at least n lines in the store. The count moves on with the removal, which keeps the ids
  // of the remaining lines unchanged.
  void drop(int n) {
    for (int i = 0; i < n; ++i) lines.pop_front();
    dropped += n;
  }
  std::deque<QString> lines;
  std::uint64_t dropped = 0;
};

class LineListTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    list = new LineList("test-list", source, &window);
    list->setGeometry(0, 100, 400, 180);  // ten rows
    list->show();
    list->refresh();
  }
  // The store must already hold the new state when on_added() runs, because the list reads it back
  // through the source. New lines go in before old ones leave, so a drop may take some just added.
  void add(int n, int dropped = 0) {
    source.add(n);
    source.drop(dropped);
    list->on_added(n, dropped);
    settle();
  }
  // The point follows the scroll position, so a row has to be in view for a click to hit it.
  QPoint row_point(std::size_t index) const { return list->row_rect(index).center().toPoint(); }
  void click(std::size_t index, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, row_point(index));
  }

  Lines source;
  LineList* list = nullptr;
};

TEST_F(LineListTest, FollowsTheEndUntilScrolledUpThenCountsNewLines) {
  add(30);
  EXPECT_TRUE(list->shows_end());
  add(5);
  EXPECT_TRUE(list->shows_end());
  EXPECT_EQ(list->unseen(), 0u);
  EXPECT_FALSE(list->jump_button()->isVisible());

  list->set_scrolled(0);
  add(5);
  EXPECT_EQ(list->scrolled(), 0.0f);
  EXPECT_EQ(list->unseen(), 5u);
  ASSERT_TRUE(list->jump_button()->isVisible());
  EXPECT_EQ(*list->jump_button()->caption(), QStringLiteral("5 new \u2193"));
  EXPECT_EQ(*list->jump_button()->tooltip_text(),
            QStringLiteral("Paused, 5 new lines. Jump to the newest"));
  const QRect jump = list->jump_button()->geometry();
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1; the gap is 12 px at
  // the right and 6 px at the bottom.
  EXPECT_EQ(list->width() - jump.right() - 1, 12);
  EXPECT_EQ(list->height() - jump.bottom() - 1, 6);

  // Back within 2 px of the end: the counter goes at the next render, without a click.
  list->set_scrolled(40 * 18 - 180 - 1.5f);
  EXPECT_EQ(list->unseen(), 0u);
  EXPECT_FALSE(list->jump_button()->isVisible());

  list->set_scrolled(0);
  add(2);
  QTest::mouseClick(list->jump_button(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(list->shows_end());
  EXPECT_EQ(list->unseen(), 0u);
}

TEST_F(LineListTest, WithoutFollowNewLinesNeverScroll) {
  list->set_follow(false);
  add(5);  // all fit: no counter
  EXPECT_EQ(list->unseen(), 0u);
  // 15 rows need 270 px and no longer fit. The first five were in view, so only these ten count as
  // unseen.
  add(10);
  EXPECT_EQ(list->scrolled(), 0.0f);
  EXPECT_EQ(list->unseen(), 10u);
  list->set_follow(true);
  EXPECT_TRUE(list->shows_end());
  EXPECT_EQ(list->unseen(), 0u);
}

TEST_F(LineListTest, DroppedLinesKeepTheViewSteady) {
  add(100);
  list->set_scrolled(500);
  // Three rows of 18 px leave above the view, so the offset falls by 54 to keep the same lines in
  // place: 500 becomes 446.
  add(3, 3);
  EXPECT_EQ(list->scrolled(), 500.0f - 54.0f);
  list->set_scrolled(20);
  // 20 less 54 would be negative, so the offset stops at 0.
  add(3, 3);
  EXPECT_EQ(list->scrolled(), 0.0f);
}

TEST_F(LineListTest, MouseSelectionByIdAndCopy) {
  // Eight lines fit without scrolling, so each row can be clicked.
  add(8);
  click(2);
  EXPECT_EQ(list->anchor(), 2u);
  EXPECT_EQ(list->head(), 2u);
  EXPECT_TRUE(list->hasFocus());
  click(4, Qt::ShiftModifier);
  EXPECT_EQ(list->anchor(), 2u);
  EXPECT_EQ(list->head(), 4u);
  EXPECT_EQ(list->selected_text(), "line 2\nline 3\nline 4");

  // Shift-click without an anchor starts a new selection there.
  list->clear_selection();
  click(6, Qt::ShiftModifier);
  EXPECT_EQ(list->anchor(), 6u);
  EXPECT_EQ(list->head(), 6u);

  // Drag down from row 3, then back up past the start.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row_point(3));
  // A move names no button of its own but carries the held one in the buttons argument; that is
  // what marks it as a drag.
  QMouseEvent down(QEvent::MouseMove, row_point(5), list->viewport()->mapToGlobal(row_point(5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &down);
  EXPECT_EQ(list->head(), 5u);
  QMouseEvent up(QEvent::MouseMove, row_point(1), list->viewport()->mapToGlobal(row_point(1)),
                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &up);
  EXPECT_TRUE(list->dragging());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row_point(1));
  EXPECT_FALSE(list->dragging());
  // The anchor stays at 3 while the head is at 1, yet the text comes in line order.
  EXPECT_EQ(list->selected_text(), "line 1\nline 2\nline 3");

  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 1\nline 2\nline 3");

  // The selected lines leave the store: copying leaves the clipboard alone.
  QGuiApplication::clipboard()->setText("kept");
  // Takes away ids 0 to 4, which includes the whole selection of 1 to 3.
  add(0, 5);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(LineListTest, KeysSelectAllAndJumpToTheEnd) {
  list->setFocus();
  key(Qt::Key_A, Qt::ControlModifier);  // empty: nothing
  EXPECT_FALSE(list->has_selection());
  add(3);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 0\nline 1\nline 2");

  add(30);
  list->set_scrolled(0);
  add(4);
  EXPECT_EQ(list->unseen(), 4u);
  list->setFocus();
  key(Qt::Key_End);
  EXPECT_TRUE(list->shows_end());
  EXPECT_EQ(list->unseen(), 0u);
}

// Reached with Tab the list shows the kit's focus ring round its edges and nothing else
// changes; a press on a line focuses it without one; a key brings it, leaving takes it away.
TEST_F(LineListTest, TheFocusRingShowsOnlyWhileTheKeyboardHoldsTheList) {
  add(40);  // the scrollbar shows beside the ring's right edge
  const QColor ring(0xa1, 0xa1, 0xa1);
  auto ring_shown = [&] {
    const QImage image = list->grab().toImage();
    const int w = image.width(), h = image.height();
    // The middle of each edge and two opposite corners; one pixel of another colour means no full
    // ring.
    for (const QPoint p : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2),
                           QPoint(w / 2, h - 1), QPoint(0, 0), QPoint(w - 1, h - 1)}) {
      if (image.pixelColor(p) != ring) return false;
    }
    return true;
  };
  // Leaves out the 1 px edge where the ring is drawn, so the rest can be compared pixel by pixel.
  const QRect inside = list->rect().adjusted(1, 1, -1, -1);
  other->setFocus();
  settle();
  const QImage plain = list->grab().toImage();
  EXPECT_FALSE(ring_shown());
  key(Qt::Key_Tab);
  settle();
  ASSERT_TRUE(list->hasFocus());
  EXPECT_TRUE(ring_shown());
  EXPECT_EQ(list->grab().toImage().copy(inside), plain.copy(inside));
  // Ringed, the list is still once drawn.
  test_support::PaintCounter counter(&window);
  // Painting caused by the focus change has to end first, or it would count as repainting.
  ASSERT_TRUE(counter.settle());
  EXPECT_EQ(counter.paints_over(20), 0);
  key(Qt::Key_Tab);
  settle();
  ASSERT_FALSE(list->hasFocus());
  EXPECT_FALSE(ring_shown());

  click(3);
  settle();
  ASSERT_TRUE(list->hasFocus());
  EXPECT_FALSE(ring_shown());
  // The list already has the focus, so the key alone brings the ring.
  key(Qt::Key_End);
  settle();
  EXPECT_TRUE(ring_shown());
  click(5);
  settle();
  EXPECT_FALSE(ring_shown());
}

TEST_F(LineListTest, LooksRight) {
  add(40);
  // Scrolling away from the end pauses following, so the three new lines bring the jump button
  // into the picture. At offset 100, rows 8 to 10 are in view.
  list->set_scrolled(100);
  add(3);
  click(8);
  click(10, Qt::ShiftModifier);
  settle();
  const QImage image = window.grab().toImage();
  const char* build = std::getenv("TARVIK_BUILD_DIR");
  image.save(QString::fromUtf8(build ? build : ".") + "/line_list.png");
  // A selected row is filled with the raised colour.
  const QPoint selected =
      list->viewport()->mapTo(&window, QPoint(300, int(list->row_rect(9).center().y())));
  EXPECT_EQ(image.pixelColor(selected), kit::style::palette::kRaised);
}

}  // namespace
