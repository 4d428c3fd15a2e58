/*
 * Opens context menus in a test window and drives them with keys, clicks, hover and focus changes.
 * A choice or an Escape gives the focus back at once, and a choice then runs its handler; the
 * dismiss event reaches the owner later, which is why tests call settle() before they count
 * dismissals or expect the menu to be gone. Indexes count separators and disabled entries too. A
 * submenu is a second ContextMenu reached through its parent, and just the root's dismissal is
 * counted.
 */
#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/menu/context_menu.h"
#include "kit/menu/menu_row.h"
#include "support/kit_fixture.h"

namespace {

using kit::menu::Check;
using kit::menu::ContextMenu;
using kit::menu::MenuItem;

// Owns one root menu the way a real owner does: deletes it on its dismiss event.
class MenuTest : public WindowTest {
 protected:
  // The handler deletes the menu from inside its own event, so the menu must not touch itself
  // after sending it. The returned pointer is good until then; `menu` turns null by itself.
  ContextMenu* open(std::vector<MenuItem> items, QPoint at = {200, 100}) {
    menu = ContextMenu::build(&window, std::move(items));
    menu->dismissed().subscribe(&owner, [this](const kit::menu::Dismiss&) {
      ++dismissals;
      delete menu.data();
    });
    menu->show_at(at);
    return menu;
  }
  // Choosing the entry appends its label to `ran`. The handler keeps the bare pointer, so labels
  // must outlive the menu, as string literals do.
  MenuItem item(const char* label, bool disabled = false, Check check = Check::Absent) {
    return MenuItem::item(label, [this, label] { ran.push_back(label); })
        .with_disabled(disabled)
        .with_checked(check);
  }
  // Sends the enter event straight to the widget, so the real pointer neither moves nor matters.
  static void hover(QWidget* w) {
    QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)),
                      w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
  }

  QObject owner;
  // A QPointer, so tests can ask whether the menu has been deleted.
  QPointer<ContextMenu> menu;
  int dismissals = 0;
  std::vector<std::string> ran;
};

TEST_F(MenuTest, KeyboardMovesSkipUnselectableEntriesAndWrap) {
  struct Case {
    const char* name;
    std::vector<MenuItem> items;
    std::vector<int> keys;
    std::optional<std::size_t> start;
    std::optional<std::size_t> end;
  };
  // Start and end are highlighted indexes. In "next skips" Down passes the separator and the
  // disabled A and lands on 2. In "prev wraps back" 2 is the sole choice, so Up goes round to it
  // again. In "checked starts" the menu opens on 1, and two Downs give 2 and then 0.
  std::vector<Case> cases;
  cases.push_back({"empty",
                   {},
                   {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Return},
                   std::nullopt,
                   std::nullopt});
  cases.push_back({"next skips",
                   {MenuItem::separator(), item("A", true), item("B")},
                   {Qt::Key_Down},
                   std::nullopt,
                   2});
  cases.push_back({"prev wraps back",
                   {MenuItem::separator(), item("A", true), item("B")},
                   {Qt::Key_Down, Qt::Key_Up},
                   std::nullopt,
                   2});
  cases.push_back({"nothing selectable",
                   {MenuItem::separator(), item("A", true)},
                   {Qt::Key_Home, Qt::Key_End, Qt::Key_Down},
                   std::nullopt,
                   std::nullopt});
  cases.push_back(
      {"first and last", {item("A"), item("B"), item("C", true)}, {Qt::Key_End}, std::nullopt, 1});
  cases.push_back({"checked starts",
                   {item("A"), item("B", false, Check::Checked), item("C")},
                   {Qt::Key_Down, Qt::Key_Down},
                   1,
                   0});
  cases.push_back({"prev from none is last",
                   {item("A"), MenuItem::separator(), item("C")},
                   {Qt::Key_Up},
                   std::nullopt,
                   2});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(std::move(c.items));
    EXPECT_EQ(menu->highlighted(), c.start);
    EXPECT_TRUE(menu->hasFocus());
    for (int k : c.keys) key(k);
    // No key used here may close the menu, not even Return with nothing highlighted.
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->highlighted(), c.end);
    EXPECT_TRUE(ran.empty());
    // Deleted directly, without a dismissal, so the focus has to be put back by hand before the
    // next menu opens.
    delete menu.data();
    field->setFocus();
  }
}

