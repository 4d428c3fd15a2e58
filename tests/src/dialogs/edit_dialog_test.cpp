/*
 * Tests editing a favorite server at two levels. The planning function is first called directly
 * with sample metadata, and its updates and rename pair are checked. The dialog itself is then
 * opened from the server table in a running workspace and driven by keys, clicks and direct field
 * changes. Results are read back from the saved favorites, the browser's group filter and the
 * dialog's own widgets. Each dialog test starts from the same five favorites with the first one
 * selected, so "all 3 servers" means the members of group A.
 */
#include <QWheelEvent>

#include "app/startup.h"
#include "dialogs/edit_server/edit_server_dialog.h"
#include "dialogs/edit_server/plan.h"
#include "dialogs_fixture.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/text_area/text_area.h"
#include "kit/text_area/text_area_view.h"
#include "kit/text_input/text_input.h"
#include "panels/server_table/server_table.h"

namespace {

using dialogs::edit_server::EditServerDialog;
using dialogs::edit_server::plan_edit;
using dialogs::edit_server::ServerMeta;
using model::list::GroupFilter;

// Group names match exactly: editing row a, which leaves "A", also moves b and d, while c's "a"
// differs in case and stays put. That makes three updates.
TEST(PlanEdit, MovesTheOldGroupOnlyWhenAskedAndChanged) {
  const std::vector<ServerMeta> metas{
      {"source:a:1", "A1", "A", "n1"},
      {"source:b:1", std::nullopt, "A", std::nullopt},
      {"source:c:1", std::nullopt, "a", std::nullopt},
      {"source:d:1", std::nullopt, "A", "keep"},
  };
  auto plan = plan_edit("source:a:1", " x ", " B ", "notes", true, metas);
  ASSERT_EQ(plan.updates.size(), 3u);
  // The edited row keeps the group as typed, blanks included. The rows that move along and the
  // rename pair carry the trimmed "B".
  EXPECT_EQ(plan.updates[0].group, " B ");
  EXPECT_EQ(plan.updates[1].id, "source:b:1");
  EXPECT_EQ(plan.updates[1].group, "B");
  // A row that only moves group keeps its own notes; the edited row's "notes" must not overwrite
  // them.
  EXPECT_EQ(plan.updates[2].notes, "keep");
  EXPECT_EQ(plan.rename, (std::pair<std::string, std::string>{"A", "B"}));

  EXPECT_EQ(plan_edit("source:a:1", "", "B", "", false, metas).updates.size(), 1u);
  // Only blanks differ: nothing else moves, but the pair is there.
  plan = plan_edit("source:a:1", "", " A ", "", true, metas);
  EXPECT_EQ(plan.updates.size(), 1u);
  // Trimmed, " A " equals the old group "A", so there is no rename pair and just the edited row is
  // updated.
  EXPECT_FALSE(plan.rename);
  // An empty new group is a removal. It still reaches b and d, and the pair's second half is the
  // empty string.
  plan = plan_edit("source:a:1", "", "", "", true, metas);
  EXPECT_EQ(plan.updates.size(), 3u);
  EXPECT_EQ(plan.rename, (std::pair<std::string, std::string>{"A", ""}));
  // An id without metadata has no old group, so no other row can be matched even with the flag
  // set.
  EXPECT_EQ(plan_edit("source:zz:1", "", "B", "", true, metas).updates.size(), 1u);
}

class EditTest : public DialogsTest {
 protected:
  // Three servers of group A, one of B, one alone; the first row focused.
  void SetUp() override {
    DialogsTest::SetUp();
    // The favorites are written before open(), so the first id is already in the list when it is
    // selected below.
    write_favorites(
        {"127.0.0.1:1|A", "127.0.0.1:2|A", "127.0.0.1:3|A", "127.0.0.1:4|B", "127.0.0.1:5|Solo"});
    open(2);
    favorites().list().select_id("source:127.0.0.1:1");
    favorites().notify();
    settle();
  }
  // Focuses the table before sending Ctrl+E, because the shortcut acts on the table's selected
  // row. The result can be null when no dialog opened, so callers assert on it before use.
  EditServerDialog* open_edit() {
    workspace_->server_table()->focus_handle().focus();
    press(Qt::Key_E, Qt::ControlModifier);
    return dialog<EditServerDialog>();
  }
  // Sets the filter straight on the browser, so a test can tell afterwards whether saving renamed
  // it, reset it or left it alone.
  void filter_on(const std::string& group) {
    workspace_->browser()->group_filter = GroupFilter::named(group);
    workspace_->browser()->apply_filter();
  }
};

TEST_F(EditTest, RenameAGroupOnAllItsServersAndTheFilterFollows) {
  filter_on("A");
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "edit-dialog");
  // The alias has focus on opening, which is why the tests can type into it without clicking
  // first.
  EXPECT_EQ(focused(), d->alias()->focus_handle().widget());
  EXPECT_EQ(d->group()->text(), "A");
  EXPECT_FALSE(d->rename_box()->isVisible());
  EXPECT_TRUE(d->clear_button()->isVisible());
  // Chips: every group but the one typed, those of demo rows too.
  EXPECT_EQ(d->suggestions(), (std::vector<std::string>{"B", "lim3", "lim4", "Solo"}));
  grab("edit-open");

