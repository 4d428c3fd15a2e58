/*
 * Tests the dialog that confirms a removal and the one that lists the keyboard shortcuts. Texts
 * and shortcut rows are checked by calling the functions behind them; the dialogs are opened in
 * the full window with keys or table events. After each answer the tests look at whether the
 * dialog closed, where the focus went and what the saved list holds. A removal counts only when
 * both the list in memory and the file agree, including after a save that fails.
 */
#include "dialogs/confirm/confirm_remove.h"
#include "dialogs/edit_server/edit_server_dialog.h"
#include "dialogs/help/help_dialog.h"
#include "dialogs_fixture.h"
#include "keys/label.h"
#include "kit/button/button.h"
#include "panels/title_bar/title_bar.h"

namespace {

using dialogs::confirm::ConfirmRemove;
using dialogs::confirm::remove_texts;
using dialogs::help::HelpDialog;
using dialogs::help::section_rows;

// The name is used for a single server only, so the plural cases pass none. Counts are written
// without digit grouping: 1200 gives "Remove 1200".
TEST(RemoveTexts, SingularForOneAndCountsOtherwise) {
  auto one = remove_texts(1, "My server");
  EXPECT_EQ(one.title, "Remove server?");
  EXPECT_EQ(one.message,
            "My server will be removed from the list. Its history stays in history.sqlite.");
  EXPECT_EQ(one.button, "Remove");
  for (std::size_t n : {2u, 3u, 1200u}) {
    auto many = remove_texts(n, "");
    const std::string count = std::to_string(n);
    EXPECT_EQ(many.title, "Remove " + count + " servers?");
    EXPECT_EQ(many.message, count +
                                " servers will be removed from the list. Their history stays in "
                                "history.sqlite.");
    EXPECT_EQ(many.button, "Remove " + count);
  }
}

TEST_F(DialogsTest, RemoveAsksWithCancelFocusedAndLeavesOthersAlone) {
  write_favorites({"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "127.0.0.1:4"});
  open();
  auto& list = favorites();
  ASSERT_TRUE(eventually([&] { return list.list().live()[0].info() != nullptr; }));
  list.list().select_id("source:127.0.0.1:2");
  list.notify();
  settle();
  // Remembered so the test can show that closing the dialog gives the focus back to the same
  // widget.
  QWidget* table = focused();
  press(Qt::Key_Delete);
  auto* d = dialog<ConfirmRemove>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "confirm-remove");
  EXPECT_EQ(d->title(), "Remove server?");
  EXPECT_EQ(d->name(), "srv 127.0.0.1:2");
  EXPECT_EQ(focused(), d->cancel_button());
  EXPECT_EQ(d->remove_button()->caption(), "Remove");
  grab("remove-one");
  // Enter right away cancels.
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());
  EXPECT_EQ(saved().size(), 4u);
  EXPECT_EQ(focused(), table);

  // Escape cancels too; Tab then Enter removes.
  press(Qt::Key_Delete);
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  press(Qt::Key_Delete);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), dialog<ConfirmRemove>()->remove_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), dialog<ConfirmRemove>()->cancel_button());
  // The dialog has two stops and Tab goes round, so one step back from Cancel lands on Remove.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());
  auto entries = saved();
  ASSERT_EQ(entries.size(), 3u);
  // Index 1 now holds the third address, which shows that the selected server went and its
  // neighbours stayed.
  EXPECT_EQ(entries[1].address, "127.0.0.1:3");

  // Three at once, one of them no longer in the list.
  workspace_->on_table_event(panels::server_table::Remove{
      {"source:127.0.0.1:1", "source:127.0.0.1:3", "source:127.0.0.1:9"}});
  d = dialog<ConfirmRemove>();
  ASSERT_NE(d, nullptr);
  // The title counts the ids asked for, including the one that isn't in the list. Of the three
  // servers left two are removed, so a single one remains.
  EXPECT_EQ(d->title(), "Remove 3 servers?");
  EXPECT_EQ(d->remove_button()->caption(), "Remove 3");
  grab("remove-many");
  QTest::mouseClick(d->remove_button(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(closed());
  entries = saved();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].address, "127.0.0.1:4");
}

TEST_F(DialogsTest, RemoveOfAnUnknownIdNamesTheIdAndAFailedSaveKeepsTheServers) {
  write_favorites({"127.0.0.1:1"});
  open();
  workspace_->on_table_event(panels::server_table::Remove{{"goldsrc:127.0.0.1:7"}});
  auto* d = dialog<ConfirmRemove>();
  ASSERT_NE(d, nullptr);
  // No entry can supply a name for this id, so the dialog shows the id itself.
  EXPECT_EQ(d->name(), "goldsrc:127.0.0.1:7");
  press(Qt::Key_Escape);

  std::filesystem::remove(dir_ / "servers.json");
  // A folder with something in it takes the place of the file, so saving the list has to fail.
  std::filesystem::create_directories(dir_ / "servers.json" / "blocker");
  workspace_->on_table_event(panels::server_table::Remove{{"source:127.0.0.1:1"}});
  d = dialog<ConfirmRemove>();
  ASSERT_NE(d, nullptr);
  press(Qt::Key_Tab);
  press(Qt::Key_Return);
  // A failed save leaves the dialog open with the reason shown, and the server is still in the
  // list, so memory and disk don't drift apart.
  EXPECT_FALSE(closed());
  EXPECT_TRUE(d->status()->isVisible());
  EXPECT_TRUE(status_of(d->status()).startsWith("Could not save server list: "));
  EXPECT_EQ(favorites().list().entries().size(), 1u);
  grab("remove-save-failed");
  std::filesystem::remove_all(dir_ / "servers.json");
  // The obstacle is gone and Remove still has the focus, so Enter simply tries again.
  press(Qt::Key_Return);
  EXPECT_TRUE(closed());
  EXPECT_TRUE(favorites().list().entries().empty());
  EXPECT_TRUE(saved().empty());
}

