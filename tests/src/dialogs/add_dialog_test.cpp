/*
 * Drives the add-server dialog through the main window: a test opens the workspace, presses
 * Ctrl+N, then types, tabs and submits as a user would. Each submit is judged by the status line's
 * text and colour and by what the fields still hold, and most tests compare that with the list in
 * memory or in servers.json. Favourites that a test needs are written before open(), so the list
 * is already there when the dialog checks for duplicates. The last test looks at the address
 * field's font instead.
 */
#include <QFontInfo>
#include <QFontMetricsF>

#include "app/startup.h"
#include "dialogs/add_server/add_server_dialog.h"
#include "dialogs_fixture.h"
#include "keys/actions.h"
#include "kit/button/button.h"
#include "kit/select/select.h"
#include "kit/style/text_input.h"
#include "kit/text_input/shaped_line.h"
#include "kit/text_input/text_input.h"
#include "kit/text_input/text_input_view.h"

namespace {

using dialogs::add_server::AddServerDialog;
namespace palette = kit::style::palette;

TEST_F(DialogsTest, AddSeveralServersOneAfterAnother) {
  // The groups differ in order and letter case: the placeholder must offer Alpha although beta
  // comes first in the file.
  write_favorites({"127.0.0.1:27015|beta", "127.0.0.1:27016|Alpha", "127.0.0.1:27017|alpha"});
  auto& ws = open();
  // Remembered before the dialog takes the focus, so the end of the test can check that Escape
  // gives it back.
  QWidget* table = focused();
  press(Qt::Key_N, Qt::ControlModifier);
  auto* d = dialog<AddServerDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "add-dialog");
  EXPECT_EQ(d->group()->placeholder(), "optional, e.g. Alpha");
  EXPECT_EQ(d->engine()->shown_text(), "GoldSrc");
  EXPECT_EQ(focused(), d->address()->focus_handle().widget());
  EXPECT_TRUE(d->submit_button()->disabled());
  EXPECT_EQ(status_of(d->status()), "Saved to servers.json (no passwords).");
  grab("add-fresh");

  // Enter on a blank address does nothing.
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status()), "Saved to servers.json (no passwords).");

  type("  192.0.2.5  ");
  EXPECT_FALSE(d->submit_button()->disabled());
  // Two Tabs lead from the address past one other stop to the alias; one more reaches the group.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type("Home");
  press(Qt::Key_Tab);
  type("Clan");
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status()), "Added 192.0.2.5");
  EXPECT_EQ(colour_of(d->status()), palette::kSecondary);
  EXPECT_EQ(d->address()->text(), "");
  EXPECT_EQ(d->alias()->text(), "");
  EXPECT_EQ(d->group()->text(), "Clan");
  EXPECT_EQ(focused(), d->address()->focus_handle().widget());
  grab("add-added");

  // The engine and the group stay for the next server; Enter in the alias submits too.
  d->engine()->choose(1);
  // The address has had the focus since the last add, so the text lands there. Choice 1 is Source,
  // as the saved id shows below.
  type("play.example.org:27020");
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type("Second");
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status()), "Added play.example.org:27020");

  // Entries 0 to 2 come from the file, so the two added servers are 3 and 4, in the order they
  // were submitted.
  const auto entries = saved();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3].id, "goldsrc:192.0.2.5:27015");
  EXPECT_EQ(entries[3].alias, "Home");
  EXPECT_EQ(entries[3].group, "Clan");
  EXPECT_EQ(entries[4].id, "source:play.example.org:27020");
  EXPECT_EQ(entries[4].alias, "Second");
  // The last added row is the only selected one.
  const auto& list = favorites().list();
  EXPECT_EQ(list.selected_indices(), std::vector<std::size_t>{4});

  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  EXPECT_EQ(focused(), table);
  EXPECT_EQ(saved().size(), 5u);
  (void)ws;
}

