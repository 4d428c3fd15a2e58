/*
 * Exercises a strip of tabs in a real window: keys, clicks, focus, badges, geometry, painted
 * colours, tooltips and accessibility. The strip reports a choice to its handler, and the
 * fixture's handler notes the index and sets the selection in turn, so a key or click takes the
 * full way round through the owner. The strip's parent counts the key presses that the strip lets
 * through, which shows whether a key was taken. Colours are checked by grabbing widgets and
 * reading single pixels.
 */
#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <vector>

#include "kit/tabs/tab_element.h"
#include "kit/tabs/tabs.h"
#include "kit/tooltip/hover.h"
#include "kit/tooltip/tooltip.h"
#include "support/kit_fixture.h"
#include "ui/focus.h"

namespace {

using kit::tabs::TabItem;
using kit::tabs::Tabs;

class Keys : public QWidget {
 public:
  using QWidget::QWidget;
  int seen = 0;

 protected:
  // Not calling the base class leaves the event accepted, so a key counted here goes no further up
  // to the window.
  void keyPressEvent(QKeyEvent*) override { ++seen; }
};

// An owner that stores the selection it is told and renders it again.
class TabsTest : public WindowTest {
 protected:
  Tabs* make(bool with_handler = true) {
    auto* t = new Tabs("bottom-tabs", "Bottom panel", holder);
    t->set_items({{"Players", {}}, {"Rules", QString("Server rules")}, {"RCON", {}}});
    if (with_handler) {
      // The index is noted before the selection is set, so calls also lists choices that change
      // nothing, such as a click on the tab already selected.
      t->on_select([this, t](std::size_t i) {
        calls.push_back(i);
        t->set_selected(i);
      });
    }
    t->setGeometry(0, 0, 400, 30);
    t->show();
    return t;
  }
  // Runs while the fixture is constructed, after the base class, so the window it uses as parent
  // already exists.
  Keys* holder = [this] {
    auto* k = new Keys(&window);
    k->setGeometry(100, 200, 500, 100);
    return k;
  }();
  std::vector<std::size_t> calls;
};

TEST_F(TabsTest, LeftAndRightWrapAndTheFocusFollows) {
  Tabs* t = make();
  t->track_focus();
  t->set_selected(2);
  t->focus_selected();
  // From the last tab, index 2, Right wraps to 0, and Left from there wraps back to 2. Both keys
  // are taken, so the holder sees none.
  key(Qt::Key_Right);
  EXPECT_EQ(t->selected(), 0u);
  EXPECT_TRUE(t->tab(0)->hasFocus());
  key(Qt::Key_Left);
  EXPECT_EQ(t->selected(), 2u);
  EXPECT_TRUE(t->tab(2)->hasFocus());
  EXPECT_EQ(calls, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(holder->seen, 0);
}

TEST_F(TabsTest, WithoutHandlerKeysPassOnAndClicksDoNothing) {
  Tabs* t = make(false);
  t->focus_selected();
  // With no handler the strip leaves the key alone, and Qt offers it to the parent, which counts
  // it.
  key(Qt::Key_Right);
  EXPECT_EQ(holder->seen, 1);
  QTest::mouseClick(t->tab(1), Qt::LeftButton);
  EXPECT_EQ(t->selected(), 0u);
}

TEST_F(TabsTest, ClickOnTheSelectedTabStillCallsTheHandler) {
  Tabs* t = make();
  QTest::mouseClick(t->tab(0), Qt::LeftButton);
  QTest::mouseClick(t->tab(1), Qt::LeftButton);
  EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1}));
}

TEST_F(TabsTest, TabStopsAtTheSelectedTabOnly) {
  Tabs* t = make();
  t->set_selected(1);
  // ClickFocus leaves a tab out of the Tab order while a click can still focus it. Just the
  // selected tab accepts Tab, so the strip is a single stop.
  EXPECT_EQ(t->tab(0)->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(t->tab(1)->focusPolicy(), Qt::StrongFocus);
  field->setFocus();
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_TRUE(t->tab(1)->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
}

TEST_F(TabsTest, BadgesCountOnceAndStrayOnesAreIgnored) {
  Tabs* t = make();
  const int plain = t->tab(1)->sizeHint().width();
  const int first = t->tab(0)->sizeHint().width();
  t->set_badges({{1, "!"}});
  const int one = t->tab(1)->sizeHint().width();
  // For a repeated index the first badge holds, so the width stays that of "!" and the longer text
  // adds nothing. Index 9 is past the three tabs and is skipped.
  t->set_badges({{1, "!"}, {1, "a much longer badge"}, {9, "stray"}});
  EXPECT_GT(one, plain + 6);
  EXPECT_EQ(t->tab(1)->sizeHint().width(), one);
  EXPECT_EQ(t->tab(0)->sizeHint().width(), first);
}

TEST_F(TabsTest, PaddingOfTheStripAndItsTabs) {
  Tabs* t = make();
  EXPECT_EQ(t->tab_rect(0).x(), 4);
  const int w = t->tab(0)->sizeHint().width();
  t->set_tab_padding(16);
  EXPECT_EQ(t->tab_rect(0).x(), 0);
  EXPECT_EQ(t->tab(0)->sizeHint().width(), w + 12);
  t->set_segmented(true);
  EXPECT_EQ(t->tab_rect(0).x(), 2 + 1);
  // QRect::right() is the last pixel inside, so 1 leads to the edge and 2 more is the gap: a tab
  // at 3 with width 50 has right() 52, and the next starts at 55.
  EXPECT_EQ(t->tab_rect(1).x(), t->tab_rect(0).right() + 1 + 2);
}

TEST_F(TabsTest, LooksOfSelectionFocusAndTooltips) {
  Tabs* t = make();
  const QImage under = t->grab().toImage();
  const QRect sel = t->tab_rect(0);
  // The selected tab ends in a light line along its bottom pixels; the same spot under its
  // neighbour stays dark.
  EXPECT_EQ(under.pixelColor(sel.center().x(), sel.bottom()), QColor(0xFA, 0xFA, 0xFA));
  EXPECT_LT(under.pixelColor(t->tab_rect(1).center().x(), t->tab_rect(1).bottom()).lightness(), 30);

  t->set_segmented(true);
  t->focus_selected();
  QTest::keyClick(t->tab(0), Qt::Key_Shift);  // keyboard use shows the ring
  const QImage boxed = t->tab(0)->grab().toImage();
  EXPECT_EQ(boxed.pixelColor(0, boxed.height() / 2), QColor(0xA1, 0xA1, 0xA1));
  // The selected tab lays white at alpha 38 over the strip's own fill.
  const QImage strip = t->grab().toImage();
  const QRect first = t->tab_rect(0);
  // The strip's fill is read one pixel left of the tab, and the tab's own 3 px below its top edge,
  // above the label.
  const QColor under_tab = strip.pixelColor(first.left() - 1, first.center().y());
  const QColor on_tab = strip.pixelColor(first.center().x(), first.top() + 3);
  // Blends by hand: a fill of 39 gives 39 + 216 * 38 / 255 = 71. The division drops the fraction,
  // hence the tolerance of 2.
  const int want = under_tab.red() + (255 - under_tab.red()) * 38 / 255;
  EXPECT_NEAR(on_tab.red(), want, 2);
  EXPECT_EQ(on_tab.red(), on_tab.blue());
  // Saves a picture for looking at when the variable names a folder; no check depends on it.
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    t->grab().save(qEnvironmentVariable("QLM_TEST_GRABS") + "/tabs.png");

  QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), t->tab(1)->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(t->tab(1), &help);
  auto* tip = kit::tooltip::shown_tooltip(t->tab(1));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), "Server rules");
}

