/*
 * Tests the menu behind the title bar's "▾" button: its entries and place, how pointer, keyboard
 * and accessibility actions choose an item, and what is left once it closes. A test opens the menu
 * by a click, a key or open_menu(), reads it through bar->menu(), and checks the action names that
 * the fixture collected in dispatched. Closing is deferred, so settle() comes before the checks
 * that bar->menu() is null. Row numbers count separators too, which makes 2 and 7 rows that can't
 * be chosen.
 */
#include "fixture.h"
#include "keys/shortcuts.h"
#include "kit/button/button.h"
#include "kit/menu/context_menu.h"
#include "kit/menu/menu_row.h"
#include "support/a11y_events.h"

namespace {

using namespace title_bar_test;
using kit::menu::ContextMenu;
using kit::menu::MenuItem;

// Searches the whole widget tree under the window rather than asking the bar, which knows of one
// menu at most. Hidden menus don't count, since a closed one may still be waiting for deletion.
int open_menus(QWidget& window) {
  int n = 0;
  for (auto* m : window.findChildren<ContextMenu*>()) {
    if (m->isVisible()) ++n;
  }
  return n;
}

TEST_F(TitleBarTest, TheAddMenuListsNineEntriesBesideItsButton) {
  make();
  click(bar->add_menu_button());
  ContextMenu* menu = bar->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(bar->add_menu_button()->is_selected());
  EXPECT_EQ(menu->min_width(), 300.0f);
  const auto& items = menu->items();
  ASSERT_EQ(items.size(), 9u);
  // The expected rows are compared field by field, and the index is printed on failure so that a
  // moved entry is easy to find.
  struct Row {
    MenuItem::Kind kind;
    const char* label;
    std::optional<QString> shortcut;
  };
  const Row rows[] = {{MenuItem::Kind::Item, "Add server\u2026", "Ctrl+N"},
                      {MenuItem::Kind::Item, "Batch add\u2026", "Ctrl+Shift+N"},
                      {MenuItem::Kind::Separator, "", std::nullopt},
                      {MenuItem::Kind::Item, "Import from Qelmar\u2026", std::nullopt},
                      {MenuItem::Kind::Item, "Import history from Qelmar\u2026", std::nullopt},
                      {MenuItem::Kind::Item, "Master servers\u2026", std::nullopt},
                      {MenuItem::Kind::Item, "Steam servers\u2026", std::nullopt},
                      {MenuItem::Kind::Separator, "", std::nullopt},
                      {MenuItem::Kind::Item, "About / Check for updates\u2026", std::nullopt}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].kind, rows[i].kind) << i;
    EXPECT_EQ(items[i].label, QString::fromUtf8(rows[i].label)) << i;
    EXPECT_EQ(items[i].shortcut, rows[i].shortcut) << i;
    EXPECT_FALSE(items[i].disabled) << i;
    EXPECT_EQ(items[i].checked, kit::menu::Check::Absent) << i;
  }
  // 26 px below the button's top, ending at its right edge.
  auto* button = bar->add_menu_button();
  const QPoint at = button->mapTo(&window, QPoint(0, 0));
  // The menu is 300 px wide and the button 22, so right edges meet when the menu starts 22 - 300 =
  // -278 px from the button's left.
  EXPECT_EQ(menu->geometry().topLeft(), at + QPoint(-278, 26));
  // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the edge.
  EXPECT_EQ(menu->geometry().right() + 1, at.x() + 22);
}

TEST_F(TitleBarTest, EveryItemDispatchesItsAction) {
  make();
  const std::pair<std::size_t, const char*> rows[] = {{0, "qlm::AddServer"},
                                                      {1, "qlm::BatchAdd"},
                                                      {3, "dialogs::ImportQtSettings"},
                                                      {4, "dialogs::ImportQtHistory"},
                                                      {5, "dialogs::OpenMasters"},
                                                      {6, "qlm::SourceInternet"},
                                                      {8, "update::CheckForUpdates"}};
  for (const auto& [index, action] : rows) {
    // Emptied on each turn so that the comparison below also catches an item that dispatches twice
    // or dispatches a neighbour's action.
    dispatched.clear();
    // Choosing an item closes the menu, so it has to be opened again for each row, and the row
    // widget is fetched from the new menu.
    click(bar->add_menu_button());
    ASSERT_NE(bar->menu(), nullptr);
    QTest::mouseClick(bar->menu()->row(index), Qt::LeftButton);
    settle();
    EXPECT_EQ(dispatched, (std::vector<std::string>{action})) << index;
    EXPECT_EQ(bar->menu(), nullptr);
    EXPECT_FALSE(bar->add_menu_button()->is_selected());
  }
}

TEST_F(TitleBarTest, KeysChooseSteamServersAndEscDispatchesNothing) {
  make();
  click(bar->add_menu_button());
  // A fresh menu has no highlight, so the first Down lands on row 0. Six presses visit 0, 1, 3, 4,
  // 5 and 6.
  for (int i = 0; i < 6; ++i) key(Qt::Key_Down);
  ASSERT_EQ(bar->menu()->highlighted(), 6u);  // separators are skipped
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"qlm::SourceInternet"}));

  dispatched.clear();
  click(bar->add_menu_button());
  ASSERT_NE(bar->menu(), nullptr);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(bar->menu(), nullptr);
  EXPECT_FALSE(bar->add_menu_button()->is_selected());
  EXPECT_TRUE(dispatched.empty());
  // Esc hands the focus back to the button that opened the menu, so the keyboard user goes on from
  // there.
  EXPECT_EQ(QApplication::focusWidget(), bar->add_menu_button());
}