TEST(HelpRows, DistinctDescriptionsWithTheirKeysInTableOrder) {
  const auto global = section_rows("Global");
  // Counts the rows with a given description. Exactly 1 shows that a command with two shortcuts is
  // shown as one row, with its keys joined by " / ".
  auto find = [](const std::vector<dialogs::help::HelpRow>& rows, std::string_view text) {
    return std::count_if(rows.begin(), rows.end(),
                         [&](const auto& r) { return r.description == text; });
  };
  EXPECT_EQ(find(global, "Refresh all servers"), 1);
  for (const auto& row : global) {
    if (row.description == "Refresh all servers") {
      EXPECT_EQ(row.keys, keys::label("secondary-r") + " / " + keys::label("f5"));
    }
    if (row.description == "Show / hide the shortcuts") {
      EXPECT_EQ(row.keys, keys::label("?") + " / " + keys::label("secondary-/"));
    }
  }
  // The size is checked first because subtracting from a smaller unsigned size would wrap round to
  // a huge index.
  ASSERT_GE(global.size(), 2u);
  EXPECT_EQ(global[global.size() - 2].description, "Next control");
  EXPECT_EQ(global.back().description, "Previous control");

  const auto list = section_rows("Server list");
  EXPECT_EQ(find(list, "Remove the selected server (asks first)"), 1);
  ASSERT_GE(list.size(), 5u);
  // The server list section ends with five mouse rows, starting with a click and ending with a
  // right click.
  EXPECT_EQ(list[list.size() - 5].description, "Select one server");
  EXPECT_EQ(list[list.size() - 5].keys, keys::label("click"));
  EXPECT_EQ(list.back().keys, keys::label("right-click"));
}

TEST_F(DialogsTest, HelpTogglesAndClosesAnyDialogFirst) {
  write_favorites({"127.0.0.1:1"});
  open();
  // Opened over the filter field, closed back to it.
  workspace_->title_bar()->focus_filter();
  settle();
  QWidget* filter = focused();
  ASSERT_NE(filter, nullptr);
  // The same shortcut opens and closes the help, and it works even while a text field has the
  // focus.
  press(Qt::Key_Slash, Qt::ControlModifier);
  auto* help = dialog<HelpDialog>();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->panel()->objectName(), "help");
  EXPECT_EQ(help->title(), "Keyboard shortcuts");
  EXPECT_EQ(focused(), help->content());
  // The content is the only stop in this dialog, so Tab comes back to it.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), help->content());
  // That one stop is named, and ringed while the keyboard holds it.
  auto* spoken = QAccessible::queryAccessibleInterface(help->content());
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "Keyboard shortcuts");
  // Two pictures of the same widget, with keyboard use on and then off, must differ, and the focus
  // ring is what changes. The dispatcher is shared, so the setting is put back for the steps that
  // follow.
  const QImage ringed = help->content()->grab().toImage();
  ui::Dispatcher::instance()->set_keyboard_modality(false);
  EXPECT_NE(help->content()->grab().toImage(), ringed);
  ui::Dispatcher::instance()->set_keyboard_modality(true);
  // "?" inside the dialog does nothing.
  press(Qt::Key_Question, Qt::ShiftModifier);
  // The same pointer means the dialog was neither closed nor opened anew.
  EXPECT_EQ(dialog<HelpDialog>(), help);
  grab("help");
  press(Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_TRUE(closed());
  EXPECT_EQ(focused(), filter);

  // "?" from the list opens it, Escape closes it.
  workspace_->focus_list();
  press(Qt::Key_Question, Qt::ShiftModifier);
  ASSERT_NE(dialog<HelpDialog>(), nullptr);
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());

  // With the edit dialog open the toggle closes it unsaved and opens nothing.
  favorites().list().select_id("source:127.0.0.1:1");
  // The edit dialog is opened and typed into so that there is something to lose when the help
  // shortcut closes it.
  press(Qt::Key_E, Qt::ControlModifier);
  ASSERT_NE(dialog<dialogs::edit_server::EditServerDialog>(), nullptr);
  type("Unsaved");
  press(Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_TRUE(closed());
  // The alias is still unset on disk, so the typed text was dropped. Only the next press, with no
  // dialog open, brings up the help.
  EXPECT_FALSE(saved().front().alias);
  press(Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_NE(dialog<HelpDialog>(), nullptr);
}

}  // namespace
