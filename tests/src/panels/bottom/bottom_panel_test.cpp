/*
 * Drives a five-tab panel inside a test window and checks what it reports outward: calls to its
 * two visibility hooks, tab change events and the page on show. Tests build the panel through
 * make(), whose hooks and subscription append to vectors, so a test can compare a whole sequence
 * of calls and not just the final state. Hook results are read straight after set_tab(), but
 * change events only after settle() has let the event loop run.
 */
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <vector>

#include "keys/actions.h"
#include "keys/label.h"
#include "kit/tabs/tab_element.h"
#include "kit/tabs/tabs.h"
#include "panels/bottom/bottom_panel.h"
#include "support/kit_fixture.h"
#include "ui/action.h"

namespace {

using panels::bottom::BottomPanel;
using panels::bottom::Hooks;
using panels::bottom::Tab;
using panels::bottom::TabChanged;

class BottomTest : public WindowTest {
 protected:
  // The hooks go in with the constructor, so what the panel reports for its initial tab is
  // recorded too: a start on Rules leaves details at {true} and feed at {false}. The subscription
  // is made afterwards, so changes holds later switches only.
  BottomPanel* make(Tab initial) {
    Hooks hooks;
    hooks.details_visible = [this](bool on) { details.push_back(on); };
    hooks.feed_visible = [this](bool on) { feed.push_back(on); };
    hooks.chat_connected = [this] { return connected; };
    auto* panel = new BottomPanel(initial, nullptr, hooks, &window);
    panel->setGeometry(0, 300, 800, 300);
    panel->show();
    panel->events().subscribe(&window, [this](const TabChanged& e) { changes.push_back(e.tab); });
    // What the workspace does with the tab keys.
    ui::on_action<keys::TabPlayers>(&window, [panel] { panel->set_tab(Tab::Players); });
    ui::on_action<keys::TabRules>(&window, [panel] { panel->set_tab(Tab::Rules); });
    ui::on_action<keys::TabConsole>(&window, [panel] { panel->set_tab(Tab::Console); });
    ui::on_action<keys::TabChat>(&window, [panel] { panel->set_tab(Tab::Chat); });
    ui::on_action<keys::TabLog>(&window, [panel] { panel->set_tab(Tab::Log); });
    return panel;
  }
  // A hidden page is still found by name, so visibility decides. Qt counts a widget visible only
  // when its ancestors are shown as well, hence null for a panel that isn't on screen.
  static QWidget* shown_page(BottomPanel* panel) {
    for (const char* id :
         {"panel-Players", "panel-Rules", "panel-console", "panel-chat", "panel-log"}) {
      auto* w = panel->findChild<QWidget*>(id);
      if (w && w->isVisible()) return w;
    }
    return nullptr;
  }
  std::vector<bool> details;
  std::vector<bool> feed;
  std::vector<Tab> changes;
  // The chat_connected hook reads this through the captured fixture each time it is called, so a
  // test can change the answer for a panel that already exists.
  bool connected = false;
};

TEST_F(BottomTest, StripLabelsKeysAndInitialTab) {
  BottomPanel* panel = make(Tab::Rules);
  kit::tabs::Tabs* strip = panel->strip();
  EXPECT_EQ(strip->objectName(), "bottom-tabs");
  ASSERT_EQ(strip->count(), 5u);
  // The strip counts from 0 in the order Players, Rules, Console, Chat, Log, so Rules is 1.
  EXPECT_EQ(strip->selected(), 1u);
  EXPECT_EQ(strip->geometry().height(), 27);
  EXPECT_EQ(shown_page(panel)->objectName(), "panel-Rules");
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(shown_page(panel));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->role(), QAccessible::Pane);
  EXPECT_EQ(page->text(QAccessible::Name), "Rules");
  EXPECT_EQ(details, (std::vector<bool>{true}));
  EXPECT_EQ(feed, (std::vector<bool>{false}));
}