TEST_F(DialogsTest, AddShowsTheAddressErrorsUntilTheNextEdit) {
  write_favorites({"127.0.0.1:27015"});
  open();
  press(Qt::Key_N, Qt::ControlModifier);
  auto* d = dialog<AddServerDialog>();
  ASSERT_NE(d, nullptr);
  // The only favourite has no group, so the placeholder has no example to offer.
  EXPECT_EQ(d->group()->placeholder(), "optional");
  struct Case {
    QString typed;
    std::string error;
  };
  const Case cases[] = {
      {"127.0.0.1", "Already in the list"},  // held under the other engine
      {"192.0.2.9:0", "Port must be 1-65535"},
      {"192.0.2.9:99999", "Port must be 1-65535"},
      {"192.0.2.9:abc", "Use host:port or ip:port"},
      {"192.0.2 .9", "Address must not contain spaces"},
      {".example.org", "Invalid host"},
  };
  for (const auto& c : cases) {
    // A rejected address stays in the field, so without this the next one would be typed into the
    // old text.
    d->address()->clear();
    settle();
    type(c.typed);
    press(Qt::Key_Return);
    EXPECT_EQ(d->error(), c.error) << c.typed.toStdString();
    EXPECT_EQ(status_of(d->status()).toStdString(), c.error);
    EXPECT_EQ(colour_of(d->status()), palette::kError);
    EXPECT_TRUE(d->address()->invalid());
    EXPECT_EQ(d->address()->text(), c.typed.toStdString());
  }
  grab("add-error");
  // Changing the engine keeps the message; one typed character removes it and the border.
  d->engine()->choose(1);
  settle();
  EXPECT_TRUE(d->error());
  // The edit alone drops the error and brings back the usual hint; no new submit is needed.
  type("x");
  EXPECT_FALSE(d->error());
  EXPECT_FALSE(d->address()->invalid());
  EXPECT_EQ(status_of(d->status()), "Saved to servers.json (no passwords).");
  EXPECT_EQ(saved().size(), 1u);

  // The same row id again.
  d->address()->clear();
  // The engine is still Source from choose(1), so both submits make the same id. The first one
  // empties the field, which is why the second needs no clear().
  type("192.0.2.9");
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status()), "Added 192.0.2.9");
  type("192.0.2.9");
  press(Qt::Key_Return);
  EXPECT_EQ(d->error(), "Already in the list");
  EXPECT_EQ(saved().size(), 2u);
  // The frame's close button closes as well.
  QTest::mouseClick(d->close_button(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(closed());
}

// An unwritable configuration folder: the dialog says so, keeps the input and adds nothing;
// the same submit works once the folder is writable again.
TEST_F(DialogsTest, AddKeepsItsInputWhenTheListCannotBeSaved) {
  write_favorites({"127.0.0.1:27015"});
  open();
  // A folder with something in it takes the place of servers.json, so no file can be written
  // there. This is done after open(), when the one favourite is already loaded.
  std::filesystem::remove(dir_ / "servers.json");
  std::filesystem::create_directories(dir_ / "servers.json" / "blocker");
  press(Qt::Key_N, Qt::ControlModifier);
  auto* d = dialog<AddServerDialog>();
  ASSERT_NE(d, nullptr);
  type("192.0.2.44");
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type("Kept");
  press(Qt::Key_Return);
  EXPECT_TRUE(status_of(d->status()).startsWith("Could not save server list: "));
  EXPECT_EQ(colour_of(d->status()), palette::kError);
  // The address itself is fine, so a failed save must not mark the field.
  EXPECT_FALSE(d->address()->invalid());
  EXPECT_EQ(d->address()->text(), "192.0.2.44");
  EXPECT_EQ(d->alias()->text(), "Kept");
  EXPECT_EQ(favorites().list().entries().size(), 1u);
  grab("add-save-failed");

  // Address errors after the failed save mark the field again, the folder still unwritable.
  d->address()->focus_handle().focus();
  // One bad port and one duplicate. Both must be refused for the address, without the save error
  // showing again.
  for (const QString typed : {"127.0.0.1:0", "127.0.0.1:27015"}) {
    d->address()->clear();
    settle();
    type(typed);
    EXPECT_FALSE(d->address()->invalid());
    press(Qt::Key_Return);
    EXPECT_EQ(colour_of(d->status()), palette::kError);
    EXPECT_FALSE(status_of(d->status()).startsWith("Could not save")) << typed.toStdString();
    EXPECT_TRUE(d->address()->invalid()) << typed.toStdString();
  }
  grab("add-error-after-save-failed");
  d->address()->clear();
  settle();
  type("192.0.2.44");

  // With the folder gone the file can be written again. The alias was not retyped: "Kept" is still
  // there from the failed submit.
  std::filesystem::remove_all(dir_ / "servers.json");
  press(Qt::Key_Return);
  EXPECT_EQ(status_of(d->status()), "Added 192.0.2.44");
  // The file was deleted earlier, so two entries show that the whole list is written from memory,
  // not just the new server.
  ASSERT_EQ(saved().size(), 2u);
  EXPECT_EQ(saved()[1].alias, "Kept");
}

// The address field shows its placeholder and what is typed in the monospace face, as the
// kit's other fields for addresses, keys and commands do.
TEST_F(DialogsTest, AddAddressIsSetInTheMonospaceFace) {
  // Must come before the font checks: without the embedded fonts Qt could fall back to another
  // family.
  ASSERT_EQ(app::register_fonts(app::embedded_fonts()), std::nullopt);
  open();
  press(Qt::Key_N, Qt::ControlModifier);
  auto* d = dialog<AddServerDialog>();
  ASSERT_NE(d, nullptr);
  auto* view = qobject_cast<kit::text_input::TextInputView*>(d->address()->focus_handle().widget());
  ASSERT_NE(view, nullptr);
  // QFontInfo reports the family really in use, not the one asked for.
  EXPECT_EQ(QFontInfo(view->text_font()).family().toStdString(), palette::kMono);
  const auto& field = kit::style::kTextInput;
  const QFontMetricsF mono(
      kit::text_input::font_at_px(field.mono_font.qfont(), field.mono_font.px));
  // The first round types nothing, so the placeholder is what gets laid out and measured.
  for (const QString typed : {"", "127.0.0.1:27015"}) {
    type(typed);
    // Grabbing paints the view, so last_layout() then describes the current text.
    view->grab();
    const auto line = d->address()->last_layout();
    ASSERT_NE(line, nullptr);
    const QString shown = QString::fromStdString(line->text());
    EXPECT_TRUE(shown.startsWith(typed.isEmpty() ? QStringLiteral("host:port") : typed));
    EXPECT_NEAR(line->width(), mono.horizontalAdvance(shown), 1.0) << shown.toStdString();
  }
}

}  // namespace