TEST_F(MenuTest, EscapeAtTheRootDismissesOnceAndRestoresFocus) {
  open({});
  key(Qt::Key_Escape);
  // Checked before settle(): the focus must be back when the key press returns, not when the owner
  // hears of it.
  EXPECT_TRUE(field->hasFocus());
  settle();
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(menu);
}

TEST_F(MenuTest, ConfirmRunsTheCheckedEntryAtOnceWithTheFocusBack) {
  bool focus_back_in_handler = false;
  open({item("A"), MenuItem::item("B", [&] {
                     focus_back_in_handler = field->hasFocus();
                   }).with_checked(Check::Checked)});
  // No arrow key is needed, because the checked entry is highlighted from the start. The handler
  // runs inside this call.
  key(Qt::Key_Return);
  EXPECT_TRUE(focus_back_in_handler);
  EXPECT_EQ(dismissals, 0);  // the owner hears of it after the handler
  settle();
  EXPECT_EQ(dismissals, 1);
}

TEST_F(MenuTest, DisabledCheckedEntryIsHighlightedButInert) {
  open({item("A", true, Check::Checked), item("B")});
  EXPECT_EQ(menu->highlighted(), 0u);
  // Highlighted and lit are separate: the index marks the checked entry, but a disabled row is not
  // drawn as a choice.
  EXPECT_FALSE(menu->row(0)->lit());
  key(Qt::Key_Space);
  settle();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(dismissals, 0);
  QTest::mouseClick(menu->row(0), Qt::LeftButton);
  settle();
  EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, SubmenuByKeyboardOpensFocusedAndClosesBackToTheParent) {
  open({item("A"), MenuItem::submenu("More", {MenuItem::separator(), item("X"), item("Y")})});
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  ASSERT_EQ(menu->highlighted(), 1u);
  key(Qt::Key_Return);
  ContextMenu* sub = menu->submenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->hasFocus());
  // A submenu opened by keyboard starts on its first selectable entry, here past the separator at
  // 0.
  EXPECT_EQ(sub->highlighted(), 1u);
  EXPECT_EQ(sub->objectName(), "menu1");
  // Beside its row: 4 px right of it, 5 px higher.
  const QRect row = menu->row_rect(1).translated(menu->pos());
  // The row's rectangle was moved from the menu's coordinates to the window's. QRect::right() is
  // the last pixel inside, so the + 1 steps to the edge before the gap of 4.
  EXPECT_EQ(sub->pos(), QPoint(row.right() + 1 + 4, row.top() - 5));
  key(Qt::Key_Left);
  settle();
  EXPECT_EQ(menu->submenu(), nullptr);
  EXPECT_TRUE(menu->hasFocus());
  EXPECT_EQ(menu->highlighted(), 1u);
  key(Qt::Key_Right);
  ASSERT_NE(menu->submenu(), nullptr);
  // Escape in a submenu closes that level alone; the root stays open with the focus and no
  // dismissal is sent.
  key(Qt::Key_Escape);
  settle();
  EXPECT_EQ(menu->submenu(), nullptr);
  EXPECT_TRUE(menu->hasFocus());
  EXPECT_EQ(dismissals, 0);
}

TEST_F(MenuTest, ChoiceDeepInTheTreeRunsOnceAndDismissesTheRootOnce) {
  open({MenuItem::submenu("More", {item("X")})});
  key(Qt::Key_Down);
  key(Qt::Key_Right);
  ASSERT_NE(menu->submenu(), nullptr);
  key(Qt::Key_Return);
  EXPECT_TRUE(field->hasFocus());
  settle();
  // A second round of events, so that an extra dismissal sent by the submenu or the root would
  // show in the count.
  settle();
  EXPECT_EQ(ran, (std::vector<std::string>{"X"}));
  EXPECT_EQ(dismissals, 1);
}