// Opened with the pointer, the menu leaves no focus ring on "▾" when it closes, whether a
// click or a key closed it; opened from the keyboard, the ring is where the focus went back.
TEST_F(TitleBarTest, TheMenuButtonShowsNoFocusRingAfterAPointerMenu) {
  make();
  auto* button = bar->add_menu_button();
  click(button);
  ASSERT_NE(bar->menu(), nullptr);
  key(Qt::Key_Escape);
  settle();
  ASSERT_EQ(bar->menu(), nullptr);
  // Focus and its ring are separate things: the button does have the focus here, and the next line
  // checks that it isn't drawn.
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_FALSE(button->focus_visible());

  // Opened by pointer but closed by Return on the first item: how the menu was opened decides
  // about the ring, not the key that ended it.
  click(button);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_FALSE(button->focus_visible());

  // Space on the focused button opens the menu without any pointer event, so this time the ring
  // has to come back.
  button->setFocus();
  key(Qt::Key_Space);
  settle();
  ASSERT_NE(bar->menu(), nullptr);
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_TRUE(button->focus_visible());
}

TEST_F(TitleBarTest, OpeningTwiceLeavesOneMenu) {
  make();
  bar->open_menu();
  // Called with no settle() in between, so the second request arrives before any deferred work of
  // the first has run.
  bar->open_menu();
  settle();
  // Checked on the window and not just through bar->menu(), which would look right even if a first
  // menu had been left open behind the second.
  EXPECT_EQ(open_menus(window), 1);
  ASSERT_NE(bar->menu(), nullptr);
  EXPECT_TRUE(bar->menu()->isVisible());
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(open_menus(window), 0);
}

TEST_F(TitleBarTest, WithoutAShortcutRowTheEntryShowsNoneAndStillWorks) {
  TitleBarOptions options;
  // Stands in for the shortcut table: one description has no entry and the others go to the real
  // lookup, so the loss must stay limited to "Add server".
  options.shortcuts = [](std::string_view description) -> std::optional<std::string> {
    if (description == "Add server") return std::nullopt;
    return keys::shortcut_label(description);
  };
  make(1400, std::move(options));
  // The button and the menu entry draw on the same lookup, so both lose the shortcut while the
  // tooltip text stays.
  EXPECT_EQ(bar->add_button()->accessibility().shortcut, QString());
  EXPECT_EQ(bar->add_button()->tooltip_text(), QString("Add server"));
  click(bar->add_menu_button());
  ASSERT_NE(bar->menu(), nullptr);
  EXPECT_FALSE(bar->menu()->items()[0].shortcut);
  EXPECT_EQ(bar->menu()->items()[1].shortcut, QString("Ctrl+Shift+N"));
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"qlm::AddServer"}));
}

// What a screen reader meets in the menu: no made-up name on the menu, each item's shortcut
// on the item's press action (where the platform reads it), and every highlight move told.
TEST_F(TitleBarTest, TheMenuTellsItsShortcutsAndFollowsTheHighlight) {
  make();
  click(bar->add_menu_button());
  ContextMenu* menu = bar->menu();
  ASSERT_NE(menu, nullptr);
  auto* container = QAccessible::queryAccessibleInterface(menu);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->role(), QAccessible::PopupMenu);
  EXPECT_EQ(container->text(QAccessible::Name), QString());

  // Row 3 has no shortcut and must report an empty list of bindings, not a list with an empty
  // string in it.
  const std::pair<std::size_t, const char*> shortcuts[] = {
      {0, "Ctrl+N"}, {1, "Ctrl+Shift+N"}, {3, nullptr}};
  for (const auto& [index, keys] : shortcuts) {
    auto* row = QAccessible::queryAccessibleInterface(menu->row(index));
    ASSERT_NE(row, nullptr);
    QAccessibleActionInterface* actions = row->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << index;
    const QStringList bound =
        actions->keyBindingsForAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bound, keys ? QStringList{QString::fromUtf8(keys)} : QStringList{}) << index;
  }

  // Created after the menu is open, so focus events from the opening itself aren't in the record.
  A11yEvents told;
  for (int i = 0; i < 3; ++i) key(Qt::Key_Down);  // the last over the separator
  ASSERT_EQ(menu->highlighted(), 3u);
  std::vector<QObject*> focused;
  for (const auto& seen : told.seen) {
    if (seen.type == QAccessible::Focus) focused.push_back(seen.object);
  }
  // The exact list shows one focus event per move, in order, and none for the separator at row 2.
  EXPECT_EQ(focused, (std::vector<QObject*>{menu->row(0), menu->row(1), menu->row(3)}));
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(menu->row(3))->state().focused);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(menu->row(1))->state().focused);

  // The press action chooses the item as a click does.
  QAccessible::queryAccessibleInterface(menu->row(1))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  // The choice is handled after doAction() returns, so the dispatched action is read once the
  // events have run.
  settle();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"qlm::BatchAdd"}));
}

}  // namespace