TEST_F(BottomTest, PollingFollowsTheShownTab) {
  BottomPanel* panel = make(Tab::Log);
  // On Log the details hook isn't called at all, while the feed hook is told false.
  EXPECT_TRUE(details.empty());
  EXPECT_FALSE(panel->details_visible());
  EXPECT_EQ(feed, (std::vector<bool>{false}));
  panel->set_tab(Tab::Rules);
  EXPECT_EQ(details, (std::vector<bool>{true}));
  EXPECT_EQ(feed.back(), false);
  panel->set_tab(Tab::Players);
  EXPECT_EQ(details, (std::vector<bool>{true}));  // no restart between Players and Rules
  EXPECT_EQ(feed.back(), true);
  panel->set_tab(Tab::Chat);
  // Leaving the Players and Rules pair appends one false, giving {true, false}; the move between
  // the two appended nothing.
  EXPECT_EQ(details, (std::vector<bool>{true, false}));
  EXPECT_EQ(feed.back(), false);
  settle();
  EXPECT_EQ(changes, (std::vector<Tab>{Tab::Rules, Tab::Players, Tab::Chat}));
}

TEST_F(BottomTest, TheSameTabAgainChangesNothing) {
  BottomPanel* panel = make(Tab::Players);
  // The initial tab has already been reported by now, so the count is compared with this value and
  // not with zero.
  const auto feed_before = feed.size();
  panel->set_tab(Tab::Players);
  settle();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(details.size(), 1u);
  EXPECT_EQ(feed.size(), feed_before);
}

TEST_F(BottomTest, ClicksAndKeysSwitchTabs) {
  BottomPanel* panel = make(Tab::Players);
  QTest::mouseClick(panel->strip()->tab(2), Qt::LeftButton);
  settle();
  EXPECT_EQ(panel->tab(), Tab::Console);
  EXPECT_EQ(shown_page(panel)->objectName(), "panel-console");
  EXPECT_EQ(panel->strip()->selected(), 2u);
  // Arrow keys on the focused strip.
  panel->strip()->focus_selected();
  // Right moves from index 2 to 3, and the page follows the focus without Enter.
  key(Qt::Key_Right);
  settle();
  EXPECT_EQ(panel->tab(), Tab::Chat);
  // The workspace's tab bindings, from anywhere in the window.
  field->setFocus();
  // With the focus outside the panel, the key can only reach it through the handlers make() put on
  // the window.
  key(Qt::Key_5, Qt::ControlModifier);
  settle();
  EXPECT_EQ(panel->tab(), Tab::Log);
  key(Qt::Key_1, Qt::ControlModifier);
  settle();
  EXPECT_EQ(panel->tab(), Tab::Players);
  EXPECT_EQ(shown_page(panel)->objectName(), "panel-Players");
  EXPECT_EQ(changes, (std::vector<Tab>{Tab::Console, Tab::Chat, Tab::Log, Tab::Players}));
}

TEST_F(BottomTest, ViewsAreKeptAcrossSwitches) {
  BottomPanel* panel = make(Tab::Console);
  QWidget* console = panel->view(Tab::Console);
  ASSERT_NE(console, nullptr);
  panel->set_tab(Tab::Log);
  panel->set_tab(Tab::Console);
  EXPECT_EQ(panel->view(Tab::Console), console);
  EXPECT_TRUE(console->isVisible());
  // Replacing the view of the tab on show must show the new widget at once.
  auto* real = new QWidget;
  real->setObjectName("panel-console");
  panel->set_view(Tab::Console, real);
  EXPECT_EQ(panel->view(Tab::Console), real);
  EXPECT_TRUE(real->isVisible());
  // Players is hidden here; its view still has to land inside that tab's own page.
  auto* players = new QWidget;
  panel->set_view(Tab::Players, players);
  EXPECT_EQ(players->parentWidget()->objectName(), "panel-Players");
}

TEST_F(BottomTest, FocusConsoleAndShowChat) {
  BottomPanel* panel = make(Tab::Console);
  panel->focus_console();
  settle();
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(panel->view(Tab::Console)->hasFocus());

  field->setFocus();
  panel->show_chat();
  settle();
  EXPECT_EQ(panel->tab(), Tab::Chat);
  EXPECT_TRUE(field->hasFocus());  // no session: the focus stays
  // Going to Log first makes show_chat() switch again, this time with the hook answering true, so
  // the focus moves.
  connected = true;
  panel->set_tab(Tab::Log);
  panel->show_chat();
  EXPECT_TRUE(panel->view(Tab::Chat)->hasFocus());
}

}  // namespace