TEST_F(MenuTest, HoverOpensSubmenuKeepingKeysInTheParent) {
  open({item("A"), MenuItem::submenu("More", {item("X")}), item("C")});
  hover(menu->row(1));
  ASSERT_NE(menu->submenu(), nullptr);
  // Opening by hover leaves the focus in the parent, so the Down below moves the parent's
  // highlight from 1 to 2 and not the submenu's.
  EXPECT_TRUE(menu->hasFocus());
  EXPECT_TRUE(menu->row(1)->lit());
  key(Qt::Key_Down);
  EXPECT_EQ(menu->highlighted(), 2u);
  hover(menu->row(0));
  EXPECT_EQ(menu->submenu(), nullptr);
  EXPECT_EQ(menu->highlighted(), 0u);
}

TEST_F(MenuTest, PressInsideTheTreeKeepsItAndOutsideDismisses) {
  open({MenuItem::submenu("More", {item("X"), item("Y", true)})});
  key(Qt::Key_Down);
  key(Qt::Key_Right);
  ContextMenu* sub = menu->submenu();
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(menu->bounds().size(), 2u);
  QTest::mouseClick(sub->row(1), Qt::LeftButton);  // disabled entry inside the submenu
  settle();
  EXPECT_EQ(dismissals, 0);
  // This point lies outside both rectangles of the tree, so the press closes the whole tree and
  // not just the submenu.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(700, 550));
  EXPECT_TRUE(field->hasFocus());
  settle();
  settle();
  EXPECT_EQ(dismissals, 1);
}

TEST_F(MenuTest, FocusMovedOutsideDismissesAndStaysWhereItWent) {
  open({item("A")});
  other->setFocus();
  settle();
  EXPECT_EQ(dismissals, 1);
  // The menu must not pull the focus back to the field here, as it does after Escape or a choice.
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(MenuTest, PointerReleaseChoosesAnItem) {
  open({item("A"), item("B")});
  QTest::mouseClick(menu->row(1), Qt::LeftButton);
  settle();
  EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
  EXPECT_EQ(dismissals, 1);
}

TEST_F(MenuTest, KeptEightPixelsInsideTheWindow) {
  open({item("A"), item("B")}, QPoint(790, 590));
  const QRect r = menu->geometry();
  // Asked to open at (790, 590), where it cannot fit, the menu is moved back inside the 800 x 600
  // window. The last pixel column is 791, which leaves 792 to 799 as the margin.
  EXPECT_EQ(r.right(), 800 - 8 - 1);
  EXPECT_EQ(r.bottom(), 600 - 8 - 1);
  EXPECT_GE(r.width(), 220);
}

TEST_F(MenuTest, RowsPublishRolesStatesAndShortcuts) {
  open({item("Plain"),
        MenuItem::item("Sorted", {}).with_checked(Check::Checked).with_shortcut("Ctrl+S"),
        MenuItem::separator(), MenuItem::submenu("More", {item("X")})});
  auto* plain = QAccessible::queryAccessibleInterface(menu->row(0));
  auto* sorted = QAccessible::queryAccessibleInterface(menu->row(1));
  auto* more = QAccessible::queryAccessibleInterface(menu->row(3));
  auto* container = QAccessible::queryAccessibleInterface(menu.data());
  ASSERT_TRUE(plain && sorted && more && container);
  EXPECT_EQ(container->role(), QAccessible::PopupMenu);
  EXPECT_EQ(plain->role(), QAccessible::MenuItem);
  EXPECT_EQ(plain->text(QAccessible::Name), "Plain");
  EXPECT_FALSE(plain->state().checkable);
  EXPECT_TRUE(sorted->state().checkable);
  EXPECT_TRUE(sorted->state().checked);
  EXPECT_EQ(sorted->text(QAccessible::Accelerator), "Ctrl+S");
  // Positions count from 1 and the separator is part of the set, so row index 1 is 2 of 4.
  EXPECT_EQ(menu->row(1)->accessibility().position, 2);
  EXPECT_EQ(menu->row(1)->accessibility().set_size, 4);
  EXPECT_FALSE(more->state().expanded);
  menu->open_submenu(3, false);
  // The interface fetched before the submenu opened reports the new state, so it must read the row
  // live.
  EXPECT_TRUE(more->state().expanded);
}

TEST_F(MenuTest, HighlightedRowIsDrawnLighterThanTheMenu) {
  open({item("A"), item("B", false, Check::Checked), item("C", true)});
  const QImage img = menu->grab().toImage();
  if (qEnvironmentVariableIsSet("QLM_TEST_GRABS"))
    img.save(qEnvironmentVariable("QLM_TEST_GRABS") + "/menu.png");
  // Row 1 is checked and therefore highlighted on opening, so no key press is needed to light it.
  const QRect lit = menu->row_rect(1);
  const QRect plain = menu->row_rect(0);
  // Sample near the right end of each row, away from text.
  const QColor bg = img.pixelColor(plain.right() - 4, plain.center().y());
  const QColor hi = img.pixelColor(lit.right() - 4, lit.center().y());
  EXPECT_EQ(bg, QColor(0x26, 0x26, 0x26));
  // The background 0x26 has a lightness of 38, so the lit row must be above 48.
  EXPECT_GT(hi.lightness(), bg.lightness() + 10);
  // The check column of the checked row holds the mark.
  bool mark = false;
  // Looks at 12 columns near the row's left end; one pixel lighter than 180 counts as the mark.
  for (int x = lit.left() + 8; x < lit.left() + 20; ++x) {
    for (int y = lit.top(); y <= lit.bottom(); ++y) mark |= img.pixelColor(x, y).lightness() > 180;
  }
  EXPECT_TRUE(mark);
}

}  // namespace

