/*
 * Drives a SplitPane with mouse and key events and checks the ratio it reports, its geometry, its
 * painted divider and what it exposes to accessibility. Owner feeds each reported ratio back
 * through set_ratio, which closes the loop: input reaches the divider, the callback records the
 * ratio, and the pane is laid out again. Where no callback is installed, the tests expect the
 * ratio to stay as it was. The clamping arithmetic is also tested on its own through drag_ratio,
 * which needs no window.
 */
#include <gtest/gtest.h>
#include <QPainter>

#include <QAccessible>
#include <QTest>
#include <optional>
#include <vector>

#include "app_fixture.h"
#include "kit/split/split_pane.h"
#include "ui/dispatcher.h"

using kit::split::SplitPane;

namespace {

// An owner that keeps the ratio as the main window does.
struct Owner {
  // Parent of the pane, so it deletes the pane; the raw pointer below stays valid as long as the
  // Owner lives.
  QWidget window;
  SplitPane* pane;
  std::vector<float> calls;

  Owner(const char* id, std::uint8_t axis, float ratio, QSize size, bool callback = true) {
    pane = new SplitPane(id, axis, ratio, &window);
    if (callback) {
      // The callback captures `this`, so an Owner must stay where it was built: a copy or a move
      // would leave the pane calling into the old object.
      pane->on_resize([this](float r) {
        calls.push_back(r);
        pane->set_ratio(r);
      });
    }
    // No layout manages the pane. It is placed at the window's origin at full size, so pane and
    // window coordinates agree.
    pane->setGeometry(QRect(QPoint(), size));
    window.resize(size);
  }
  void show() {
    window.show();
    window.activateWindow();
    // A failed ASSERT only leaves show(); the calling test goes on with an inactive window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Presses the divider and drags to `to` (pane coordinates along the axis).
  void drag(QPoint to) {
    auto* h = pane->handle();
    // The press lands on the divider's centre.
    const QPoint start = h->rect().center();
    QTest::mousePress(h, Qt::LeftButton, {}, start);
    // The target is kept in global coordinates because the divider itself may move during the
    // drag. mapFromGlobal is therefore called again for the release, after the move has been
    // handled.
    const QPointF global = pane->mapToGlobal(QPointF(to));
    // As in Qt's own move events, the changed button is NoButton while the held one is given in
    // the buttons state.
    QMouseEvent move(QEvent::MouseMove, h->mapFromGlobal(global), global, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h, &move);
    QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFromGlobal(global).toPoint());
  }
};

}  // namespace

TEST(SplitPane, DragRatioLimits) {
  struct Case {
    float p, length, min_first, min_second, ratio;
  };
  // In 1000 px the ratio stays between 420 / 1000 = 0.42 and (1000 - 220) / 1000 = 0.78. In 600 px
  // both minimums do not fit: the lower bound is then 0.5 instead of 420 / 600 = 0.7, while the
  // upper one is still 380 / 600. A zero or negative length gives 0.5, so there is no division by
  // it.
  for (const Case& c : {Case{500, 1000, 420, 220, 0.5f}, Case{0, 1000, 420, 220, 0.42f},
                        Case{5000, 1000, 420, 220, 0.78f}, Case{0, 600, 420, 220, 0.5f},
                        Case{600, 600, 420, 220, 1 - 220.0f / 600}, Case{30, 0, 420, 220, 0.5f},
                        Case{30, -4, 420, 220, 0.5f}}) {
    EXPECT_FLOAT_EQ(SplitPane::drag_ratio(c.p, c.length, c.min_first, c.min_second), c.ratio)
        << c.p << " of " << c.length;
  }
}

TEST(SplitPane, DraggingTheDividerReportsTheRatio) {
  Owner o("split-top", SplitPane::kHorizontal, 0.72f, {1000, 300});
  o.pane->default_ratio(0.72f).min_sizes(420, 220);
  o.show();
  EXPECT_EQ(o.pane->first_rect(), QRect(0, 0, 720, 300));
  EXPECT_EQ(o.pane->handle()->objectName(), "split-top-handle");
  o.drag({600, 10});
  ASSERT_FALSE(o.calls.empty());
  EXPECT_FLOAT_EQ(o.calls.back(), 0.6f);
  EXPECT_EQ(o.pane->first_rect().width(), 600);
  // Left of the pane altogether, so the first pane's minimum decides: 420 / 1000.
  o.drag({-300, 10});
  EXPECT_FLOAT_EQ(o.calls.back(), 0.42f);
  // Double click restores the default; the third click of a triple click does nothing more.
  auto* h = o.pane->handle();
  QTest::mouseDClick(h, Qt::LeftButton, {}, h->rect().center());
  EXPECT_FLOAT_EQ(o.calls.back(), 0.72f);
  const auto count = o.calls.size();
  QTest::mouseClick(h, Qt::LeftButton, {}, h->rect().center());
  EXPECT_EQ(o.calls.size(), count);
}

TEST(SplitPane, ASecondPaneDraggedToItsMinimumStaysInsideTheSplit) {
  Owner o("split-main", SplitPane::kVertical, 0.64f, {800, 600});
  o.pane->min_sizes(160, 90);
  auto* bottom = new QWidget;
  o.pane->second(bottom);
  o.show();
  // 900 is below the 600 px pane, so the second pane's minimum stops the divider at 600 - 90 =
  // 510.
  o.drag({10, 900});
  ASSERT_FALSE(o.calls.empty());
  EXPECT_EQ(bottom->height(), 90);
  // Maps the lower edge of the second pane into the split; a pane pushed past the end would keep
  // its 90 px height but give more than 600 here.
  EXPECT_EQ(bottom->mapTo(o.pane, QPoint(0, bottom->height())).y(), 600);
  // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge where
  // the second pane begins.
  EXPECT_EQ(o.pane->handle()->geometry().bottom() + 1, 600 - 90);
}