  type("Main");
  press(Qt::Key_Tab);
  // The field holds the single letter "A", so End and one Backspace empty it before the new name
  // is typed.
  press(Qt::Key_End);
  press(Qt::Key_Backspace);
  type("Core");
  ASSERT_TRUE(d->rename_box()->isVisible());
  EXPECT_EQ(d->rename_box()->label(), "Rename \"A\" to \"Core\" on all 3 servers");
  grab("edit-rename");
  // Tab: Clear, the five chips, then the switch.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->clear_button());
  // "Core" matches no existing group, so "A" now joins the four chips seen on opening, which makes
  // five.
  for (int i = 0; i < 5; ++i) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), d->chip(static_cast<std::size_t>(i)));
  }
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), d->rename_box());
  press(Qt::Key_Space);
  EXPECT_TRUE(d->rename_all());
  EXPECT_TRUE(d->rename_box()->checked());
  // Then Notes, Cancel and Save; Shift+Tab walks back.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->notes()->focus_handle().widget());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->findChild<QWidget*>("edit-cancel"));
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->findChild<QWidget*>("edit-save"));
  // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), d->findChild<QWidget*>("edit-cancel"));
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), d->notes()->focus_handle().widget());
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), d->rename_box());
  d->group()->focus_handle().focus();
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());

  const auto entries = saved();
  // Only the five real favorites are saved; the demo rows whose groups appeared as chips are not.
  ASSERT_EQ(entries.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[i].group, "Core") << i;
  EXPECT_EQ(entries[0].alias, "Main");
  EXPECT_EQ(entries[3].group, "B");
  EXPECT_EQ(workspace_->browser()->group_filter, GroupFilter::named("Core"));
}

