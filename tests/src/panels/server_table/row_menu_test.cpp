/*
 * Drives the table's row menu the way a user does, with clicks and keys, and compares what it
 * shows with flat lists of strings. A test opens a list, selects rows, opens the menu and lets
 * pending events run before it looks at the result. What an item does is read from the clipboard,
 * from the recorded operation strings in `calls`, or from the typed messages in `events`. A menu
 * has to be closed, or one of its items run, before the keys go to the table again.
 */
#include "panels/server_table/row_menu.h"

#include <gtest/gtest.h>

#include "keys/shortcuts.h"
#include "kit/menu/context_menu.h"
#include "support/selection_for_tests.h"
#include "table_fixture.h"

namespace {

using kit::menu::Check;
using kit::menu::MenuItem;
using SourceTab = persist::layout::SourceTab;

// One line per entry: "---" for a separator, "[x] " / "[ ] " before checkable labels,
// " (off)" after disabled ones, " >" after submenus and " ⟨shortcut⟩" where one is shown.
std::vector<std::string> lines(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (item.kind == MenuItem::Kind::Separator) {
      out.push_back("---");
      continue;
    }
    // The pieces are added in a fixed order, so a disabled item with text in its shortcut slot
    // reads "Add to favorites (off) <already in favorites>". Expected strings have to keep that
    // order.
    std::string line;
    // The two marks are tested separately because an item may have neither; its label then stands
    // alone.
    if (item.checked == Check::Checked) line += "[x] ";
    if (item.checked == Check::Unchecked) line += "[ ] ";
    line += item.label.toStdString();
    if (item.kind == MenuItem::Kind::Submenu) line += " >";
    if (item.disabled) line += " (off)";
    if (item.shortcut) line += " <" + item.shortcut->toStdString() + ">";
    out.push_back(line);
  }
  return out;
}

// The lookup is by description text, so the expected lines follow whatever label the key table
// gives and do not spell out a key. The descriptions below must match that table word for word.
std::string sc(std::string_view description) {
  return " <" + keys::shortcut_label(description).value() + ">";
}
// These three are built during static initialisation, before a test runs, so the lookup must not
// depend on objects that other source files construct at start-up.
const std::string kCopy = sc("Copy ip:port");
const std::string kEdit = sc("Edit the selected server");
const std::string kRemove = sc("Remove the selected server (asks first)");

class RowMenuTest : public TableTest {
 protected:
  // Asks the table afresh on each call, because the pointer becomes null once the menu closes and
  // a new menu may take its place.
  kit::menu::ContextMenu* menu() const { return table->row_menu(); }
  // A placeholder line stands for a closed menu, so a comparison fails with readable text and does
  // not follow a null pointer.
  std::vector<std::string> shown() const {
    return menu() ? lines(menu()->items()) : std::vector<std::string>{"(no menu)"};
  }
  // The index counts separators too. In the one-row favourites menu, Connect is 0, the first
  // separator 3, Edit 4 and "Move to group" 5. The menu must be open, and an index past the end
  // throws.
  std::vector<std::string> submenu_of(std::size_t index) const {
    return lines(menu()->items().at(index).items);
  }
  // Opens the menu of the focused row from the keyboard.
  void open_menu() {
    key(Qt::Key_F10, Qt::ShiftModifier);
    settle();
  }
};

// A favourites list: three grouped servers, one without a group, one demo row.
std::vector<Server> favourites() {
  // Rows 0 and 1 carry groups A and B, row 2 has neither a group nor the demo flag, and row 3 is
  // the demo row. The tests below pick rows by these numbers.
  return {{"192.0.2.1:27015", false, "A"},
          {"192.0.2.2:27015", false, "B"},
          {"192.0.2.3:27015"},
          {"192.0.2.4:27015", true}};
}