TEST(SplitPane, ArrowKeysOnTheFocusedDivider) {
  // Starts just below the upper limit: the first Down reaches 0.95 and the second must not pass
  // it.
  Owner o("split-main", SplitPane::kVertical, 0.94f, {400, 800});
  o.show();
  auto* h = o.pane->handle();
  h->setFocus();
  QTest::keyClick(h, Qt::Key_Down);
  EXPECT_FLOAT_EQ(o.calls.back(), 0.95f);
  QTest::keyClick(h, Qt::Key_Down);
  EXPECT_FLOAT_EQ(o.calls.back(), 0.95f);
  o.pane->set_ratio(0.06f);
  QTest::keyClick(h, Qt::Key_Up);
  EXPECT_FLOAT_EQ(o.calls.back(), 0.05f);
  const auto count = o.calls.size();
  // On a vertical split the horizontal arrows and letters report nothing, so the number of calls
  // stays the same.
  QTest::keyClick(h, Qt::Key_Left);
  QTest::keyClick(h, Qt::Key_Right);
  QTest::keyClick(h, Qt::Key_A);
  EXPECT_EQ(o.calls.size(), count);
}

TEST(SplitPane, WithoutCallbackNothingChangesButTheDividerStillHighlights) {
  // Needed before instance() is used further down to switch on keyboard modality.
  ui::Dispatcher::install();
  Owner o("split-top", SplitPane::kHorizontal, 0.5f, {800, 200}, false);
  o.show();
  o.drag({100, 10});
  auto* h = o.pane->handle();
  QTest::mouseDClick(h, Qt::LeftButton, {}, h->rect().center());
  h->setFocus();
  QTest::keyClick(h, Qt::Key_Right);
  EXPECT_FLOAT_EQ(o.pane->ratio(), 0.5f);
  // Focus reached from the keyboard paints the divider in the focus colour.
  ui::Dispatcher::instance()->set_keyboard_modality(true);
  const QImage image = h->grab().toImage();
  // x = 3 is clear of the hairline at x = 0. The mask drops alpha, leaving only the colour to
  // compare.
  EXPECT_EQ(image.pixel(3, 100) & 0xFFFFFF, kit::style::kSplit.focus.rgb() & 0xFFFFFF);
}

TEST(SplitPane, DividerEdgeShowsTheHairlineOverTheBackground) {
  Owner o("split-top", SplitPane::kHorizontal, 0.5f, {800, 400}, false);
  o.show();
  const QImage image = o.pane->handle()->grab().toImage();
  // The hairline blended over the divider's fill, as painting it there gives.
  QImage expected(5, 400, QImage::Format_ARGB32_Premultiplied);
  // The fill is sampled from the grabbed divider itself, so the expected edge pixel differs from
  // it only by the border colour.
  expected.fill(QColor::fromRgb(image.pixel(3, 100)));
  {
    // The inner scope ends the painter before the image is read.
    QPainter p(&expected);
    p.fillRect(QRectF(0, 0, 1, 400), kit::style::kSplit.border_colour);
  }
  EXPECT_EQ(image.pixel(0, 100), expected.pixel(0, 100));
  // Without this a border colour that blends to nothing would pass the comparison above.
  EXPECT_NE(image.pixel(0, 100), image.pixel(3, 100));
}

TEST(SplitPane, TwoPanesDragIndependently) {
  QWidget window;
  std::optional<float> a_ratio, b_ratio;
  auto* a = new SplitPane("split-top", SplitPane::kHorizontal, 0.5f, &window);
  auto* b = new SplitPane("split-main", SplitPane::kVertical, 0.5f, &window);
  // These callbacks only record and never call set_ratio, so an empty optional means that pane
  // reported nothing.
  a->on_resize([&](float r) { a_ratio = r; });
  b->on_resize([&](float r) { b_ratio = r; });
  a->setGeometry(0, 0, 400, 400);
  b->setGeometry(400, 0, 400, 400);
  window.resize(800, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* h = a->handle();
  QTest::mousePress(h, Qt::LeftButton, {}, h->rect().center());
  // The pointer ends next to the other pane's divider, halfway down its 400 px, while the first
  // divider still holds the press.
  const QPointF over_b = b->mapToGlobal(QPointF(200, 201));
  QMouseEvent move(QEvent::MouseMove, h->mapFromGlobal(over_b), over_b, Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(h, &move);
  QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFromGlobal(over_b).toPoint());
  EXPECT_TRUE(a_ratio);
  EXPECT_FALSE(b_ratio);
}

TEST(SplitPane, AccessibleSplitterWithPercentValue) {
  // 12.5 percent must round up to 13; truncating would give 12.
  for (auto [ratio, value] : {std::pair{0.72f, 72}, {0.125f, 13}, {0.5f, 50}}) {
    Owner o("split-top", SplitPane::kHorizontal, ratio, {400, 100});
    EXPECT_EQ(o.pane->handle()->value(), value) << ratio;
  }
  Owner o("split-main", SplitPane::kVertical, 0.64f, {400, 400});
  o.show();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o.pane->handle());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Splitter);
  EXPECT_EQ(a->text(QAccessible::Name), "Resize the bottom panel");
  ASSERT_NE(a->valueInterface(), nullptr);
  EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 64);
}