TEST_F(EditTest, RemoveAGroupFromAllItsServersResetsTheFilter) {
  filter_on("A");
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), d->clear_button());
  // Clearing hides the button that has focus, so focus has to move to the group field or the
  // keyboard user would be left on a hidden widget.
  press(Qt::Key_Return);
  EXPECT_EQ(d->group()->text(), "");
  EXPECT_EQ(focused(), d->group()->focus_handle().widget());
  EXPECT_FALSE(d->clear_button()->isVisible());
  ASSERT_TRUE(d->rename_box()->isVisible());
  EXPECT_EQ(d->rename_box()->label(), "Remove all 3 servers from \"A\"");
  QTest::mouseClick(d->rename_box(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(d->rename_all());
  grab("edit-remove-group");
  QTest::mouseClick(d->findChild<QWidget*>("edit-save"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(closed());
  // A removed group is saved as no value, not as an empty string.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(saved()[i].group) << i;
  EXPECT_EQ(workspace_->browser()->group_filter, GroupFilter::any());
}

TEST_F(EditTest, WithoutTheSwitchOnlyThisServerMovesAndNotesAreCleaned) {
  filter_on("A");
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  // This goes into the alias. An alias of blanks alone is saved as no alias, as checked below.
  type("   ");
  d->group()->set_text("B");
  settle();
  EXPECT_EQ(d->suggestions(), (std::vector<std::string>{"A", "lim3", "lim4", "Solo"}));
  d->notes()->focus_handle().focus();
  type("  first");
  press(Qt::Key_Return);
  type("second  ");
  // In the notes Return adds a line break, so the dialog must stay open; Ctrl+Return is what saves
  // from there.
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  EXPECT_FALSE(closed());
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(closed());
  const auto entries = saved();
  EXPECT_EQ(entries[0].group, "B");
  EXPECT_FALSE(entries[0].alias);
  // Trailing blanks and line breaks are dropped, but the first line's indent stays: "
  // first\nsecond  \n\n" becomes "  first\nsecond".
  EXPECT_EQ(entries[0].notes, "  first\nsecond");
  EXPECT_EQ(entries[1].group, "A");
  // The edited server left "A" for "B", but the group itself was not renamed, so the filter stays.
  EXPECT_EQ(workspace_->browser()->group_filter, GroupFilter::named("A"));
}

TEST_F(EditTest, ALongNotesLineScrollsSidewaysSoTheCaretAndEveryPartStayInSight) {
  ASSERT_EQ(app::register_fonts(app::embedded_fonts()), std::nullopt);
  workspace_->resize(app::kMinimumWindowSize);
  settle();
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  auto* view = d->findChild<kit::text_area::TextAreaView*>("textarea-Notes");
  ASSERT_NE(view, nullptr);
  d->notes()->focus_handle().focus();
  settle();
  // Where the caret is drawn, as the platform's text input asks for it.
  auto caret = [&] {
    // Rendering the view first brings the caret rectangle up to date with the current text and
    // scroll position.
    view->grab();
    return view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  };
  const QRectF text = view->element_bounds();
  const QString line = QString("renewal on the first of every month, plugins: ").repeated(4);
  type(line);
  // Typing past the right edge: the caret stays in the field, at its right end.
  QRectF at = caret();
  EXPECT_LE(at.right(), text.right() + 1);
  EXPECT_GT(at.left(), text.center().x());
  EXPECT_GT(d->notes()->scroll_x(), 0);
  grab("edit-notes-long-end");
  // Home brings the start back; the wheel turned sideways shows the rest again.
  press(Qt::Key_Home);
  at = caret();
  EXPECT_NEAR(at.left(), text.left(), 1);
  EXPECT_EQ(d->notes()->scroll_x(), 0);
  const QPointF over = view->rect().center();
  // One wheel notch is 120 units, so this is 20 notches sideways, enough to run into the end of
  // the line. End must later give the same offset within 2 pixels.
  QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(-120 * 20, 0), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  settle();
  EXPECT_TRUE(wheel.isAccepted());
  const qreal most = d->notes()->scroll_x();
  EXPECT_GT(most, 0);
  // Scrolled to the end: the line's end is in sight.
  press(Qt::Key_End);
  at = caret();
  EXPECT_LE(at.right(), text.right() + 1);
  EXPECT_GE(at.left(), text.left());
  EXPECT_NEAR(d->notes()->scroll_x(), most, 2);
  // A click lands on the character under the pointer, wherever the line was moved to.
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(text.left()) + 1, int(at.center().y())));
  settle();
  const auto first_seen = d->notes()->caret();
  // The line's start is scrolled out of sight, so a click at the left edge must give an index
  // above 0. Ignoring the scroll offset would give 0.
  EXPECT_GT(first_seen, 0u);
  EXPECT_LT(first_seen, std::size_t(line.size()));
}

TEST_F(EditTest, ChipsAndOffersFollowTheTyping) {
  favorites().list().select_id("source:127.0.0.1:5");
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  // A group held by this server alone offers nothing, whatever is typed.
  d->group()->set_text("Other");
  settle();
  EXPECT_FALSE(d->rename_box()->isVisible());
  press(Qt::Key_Escape);

  favorites().list().select_id("source:127.0.0.1:2");
  d = open_edit();
  ASSERT_NE(d, nullptr);
  // The chip fills the field.
  d->group()->set_text("Solo");
  settle();
  EXPECT_TRUE(d->rename_box()->isVisible());
  // The chips leave out the typed "Solo", so the first one is "A", this server's old group.
  QTest::mouseClick(d->chip(0), Qt::LeftButton);
  settle();
  EXPECT_EQ(d->group()->text(), "A");
  EXPECT_FALSE(d->rename_box()->isVisible());
  // Ticked, hidden by the old group and shown again: still ticked, and a hidden tick
  // renames nothing.
  d->group()->set_text("X");
  settle();
  QTest::mouseClick(d->rename_box(), Qt::LeftButton);
  d->group()->set_text("A");
  settle();
  EXPECT_FALSE(d->rename_box()->isVisible());
  d->group()->set_text("Y");
  settle();
  EXPECT_TRUE(d->rename_box()->checked());
  d->group()->set_text("A");
  settle();
  // The tick is still set here, but the group is back to its old name, so saving must leave it as
  // "A".
  d->save();
  settle();
  EXPECT_EQ(saved()[1].group, "A");
}

TEST_F(EditTest, CancelEscapeAndAVanishedRowSaveNothing) {
  const std::string before = saved_text();
  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  type("Changed");
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  EXPECT_EQ(saved_text(), before);

  d = open_edit();
  ASSERT_NE(d, nullptr);
  type("Gone");
  const std::vector<std::string> ids{"source:127.0.0.1:1"};
  // The row disappears while its dialog is open. Saving must then close the dialog without
  // bringing the row back, so the comparison uses the text taken after the removal.
  favorites().remove_many(ids);
  const std::string after_remove = saved_text();
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());
  EXPECT_EQ(saved_text(), after_remove);
}