TEST_F(RowMenuTest, OneRowMenuPerListKind) {
  struct Case {
    SourceTab source;
    std::size_t row;
    std::vector<std::string> expected;
  };
  // The menu depends on both the list and the row. A demo row loses the listing check and
  // everything that edits favourites; outside the favourites it keeps "Add to favorites", but
  // disabled. The Internet list offers no listing check even for a real server.
  const std::vector<Case> cases = {
      {SourceTab::Favorites,
       0,
       {"Connect", "Copy address" + kCopy, "Check listing", "---", "Edit…" + kEdit,
        "Move to group >", "---", "Remove…" + kRemove}},
      {SourceTab::Favorites, 3, {"Connect", "Copy address" + kCopy}},
      {SourceTab::Internet, 0, {"Connect", "Copy address" + kCopy, "---", "Add to favorites"}},
      {SourceTab::Internet,
       3,
       {"Connect", "Copy address" + kCopy, "---", "Add to favorites (off)"}},
      {SourceTab::Masters,
       0,
       {"Connect", "Copy address" + kCopy, "Check listing", "---", "Add to favorites"}},
      {SourceTab::History, 3, {"Connect", "Copy address" + kCopy, "---", "Add to favorites (off)"}},
      {SourceTab::History,
       1,
       {"Connect", "Copy address" + kCopy, "Check listing", "---", "Add to favorites"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.source)) + " row " + std::to_string(c.row));
    open(favourites(), c.source);
    click(c.row);
    open_menu();
    EXPECT_EQ(shown(), c.expected);
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(menu());
    EXPECT_TRUE(table->table()->hasFocus());
    // Each case gets a table of its own, so no selection or focus carries over. The pointer is
    // cleared because the table was deleted by hand.
    delete table;
    table = nullptr;
  }
}

TEST_F(RowMenuTest, ServersAlreadyInTheFavouritesAreNotOfferedAgain) {
  window.resize(1360, 860);
  favourite_addresses = {"192.0.2.1:27015", "192.0.2.2:27015"};
  open(favourites(), SourceTab::Masters);
  table->setGeometry(0, 100, 1360, 700);
  // The hint travels in the item's shortcut field, which is why lines() prints it in angle
  // brackets after the disabled mark.
  const std::string already = " (off) <already in favorites>";
  click(0);
  open_menu();
  EXPECT_EQ(shown(), (std::vector<std::string>{"Connect", "Copy address" + kCopy, "Check listing",
                                               "---", "Add to favorites" + already}));
  // The picture is written beside the test program for people to look at; no check reads it.
  window.grab().save(QCoreApplication::applicationDirPath() + "/row-menu-already-favourite.png");
  key(Qt::Key_Escape);
  settle();
  click(2);
  open_menu();
  EXPECT_EQ(shown().back(), "Add to favorites");
  key(Qt::Key_Escape);
  settle();
  click(0);
  click(1, Qt::ControlModifier);
  open_menu();
  // Both selected servers are favourites already, so nothing is left to add. The label still
  // counts the whole selection.
  EXPECT_EQ(shown().front(), "Add 2 to favorites" + already);
  key(Qt::Key_Escape);
  settle();
  click(2, Qt::ControlModifier);
  open_menu();
  // One new server among the three is enough to enable the item. The count stays 3, and the
  // operation below receives the two known addresses as well.
  EXPECT_EQ(shown().front(), "Add 3 to favorites");
  // The menu opens with no item lit, so the first Down lands on the first item.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "add 192.0.2.1:27015 192.0.2.2:27015 192.0.2.3:27015");
}

TEST_F(RowMenuTest, GroupSubmenuOfOneFavourite) {
  open(favourites());
  click(0);  // group A of A and B
  open_menu();
  EXPECT_EQ(submenu_of(5), (std::vector<std::string>{"[x] A", "[ ] B", "---", "[ ] No group"}));
  key(Qt::Key_Escape);
  click(2);  // no group
  open_menu();
  EXPECT_EQ(submenu_of(5), (std::vector<std::string>{"[ ] A", "[ ] B", "---", "[x] No group"}));
  key(Qt::Key_Escape);
  delete table;

  open({{"192.0.2.9:27015"}});  // a list without groups
  // No click is needed here: opening a list leaves a row focused, and the menu acts on that row.
  open_menu();
  // The one-row submenu keeps its separator even when no group stands above it.
  EXPECT_EQ(submenu_of(5), (std::vector<std::string>{"---", "[x] No group"}));
}