// A menu grows to fit its longest entry: no row cuts its label, whatever sits beside it (a
// check column, a shortcut, a submenu arrow), measured in the row's own font against the box
// the row paints the label in.
TEST_F(MenuTest, RowsShowTheirLongestLabelsWhole) {
  // The last two are extremes: many of a very narrow letter, and many of a very wide one, where a
  // width guessed from the number of characters would go wrong.
  const char* const labels[] = {"Competitive EU West 128 tick",
                                "Ban Steam ID permanently",
                                "Competitive EU West",
                                "Deathmatch North America only, no bots",
                                "A rather long entry with many words in it",
                                "Kick by name and write the ban list",
                                "Mute (SourceMod) for the rest of the map",
                                "Unmute (SourceMod)",
                                "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
                                "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"};
  struct Case {
    const char* name;
    // A std::function, because the makers below are lambdas that capture the fixture to reach
    // item().
    std::function<MenuItem(const char*)> make;
  };
  const Case cases[] = {
      {"plain", [this](const char* l) { return item(l); }},
      {"checked", [this](const char* l) { return item(l, false, Check::Checked); }},
      {"unchecked", [this](const char* l) { return item(l, false, Check::Unchecked); }},
      {"shortcut",
       [this](const char* l) { return item(l).with_shortcut("banid 0 STEAM_1:0:1234; writeid"); }},
      {"disabled", [this](const char* l) { return item(l, true).with_shortcut("Ctrl+Shift+C"); }},
      {"submenu", [this](const char* l) { return MenuItem::submenu(l, {item("inner")}); }},
  };
  for (const Case& c : cases) {
    for (const char* label : labels) {
      SCOPED_TRACE(std::string(c.name) + " " + label);
      // The short "Copy" row leaves row 1 to decide how wide the menu gets. The menu is rebuilt
      // for each pair, 6 kinds by 10 labels.
      open({item("Copy"), c.make(label)});
      kit::menu::MenuRow* row = menu->row(1);
      ASSERT_NE(row, nullptr);
      // The row is passed as the paint device so that the font is measured at the resolution it is
      // drawn with.
      const QFontMetricsF metrics(row->label_font(), row);
      EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(label)), row->label_rect().width());
      // Equal text means that no ellipsis was put in. The next check makes sure the label's box
      // gets its width inside the row and does not run past its edges.
      EXPECT_EQ(row->shown_label().toStdString(), label);
      EXPECT_TRUE(QRectF(row->rect()).contains(row->label_rect()));
      // open() overwrites `menu`, so this one has to go first or it would stay in the window.
      delete menu.data();
    }
  }
}