TEST_F(TabsTest, PublishesTabListAndTabs) {
  Tabs* t = make();
  t->set_selected(1);
  auto* strip = QAccessible::queryAccessibleInterface(t);
  auto* tab = QAccessible::queryAccessibleInterface(t->tab(1));
  ASSERT_TRUE(strip && tab);
  EXPECT_EQ(strip->role(), QAccessible::PageTabList);
  EXPECT_EQ(strip->text(QAccessible::Name), "Bottom panel");
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  EXPECT_EQ(tab->text(QAccessible::Name), "Rules");
  EXPECT_TRUE(tab->state().selected);
  EXPECT_EQ(t->tab(1)->objectName(), "tab1");
  // Positions count from 1, so the tab with index 1 is the second of 3.
  EXPECT_EQ(t->tab(1)->accessibility().position, 2);
  EXPECT_EQ(t->tab(1)->accessibility().set_size, 3);
  // A tab's tooltip is its accessible description; a tab without one has none.
  EXPECT_EQ(tab->text(QAccessible::Description), "Server rules");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(t->tab(0))->text(QAccessible::Description), "");
}

TEST_F(TabsTest, ATrackedStripTakesItsOwnersFocusAndTheFocusFollowsTheSelection) {
  Tabs* t = make();
  t->set_segmented(true).track_focus();
  const ui::FocusHandle handle(t);
  // The handle is bound to the strip, yet the focus lands on the selected tab, and the handle
  // still counts as focused while a tab inside has it.
  handle.focus(Qt::TabFocusReason);
  EXPECT_TRUE(t->tab(0)->hasFocus());
  EXPECT_TRUE(handle.is_focused());
  key(Qt::Key_Right);
  EXPECT_EQ(t->selected(), 1u);
  EXPECT_TRUE(t->tab(1)->hasFocus());
  // Tab from the field before it lands on the selected tab, its ring grey.
  field->setFocus();
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_TRUE(t->tab(1)->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
  const QImage ring = t->tab(1)->grab().toImage();
  EXPECT_EQ(ring.pixelColor(ring.width() / 2, 0), QColor(0xA1, 0xA1, 0xA1));
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    t->grab().save(qEnvironmentVariable("QLM_TEST_GRABS") + "/tabs-tracked.png");

  // Untracked, the focus stays on the tab that had it, and the strip is no focus target.
  Tabs* plain = make();
  plain->move(0, 40);
  plain->focus_selected();
  key(Qt::Key_Right);
  EXPECT_EQ(plain->selected(), 1u);
  // The selection moved to tab 1 through the handler, but without tracking the focus stays on tab
  // 0.
  EXPECT_TRUE(plain->tab(0)->hasFocus());
  field->setFocus();
  ui::FocusHandle(plain).focus();
  EXPECT_FALSE(plain->tab(1)->hasFocus());
}

TEST_F(TabsTest, EmptyStripIgnoresKeys) {
  // Built directly because make() fills in three tabs. Its handler merely records, so a call for a
  // tab that does not exist would show up.
  auto* t = new Tabs("empty", "", holder);
  t->on_select([this](std::size_t i) { calls.push_back(i); });
  t->set_items({});
  t->setGeometry(0, 0, 400, 30);
  t->show();
  t->setFocus();
  EXPECT_EQ(t->tab(0), nullptr);
  EXPECT_EQ(t->tab_rect(0), QRect());
  // Each key goes to whichever widget holds the focus at that moment. With no tab to move to, the
  // four keys must pass to the holder and none may reach the handler.
  for (auto k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End}) {
    QTest::keyClick(QApplication::focusWidget(), k);
  }
  EXPECT_TRUE(calls.empty());
  // Not taken by the strip: they reach its owner.
  EXPECT_EQ(holder->seen, 4);
}

}  // namespace