TEST_F(RowMenuTest, SeveralRowsMenuPerListKind) {
  struct Case {
    SourceTab source;
    std::vector<std::size_t> rows;
    std::vector<std::string> expected;
    std::vector<std::string> groups;
  };
  // Copying counts each selected row, while checking, moving and removing count real servers only:
  // rows 1, 2 and 3 give "Copy 3" but "Remove 2". Connect and Edit are gone, since they act on one
  // server. The group entries carry no marks, as the rows may differ in group.
  const std::vector<Case> cases = {
      // Three selected favourites of which one is a demo row.
      {SourceTab::Favorites,
       {1, 2, 3},
       {"Copy 3 addresses" + kCopy, "Check listing (2)", "---", "Move 2 to group >", "---",
        "Remove 2…" + kRemove},
       {"A", "B", "---", "No group"}},
      {SourceTab::Internet, {0, 1}, {"Add 2 to favorites", "---", "Copy 2 addresses" + kCopy}, {}},
      {SourceTab::History,
       {0, 2},
       {"Add 2 to favorites", "---", "Copy 2 addresses" + kCopy, "Check listing (2)"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.source));
    open(favourites(), c.source);
    click(c.rows[0]);
    for (std::size_t i = 1; i < c.rows.size(); ++i) click(c.rows[i], Qt::ControlModifier);
    open_menu();
    EXPECT_EQ(shown(), c.expected);
    // An empty list of groups stands for a menu that has no group submenu, where index 3 would be
    // some other item or none.
    if (!c.groups.empty()) {
      EXPECT_EQ(submenu_of(3), c.groups);
    }
    key(Qt::Key_Escape);
    settle();
    delete table;
    table = nullptr;
  }
}

TEST_F(RowMenuTest, DemoRowsOnlyCountForCopying) {
  std::vector<Server> rows = {{"192.0.2.1:27015", true}, {"192.0.2.2:27015", true}};
  open(rows, SourceTab::Masters);
  click(0);
  click(1, Qt::ShiftModifier);
  open_menu();
  EXPECT_EQ(shown(),
            (std::vector<std::string>{"Add 0 to favorites (off)", "---", "Copy 2 addresses" + kCopy,
                                      "Check listing (0) (off)"}));
  key(Qt::Key_Escape);
  delete table;

  // Favourites without any group.
  open({{"192.0.2.1:27015"}, {"192.0.2.2:27015"}}, SourceTab::Favorites);
  click(0);
  click(1, Qt::ShiftModifier);
  open_menu();
  // With several rows the separator is dropped when there are no groups, unlike in the one-row
  // submenu.
  EXPECT_EQ(submenu_of(3), std::vector<std::string>{"No group"});
}

