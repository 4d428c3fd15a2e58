/*
 * Drives queued events, entity notification, focus tracking and the overlay layer against real Qt
 * objects. The event and entity tests need just the application object, while those built on the
 * fixture share one active 400x300 window with nested focusable widgets and an installed layer.
 * Published events arrive through the Qt event loop, so the test pumps it by hand between steps.
 * The last test expects its process to die and needs no window.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <memory>

#include "app_fixture.h"
#include "ui/dispatcher.h"
#include "ui/events.h"
#include "ui/focus.h"
#include "ui/global.h"
#include "ui/overlay.h"

namespace {

struct Ping {
  int n;
};

TEST(Events, DeliveredQueuedOnlyToLiveSubscribers) {
  test_app();
  ui::Events<Ping> events;
  QObject kept;
  auto gone = std::make_unique<QObject>();
  std::vector<int> seen;
  events.subscribe(&kept, [&](const Ping& p) { seen.push_back(p.n); });
  // The value is negated so that a delivery to the dead subscriber would show up as -1 in the
  // list.
  events.subscribe(gone.get(), [&](const Ping& p) { seen.push_back(-p.n); });
  events.publish(Ping{1});
  EXPECT_TRUE(seen.empty());  // not inside the publishing update
  // Destroyed after publishing but before the loop runs, so the event already queued for it has to
  // be dropped.
  gone.reset();
  QCoreApplication::processEvents();
  events.publish(Ping{2});
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(events.subscriber_count(), 1u);
}

TEST(Entity, ObserversSeeNotifyAndDeadHandlesAreNoOps) {
  test_app();
  auto entity = std::make_unique<ui::Entity>();
  QObject view;
  int repaints = 0;
  ui::observe(entity.get(), &view, [&] { ++repaints; });
  entity->notify();
  // The handle turns null when the entity dies; update then returns false and leaves the callback
  // uncalled. One direct notify and one through the handle make the 2 repaints.
  QPointer<ui::Entity> handle(entity.get());
  EXPECT_TRUE(ui::update(handle, [](ui::Entity& e) { e.notify(); }));
  entity.reset();
  EXPECT_FALSE(ui::update(handle, [](ui::Entity& e) { e.notify(); }));
  EXPECT_EQ(repaints, 2);
}

class Shown : public ::testing::Test {
 protected:
  void SetUp() override {
    test_app();
    ui::Dispatcher::install();
    window.resize(400, 300);
    content->setGeometry(0, 0, 400, 300);
    content->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 50, 50);
    other->setFocusPolicy(Qt::StrongFocus);
    layer = ui::OverlayLayer::install(&window);
    window.show();
    window.activateWindow();
    // Qt reports no focus widget while the window is inactive, so the focus checks depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWidget window;
  // Qt parents own these raw pointers. The declaration order matters: each parent must be
  // constructed before its child.
  QWidget* content = new QWidget(&window);
  QWidget* other = new QWidget(content);
  ui::OverlayLayer* layer = nullptr;
};

TEST_F(Shown, FocusVisibleOnlyAfterKeyboardUse) {
  ui::FocusHandle handle(content);
  handle.focus();
  ASSERT_TRUE(handle.is_focused());
  EXPECT_TRUE(ui::FocusHandle(&window).contains_focused());
  QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_FALSE(handle.is_focus_visible());
  QTest::keyClick(content, Qt::Key_Shift);
  EXPECT_TRUE(handle.is_focus_visible());
  EXPECT_FALSE(ui::FocusHandle(other).is_focus_visible());
  // Deleting a child detaches it from its parent, so the window's destructor will not delete it
  // again.
  delete other;
  other = nullptr;
  EXPECT_FALSE(ui::FocusHandle().is_focused());
}

TEST_F(Shown, OverlayLayerCoversTheWindowWhileItHoldsOverlays) {
  EXPECT_EQ(ui::OverlayLayer::of(other), layer);
  EXPECT_FALSE(layer->isVisible());
  int outside = 0;
  auto* menu = new QWidget;
  layer->add(menu, {.block_pointer = true, .on_outside_press = [&] { ++outside; }});
  menu->setGeometry(10, 10, 100, 50);
  window.resize(500, 320);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->geometry(), QRect(0, 0, 500, 320));
  // Content created later still stays below the layer.
  auto* late = new QWidget(&window);
  // Qt stacks a new child on top of its siblings, so this one would cover the layer if the layer
  // did not come back to the front.
  late->setGeometry(0, 0, 500, 320);
  late->show();
  EXPECT_EQ(window.childAt(300, 200), layer);
  EXPECT_EQ(window.childAt(20, 20), menu);
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_EQ(outside, 1);
  // Deleted without a call to remove: the layer has to notice by itself, drop its count to 0 and
  // hide.
  delete menu;
  EXPECT_EQ(layer->count(), 0);
  EXPECT_FALSE(layer->isVisible());
}

TEST_F(Shown, PointerTransparentOverlaysLetPressesThrough) {
  auto* tip = new QWidget;
  layer->add(tip, {.block_pointer = false, .on_outside_press = {}});
  tip->setGeometry(10, 10, 100, 20);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_NE(window.childAt(20, 20), tip);
  // Removing does not destroy the widget, so the test deletes it itself.
  layer->remove(tip);
  EXPECT_FALSE(layer->contains(tip));
  EXPECT_EQ(layer->top(), nullptr);
  delete tip;
}

TEST_F(Shown, ClampKeepsRectsInsideTheWindow) {
  // The default margin is 8: x becomes 400 - 8 - 100 = 292 and y becomes 300 - 8 - 40 = 252. The
  // size stays as given.
  EXPECT_EQ(layer->clamp(QRect(380, 290, 100, 40)), QRect(292, 252, 100, 40));
  EXPECT_EQ(layer->clamp(QRect(-20, 5, 100, 40)), QRect(8, 8, 100, 40));
  EXPECT_EQ(layer->clamp(QRect(50, 50, 10, 10), 0), QRect(50, 50, 10, 10));
}

}  // namespace

namespace {

struct Missing {};

TEST(GlobalDeathTest, AskingBeforeInstallStopsWithTheTypeName) {
  // This style runs the test binary afresh for the dying child instead of carrying on from a bare
  // fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ui::Global<Missing>::get(),
               "no state of type \\(anonymous namespace\\)::Missing exists");
}

}  // namespace