TEST_F(EditTest, DemoRowsCannotBeEditedAndAFailedSaveKeepsTheDialog) {
  auto* browser = workspace_->browser();
  EXPECT_TRUE(EditServerDialog::can_edit(*browser, "source:127.0.0.1:1"));
  EXPECT_FALSE(EditServerDialog::can_edit(*browser, "source:127.0.0.1:99"));
  const auto& entries = favorites().list().entries();
  ASSERT_TRUE(entries.back().demo);
  EXPECT_FALSE(EditServerDialog::can_edit(*browser, entries.back().id));
  // Sends the edit event directly, without the table, to show that the workspace itself refuses
  // demo rows.
  workspace_->on_table_event(panels::server_table::Edit{entries.back().id});
  EXPECT_TRUE(closed());

  auto* d = open_edit();
  ASSERT_NE(d, nullptr);
  std::filesystem::remove(dir_ / "servers.json");
  // A non-empty directory in place of servers.json makes the write fail, whether the file is
  // opened directly or replaced by a rename.
  std::filesystem::create_directories(dir_ / "servers.json" / "blocker");
  type("Alias");
  press(Qt::Key_Return);
  EXPECT_FALSE(closed());
  EXPECT_TRUE(status_of(d->status()).startsWith("Could not save server list: "));
  EXPECT_EQ(d->alias()->text(), "Alias");
  // A failed save must not leave the new alias in the list in memory, which would then differ from
  // the disk.
  EXPECT_FALSE(favorites().list().entries().front().alias);
  grab("edit-save-failed");
  std::filesystem::remove_all(dir_ / "servers.json");
  // With the obstacle gone, the same dialog saves on a second try, using the text it kept.
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());
  EXPECT_EQ(saved().front().alias, "Alias");
}

}  // namespace