TEST_F(RowMenuTest, RightClickPicksTheMenuByTheSelection) {
  open(favourites(), SourceTab::Internet);
  click(0);
  click(1, Qt::ShiftModifier);
  // A selected row keeps the selection: the several-rows menu.
  click(1, {}, Qt::RightButton);
  ASSERT_TRUE(menu());
  EXPECT_EQ(shown().front(), "Add 2 to favorites");
  EXPECT_EQ(table->selected_row(), 1u);
  const QPoint at = table->table()->viewport()->mapTo(&window, row_point(1));
  // The position is kept in window coordinates, so the point in the viewport is mapped before it
  // is compared. There is room here, so the menu's corner sits exactly on it.
  EXPECT_EQ(table->row_menu_position(), QPointF(at));
  EXPECT_EQ(menu()->geometry().topLeft(), at);
  // A row outside the selection replaces it: the one-row menu of that row.
  click(2, {}, Qt::RightButton);
  ASSERT_TRUE(menu());
  EXPECT_EQ(selected_rows(), std::vector<std::size_t>{2});
  EXPECT_EQ(shown().front(), "Connect");
  key(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(menu());
  EXPECT_TRUE(table->table()->hasFocus());
}

TEST_F(RowMenuTest, TheMenuKeyOpensTheMenuOfTheFocusedRow) {
  open(favourites(), SourceTab::Internet);
  click(1);
  key(Qt::Key_Menu);
  settle();
  ASSERT_TRUE(menu());
  EXPECT_EQ(shown().front(), "Connect");
  EXPECT_TRUE(menu()->hasFocus());
}

TEST_F(RowMenuTest, NoFocusedRowOpensNothing) {
  open(favourites());
  // Opening the list focused a row, so that focus has to be cleared first.
  model::list::SelectionForTests::reset(list);
  open_menu();
  // A direct call with a point covers the path that does not start at the keyboard.
  table->row_context_menu(QPointF(10, 10));
  EXPECT_FALSE(menu());
}

TEST_F(RowMenuTest, MenuNearTheCornerStaysInsideTheWindow) {
  open(servers(40));
  // The second value of painted_rows() is one past the last painted row, so subtracting 2 gives
  // the row before the last, clear of a last row that may be cut off.
  const std::size_t last = table->table()->painted_rows().second - 2;
  QPoint point = row_point(last);
  point.setX(table->table()->viewport()->width() - 3);
  QTest::mousePress(table->table()->viewport(), Qt::RightButton, {}, point);
  settle();
  ASSERT_TRUE(menu());
  // The menu has to keep 8 px away from each window edge, although the press is only 3 px from the
  // table's right side.
  const QRect inside = window.rect().adjusted(8, 8, -8, -8);
  EXPECT_TRUE(inside.contains(menu()->geometry())) << menu()->geometry().x();
}

TEST_F(RowMenuTest, ItemsRunTheirOperationsAndGiveTheFocusBack) {
  open(favourites());
  // One row: Copy address (second item).
  click(2);
  open_menu();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(clipboard(), "192.0.2.3:27015");
  EXPECT_FALSE(menu());
  EXPECT_TRUE(table->table()->hasFocus());
  // One row: Check listing, then the group submenu: B.
  open_menu();
  key(Qt::Key_Home);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  open_menu();
  // End lights Remove, the last item, and Up steps over the separator to the group submenu.
  // Separators never take the highlight, so key counts leave them out.
  key(Qt::Key_End);
  key(Qt::Key_Up);     // Move to group
  key(Qt::Key_Right);  // opens it lit on the entry after the checked "No group": A
  ASSERT_TRUE(menu()->submenu());
  EXPECT_EQ(menu()->submenu()->highlighted(), 0u);
  key(Qt::Key_Down);  // B
  key(Qt::Key_Return);
  settle();
  // One row: Edit and Remove report to the workspace.
  open_menu();
  key(Qt::Key_End);
  key(Qt::Key_Return);
  settle();
  // Remove only sent a message, so the server is still in the list and this menu opens on the same
  // row.
  open_menu();
  key(Qt::Key_End);
  key(Qt::Key_Up);
  key(Qt::Key_Up);  // Edit…
  key(Qt::Key_Return);
  settle();
  // Operations the table starts itself land in `calls` under plain addresses. Edit and Remove land
  // in `events` under ids with the "source:" prefix.
  EXPECT_EQ(calls, (std::vector<std::string>{"check 192.0.2.3:27015",
                                             "meta source:192.0.2.3:27015 group=B"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[0]).ids,
            std::vector<std::string>{"source:192.0.2.3:27015"});
  EXPECT_EQ(std::get<panels::server_table::Edit>(events[1]).id, "source:192.0.2.3:27015");

  // Several rows: copy, check, move to no group, remove.
  calls.clear();
  events.clear();
  click(0);
  click(1, Qt::ShiftModifier);
  // Step 0 runs the copy item and step 1 the listing check. The selection survives a menu run, so
  // the later menus still act on both rows.
  for (int step : {0, 1}) {
    open_menu();
    key(Qt::Key_Home);
    for (int i = 0; i < step; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    settle();
  }
  open_menu();
  key(Qt::Key_Home);
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // Move 2 to group
  key(Qt::Key_Right);
  key(Qt::Key_End);  // No group
  key(Qt::Key_Return);
  settle();
  open_menu();
  key(Qt::Key_End);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(clipboard(), "192.0.2.1:27015\n192.0.2.2:27015");
  // An empty group name after "move" stands for "No group".
  EXPECT_EQ(calls, (std::vector<std::string>{"check 192.0.2.1:27015 192.0.2.2:27015", "move "}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<panels::server_table::Remove>(events[0]).ids,
            (std::vector<std::string>{"source:192.0.2.1:27015", "source:192.0.2.2:27015"}));
  EXPECT_TRUE(table->table()->hasFocus());
}

TEST_F(RowMenuTest, AddToFavouritesFromOtherLists) {
  open(favourites(), SourceTab::Masters);
  click(1);
  open_menu();
  key(Qt::Key_End);
  key(Qt::Key_Return);
  settle();
  click(0);
  click(2, Qt::ShiftModifier);  // with the demo row left out
  click(3, Qt::ControlModifier);
  open_menu();
  // With several rows "Add" is the first item, while in the one-row menu above it was the last,
  // hence Home here and End there.
  key(Qt::Key_Home);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"add 192.0.2.2:27015",
                                      "add 192.0.2.1:27015 192.0.2.2:27015 192.0.2.3:27015"}));
}

TEST_F(RowMenuTest, HandlersOfAGoneTableDoNothing) {
  open(favourites());
  click(2);
  // The items are built without showing a menu, so their handlers can be held longer than the
  // table they were made for.
  auto items = panels::server_table::row_menu_items(*table);
  ASSERT_TRUE(items);
  delete table;
  table = nullptr;
  for (const auto& item : *items) {
    // Each handler has to notice by itself that its table is gone. One that kept a bare pointer
    // would touch freed memory here.
    if (item.handler) (*item.handler)();
  }
  settle();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(events.empty());
}

}  // namespace
