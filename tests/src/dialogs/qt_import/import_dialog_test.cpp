/*
 * Drives the settings import dialog through real key presses and clicks, then checks what it shows
 * and what lands in servers.json. The fixture writes a settings file, an empty history file and
 * one favourite into a temporary folder, and the tests point two environment variables at them
 * before opening the dialog. From there the dialog's state moves from Loading to Loaded or Failed,
 * and from Loaded to Imported once the import runs. Reading finishes later, so tests wait for it,
 * while the import is checked straight after the key press. The last test skips the dialog and
 * checks its text functions with made-up counts.
 */
#include <fstream>

#include "dialogs/qt_history/qt_history_dialog.h"
#include "dialogs/qt_import/qt_import_dialog.h"
#include "kit/button/button.h"
#include "kit/checkbox/checkbox.h"
#include "kit/select/select.h"
#include "kit/text_input/text_input.h"
#include "src/dialogs/dialogs_fixture.h"
#include "support/a11y_events.h"
#include "support/env_var.h"

namespace {

using dialogs::qt_import::QtImportDialog;
namespace qi = dialogs::qt_import;
namespace palette = kit::style::palette;
using test_support::EnvVar;

// The predecessor's settings: a BOM, CR LF, a General section with Hide Offline on, a
// favourite that exists already (with its own alias), two new servers (one twice, in
// another letter case), an entry with a bad port and a typed value.
const char* kSettings =
    "\xEF\xBB\xBF[General]\r\n"
    "hideOffline=true\r\n"
    "[servers]\r\n"
    "1=\"127.0.0.1:27015\"\r\n"
    "2=Play.Example.org:27020, x, Clan\r\n"
    "3=192.0.2.7:0\r\n"
    "4=@ByteArray(abc)\r\n"
    "5=play.example.org:27020\r\n"
    "6=192.0.2.8\r\n"
    "[server_extra]\r\n"
    "1\\alias=Ignored alias\r\n"
    "1\\notes=\"line one\\nline two\"\r\n"
    "2\\alias=\"  Example  \"\r\n"
    "6\\alias=Eight\r\n";

// Both files and the favourite list must be on disk before a test calls open(), so SetUp() writes
// them all and the tests choose through the environment which ones the dialog finds.
class QtImportTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    settings_path = dir_ / "qt" / "settings.ini";
    history_path = dir_ / "qt" / "qlm_analytics.db";
    std::filesystem::create_directories(settings_path.parent_path());
    // Binary mode keeps the CR LF pairs as written; text mode on Windows would turn each LF into
    // another CR LF.
    std::ofstream(settings_path, std::ios::binary) << kSettings;
    // An empty file is enough here: the tests look at whether the history import is offered and
    // opened, not at its rows.
    std::ofstream(history_path) << "";
    // One favourite with an alias but no notes.
    std::ofstream(dir_ / "servers.json")
        << "{\n  \"version\": 2,\n  \"servers\": [\n"
           "    {\"address\": \"127.0.0.1:27015\", \"engine\": \"goldsrc\", \"alias\": \"Mine\"}\n"
           "  ]\n}\n";
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A caller may
  // therefore get null and has to check before using the pointer.
  QtImportDialog* open_import() {
    act("dialogs::ImportQtSettings");
    auto* d = dialog<QtImportDialog>();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // True as soon as the state is anything but Loading, so a failed read also counts. Tests that
  // need the parsed servers assert Loaded afterwards.
  bool loaded(QtImportDialog* d) {
    return eventually([d] { return !std::holds_alternative<qi::Loading>(d->state()); });
  }
  // Types `path` into the emptied path field and presses Enter.
  void read_path(QtImportDialog* d, const std::string& path) {
    // type() and press() name no widget, so the field has to hold the focus first. Clearing it
    // keeps an earlier path from being joined to the new one.
    d->path_input()->focus_handle().focus();
    d->path_input()->clear();
    type(QString::fromStdString(path));
    press(Qt::Key_Return);
  }

  std::filesystem::path settings_path;
  std::filesystem::path history_path;
};

TEST_F(QtImportTest, WithoutAFileTheDialogAsksForItsPath) {
  // The variables are set before the dialog opens because it looks for its file on opening, not
  // when Read is pressed.
  EnvVar settings("QLM_QT_SETTINGS", "");
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_import();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel()->objectName(), "import-dialog");
  EXPECT_EQ(d->title(), "Import from Qelmar");
  EXPECT_EQ(focused(), d->path_input()->focus_handle().widget());
  EXPECT_EQ(d->path_input()->label(), "Path to the Qelmar settings.ini");
  EXPECT_EQ(d->path_input()->placeholder(), "Path to the Qt app's settings.ini");
  // The missing file is told in three ways at once: the field is marked invalid, the summary says
  // so, and its colour is the error colour.
  EXPECT_TRUE(d->path_input()->invalid());
  EXPECT_EQ(status_of(d->summary()), "Qelmar settings.ini not found. Enter its path.");
  EXPECT_EQ(colour_of(d->summary()), palette::kError);
  EXPECT_EQ(status_of(d->footer_status()), "The file is only read, never changed.");
  EXPECT_EQ(d->cancel_button()->caption(), "Cancel");
  // Import and the engine choice have no meaning until servers have been read, so both stay hidden
  // in the Failed state.
  EXPECT_FALSE(d->submit_button()->isVisible());
  EXPECT_FALSE(d->engine()->isVisible());
  // Opening records the offer.
  EXPECT_NE(saved_text().find("\"qtImportOffered\": true"), std::string::npos);
  grab("qt-import-not-found");

  // A path of spaces is no path.
  type("   ");
  // The state is checked without waiting. Had the spaces been taken as a path, the dialog could be
  // in Loading here instead of Failed.
  press(Qt::Key_Return);
  EXPECT_TRUE(std::holds_alternative<qi::Failed>(d->state()));
  // Tab runs through the path field, Read and Cancel.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->read_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->cancel_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->path_input()->focus_handle().widget());
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());

  // A second opening does not write servers.json again.
  std::filesystem::remove(dir_ / "servers.json");
  open_import();
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "servers.json"));
}

// The summary line is a status: each outcome is told as it replaces the last. The engine
// drop-down publishes its choice as its text.
TEST_F(QtImportTest, TheSummaryIsAStatusThatTellsEachOutcome) {
  EnvVar settings("QLM_QT_SETTINGS", "");
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_import();
  ASSERT_NE(d, nullptr);
  // The interface is fetched once and asked again after the read, so the second answer shows that
  // its name follows the label.
  auto* a11y = QAccessible::queryAccessibleInterface(d->summary());
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::StatusBar);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Qelmar settings.ini not found. Enter its path.");
  // Created after the first message is already up, so the count below concerns the change caused
  // by reading the new path.
  A11yEvents told;
  read_path(d, settings_path.string());
  ASSERT_TRUE(loaded(d));
  ASSERT_TRUE(std::holds_alternative<qi::Loaded>(d->state()));
  // At least one, not exactly one, because the line may pass through the reading message before it
  // shows the result.
  EXPECT_GE(told.count(d->summary(), QAccessible::NameChanged), 1);
  EXPECT_EQ(a11y->text(QAccessible::Name), status_of(d->summary()));
  ASSERT_TRUE(d->engine()->isVisible());
  auto* engine = QAccessible::queryAccessibleInterface(d->engine());
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->textInterface(), nullptr);
  // The whole text is read through the interface, from 0 to its character count, and must match
  // what the drop-down draws. The check that it isn't empty keeps two blank strings from passing.
  EXPECT_EQ(engine->textInterface()->text(0, engine->textInterface()->characterCount()),
            d->engine()->shown_text());
  EXPECT_FALSE(d->engine()->shown_text().isEmpty());
}

TEST_F(QtImportTest, ImportsNewServersAndFillsOnlyEmptyDetails) {
  EnvVar settings("QLM_QT_SETTINGS", settings_path.c_str());
  EnvVar history("QLM_QT_HISTORY", history_path.c_str());
  open();
  auto* d = open_import();
  ASSERT_NE(d, nullptr);
  // Drawn first while the file is read.
  EXPECT_EQ(status_of(d->summary()), "Reading\u2026");
  EXPECT_EQ(colour_of(d->summary()), palette::kSecondary);
  EXPECT_EQ(d->path_input()->text(), settings_path.string());
  ASSERT_TRUE(loaded(d));
  ASSERT_TRUE(std::holds_alternative<qi::Loaded>(d->state()));
  // Keys 1, 2 and 6 survive and all have an alias; key 1 brings the notes and key 2 the group.
  // Keys 3, 4 and 5 make up the three skipped entries. Key 1 is the favourite from SetUp(), so 3
  // found less 1 already listed leaves 2 to import.
  EXPECT_EQ(status_of(d->summary()),
            "Found 3 servers (3 with aliases, 1 with notes, 1 group); 1 already in your list.");
  EXPECT_EQ(colour_of(d->summary()), palette::kText);
  EXPECT_EQ(status_of(d->skipped_hint()),
            "3 entries skipped (invalid address or duplicate in the Qt list).");
  EXPECT_EQ(d->submit_button()->caption(), "Import 2 servers");
  EXPECT_EQ(d->cancel_button()->caption(), "Cancel");
  EXPECT_EQ(d->cancel_button()->look(), kit::button::ButtonStyle::Ghost);
  ASSERT_TRUE(d->hide_offline_box()->isVisible());
  EXPECT_TRUE(d->hide_offline_box()->checked());
  // GoldSrc is the choice before the user touches the list; an import without a change here gives
  // the new servers goldsrc ids.
  EXPECT_EQ(d->engine()->shown_text(), "GoldSrc");
  grab("qt-import-loaded");

  // The focus order: path, Read, engine, the Hide Offline box, Cancel, Import.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->read_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->engine());
  // Down opens the engine list; Down and Enter pick Source.
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(d->engine()->shown_text(), "Source");
  // Focus is set by hand so that the Tab check doesn't depend on where the closed list left it.
  d->engine()->setFocus();
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->hide_offline_box());
  // Unticked by a click, ticked again by Space.
  QTest::mouseClick(d->hide_offline_box(), Qt::LeftButton, {},
                    QPoint(6, d->hide_offline_box()->height() / 2));
  settle();
  EXPECT_FALSE(d->turn_on_hide_offline());
  // Space has no target of its own, so this also shows that the box holds the focus after the
  // click.
  press(Qt::Key_Space);
  EXPECT_TRUE(d->turn_on_hide_offline());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->cancel_button());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->submit_button());
  press(Qt::Key_Return);

  // No wait is needed: by the time the key press returns, the import has been carried out and
  // saved.
  ASSERT_TRUE(std::holds_alternative<qi::Imported>(d->state()));
  EXPECT_EQ(status_of(d->summary()),
            "Imported 2 new servers, filled in details on 1 existing server");
  EXPECT_EQ(colour_of(d->summary()), palette::kGood);
  // Once the import is done there is nothing left to cancel, so the same button now reads Close
  // and the footer note is emptied.
  EXPECT_EQ(d->cancel_button()->caption(), "Close");
  EXPECT_EQ(status_of(d->footer_status()), "");
  ASSERT_TRUE(d->history_button()->isVisible());
  EXPECT_EQ(d->history_button()->caption(), "Import history\u2026");
  // Focus moves to the next useful step, which lets a keyboard user go on to the history with a
  // single Enter.
  EXPECT_EQ(focused(), d->history_button());
  grab("qt-import-imported");

  const auto entries = saved();
  // One favourite was there and two are added behind it, so the existing entry keeps index 0.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].alias, "Mine");  // never replaced
  // The favourite had no notes, so they are filled in, and the escaped \n of the settings file has
  // become a real line break.
  EXPECT_EQ(entries[0].notes, "line one\nline two");
  // The id is built from the engine picked above and the address in lower case, so
  // Play.Example.org becomes play.example.org.
  EXPECT_EQ(entries[1].id, "source:play.example.org:27020");
  EXPECT_EQ(entries[1].alias, "Example");
  EXPECT_EQ(entries[1].group, "Clan");
  // The settings file gives this server no port, so 27015 is filled in before the id is made.
  EXPECT_EQ(entries[2].id, "source:192.0.2.8:27015");
  EXPECT_EQ(entries[2].alias, "Eight");  // its own key number, past the skipped keys
  const std::string text = saved_text();
  EXPECT_NE(text.find("\"qtImportOffered\": true"), std::string::npos);
  EXPECT_NE(text.find("\"hideOffline\": true"), std::string::npos);

  // Reading again counts the imported servers as in the list.
  d->read_button()->setFocus();
  press(Qt::Key_Return);
  // Waits for Loaded by name. The state was Imported before this key press, and loaded() would
  // accept that at once.
  ASSERT_TRUE(eventually([d] { return std::holds_alternative<qi::Loaded>(d->state()); }));
  EXPECT_EQ(status_of(d->summary()),
            "Found 3 servers (3 with aliases, 1 with notes, 1 group); 3 already in your list.");
  // With 3 found and 3 already listed, no new servers remain and the number is dropped from the
  // caption. The button still works, because an import may also fill in details.
  EXPECT_EQ(d->submit_button()->caption(), "Import");

  // "Import history…" opens the history import in the dialog's place.
  for (int i = 0; i < 4; ++i) press(Qt::Key_Tab);
  EXPECT_EQ(focused(), d->submit_button());
  press(Qt::Key_Return);
  ASSERT_TRUE(std::holds_alternative<qi::Imported>(d->state()));
  // The part about filled-in details is missing because the first import left no empty field that
  // this file could fill.
  EXPECT_EQ(status_of(d->summary()), "Imported 0 new servers");
  EXPECT_EQ(focused(), d->history_button());
  press(Qt::Key_Return);
  ASSERT_TRUE(
      eventually([this] { return dialog<dialogs::qt_history::QtHistoryDialog>() != nullptr; }));
  // The history offer has a flag of its own, saved when that dialog opens and not when the
  // settings are imported.
  EXPECT_NE(saved_text().find("\"qtHistoryOffered\": true"), std::string::npos);
  press(Qt::Key_Escape);
  EXPECT_TRUE(closed());
}

TEST_F(QtImportTest, UntickingHideOfflineLeavesItAsItWas) {
  EnvVar settings("QLM_QT_SETTINGS", settings_path.c_str());
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_import();
  ASSERT_TRUE(loaded(d));
  // The box starts ticked because the settings file has Hide Offline on, so one click unticks it.
  QTest::mouseClick(d->hide_offline_box(), Qt::LeftButton, {},
                    QPoint(6, d->hide_offline_box()->height() / 2));
  settle();
  QTest::mouseClick(d->submit_button(), Qt::LeftButton);
  settle();
  ASSERT_TRUE(std::holds_alternative<qi::Imported>(d->state()));
  // The key is absent altogether, not written as false, so an unticked box doesn't touch the
  // setting.
  EXPECT_EQ(saved_text().find("hideOffline"), std::string::npos);
  // Without a history file there is nothing more to offer.
  EXPECT_FALSE(d->history_button()->isVisible());
  // Without the history button, focus falls to the button that closes the dialog.
  EXPECT_EQ(focused(), d->cancel_button());
  // The engine was left alone in this test, hence the goldsrc prefix where the earlier test got
  // source.
  EXPECT_EQ(saved()[1].id, "goldsrc:play.example.org:27020");
  QTest::mouseClick(d->cancel_button(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(closed());
}

TEST_F(QtImportTest, FilesThatCannotBeReadAreShownAndMarked) {
  EnvVar settings("QLM_QT_SETTINGS", "");
  EnvVar history("QLM_QT_HISTORY", "");
  const auto huge = dir_ / "huge.ini";
  // The stream in the comma expression creates the file, since resize_file needs one that exists.
  // The size is one byte above the 16,777,216 of the file built next, so the two sit on either
  // side of the limit.
  std::filesystem::resize_file((std::ofstream(huge), huge), 16777217);
  const auto just = dir_ / "just.ini";
  {
    std::ofstream out(just, std::ios::binary);
    std::string head = "[servers]\n1=192.0.2.9\n;";
    // The head, the run of x and the final line break add up to exactly 16,777,216 bytes. The
    // filler follows a semicolon, so it is one long comment and adds no entry.
    out << head << std::string(16777216 - head.size() - 1, 'x') << "\n";
  }
  struct Case {
    std::filesystem::path path;
    std::string summary;
  };
  // The readable file has to stay last, because the checks after the loop look at the state it
  // leaves behind.
  const Case cases[] = {
      {dir_ / "missing.ini", "Could not read the file: File not found"},
      {dir_, "Could not read the file: Not a file"},
      {huge, "Could not read the file: File is too large to be a settings.ini"},
      {just, "Found 1 server (0 with aliases, 0 with notes, 0 groups); 0 already in your list."},
  };
  open();
  auto* d = open_import();
  ASSERT_NE(d, nullptr);
  for (const auto& c : cases) {
    read_path(d, c.path.string());
    ASSERT_TRUE(loaded(d)) << c.path;
    // loaded() would also accept the Failed state of the case before. Neighbouring cases expect
    // different texts, so this comparison ties the result to its own path.
    EXPECT_EQ(status_of(d->summary()).toStdString(), c.summary) << c.path;
    const bool ok = std::holds_alternative<qi::Loaded>(d->state());
    EXPECT_EQ(d->path_input()->invalid(), !ok) << c.path;
    EXPECT_EQ(colour_of(d->summary()), ok ? palette::kText : palette::kError) << c.path;
    if (c.path == huge) grab("qt-import-too-large");
  }
  EXPECT_EQ(d->submit_button()->caption(), "Import 1 server");
  // This file has no bad entries and no Hide Offline setting, so the hint and the box are hidden
  // rather than shown empty or unticked.
  EXPECT_FALSE(d->skipped_hint()->isVisible());
  EXPECT_FALSE(d->hide_offline_box()->isVisible());
}

TEST_F(QtImportTest, AnEmptyListCannotBeImported) {
  const auto empty = dir_ / "empty.ini";
  std::ofstream(empty) << "[General]\nhideOffline=false\n";
  EnvVar settings("QLM_QT_SETTINGS", empty.c_str());
  EnvVar history("QLM_QT_HISTORY", "");
  open();
  auto* d = open_import();
  ASSERT_TRUE(loaded(d));
  EXPECT_EQ(status_of(d->summary()),
            "Found 0 servers (0 with aliases, 0 with notes, 0 groups); 0 already in your list.");
  EXPECT_EQ(d->submit_button()->caption(), "Import");
  // Here the file holds no servers at all, so there is neither anything to add nor any detail to
  // fill in, and the button is off.
  EXPECT_TRUE(d->submit_button()->disabled());
  // Calls the import directly, past the disabled button, to show that the dialog itself refuses
  // and stays in Loaded.
  d->import();
  EXPECT_TRUE(std::holds_alternative<qi::Loaded>(d->state()));
}

TEST(QtImportTexts, SummaryAndButtonLabels) {
  struct Case {
    std::uint64_t servers, aliases, notes, groups, already, skipped;
    std::string summary, button, hint;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0,
       "Found 0 servers (0 with aliases, 0 with notes, 0 groups); 0 already in your list.",
       "Import", ""},
      {1, 1, 0, 1, 0, 0,
       "Found 1 server (1 with aliases, 0 with notes, 1 group); 0 already in your list.",
       "Import 1 server", ""},
      {1500, 12, 3, 2, 1500, 1,
       "Found 1,500 servers (12 with aliases, 3 with notes, 2 groups); 1500 already in your list.",
       "Import", "1 entry skipped (invalid address or duplicate in the Qt list)."},
      {5, 0, 0, 0, 2, 3,
       "Found 5 servers (0 with aliases, 0 with notes, 0 groups); 2 already in your list.",
       "Import 3 servers", "3 entries skipped (invalid address or duplicate in the Qt list)."},
  };
  for (const auto& c : cases) {
    dialogs::qt_settings::QtSettings settings;
    settings.skipped = c.skipped;
    std::vector<model::server::Entry> favorites;
    for (std::uint64_t i = 0; i < c.servers; ++i) {
      dialogs::qt_settings::QtServer s;
      // The last number repeats after 250 servers, but the port keeps growing, so the addresses
      // stay distinct. Server 0 gets port 20000 and server 250 gets port 20250 on the same host.
      s.address = "192.0.2." + std::to_string(i % 250) + ":" + std::to_string(20000 + i);
      if (i < c.aliases) s.alias = "a";
      if (i < c.notes) s.notes = "n";
      // Every group gets its own name because the summary counts different groups, not servers
      // that have one.
      if (i < c.groups) s.group = "g" + std::to_string(i);
      if (i < c.already) {
        // Letter case does not matter; a demo row never counts.
        auto entry = model::server::Entry::make(s.address, qlm_core::a2s::Engine::Source);
        favorites.push_back(entry);
        // The same entry goes in twice, first as a real favourite and then as a demo row. With 2
        // already listed there are 4 rows, and the summary must still say 2.
        entry.demo = true;
        favorites.push_back(entry);
      }
      settings.servers.push_back(s);
    }
    EXPECT_EQ(qi::summary_line(settings, favorites), c.summary);
    // The label takes the number of new servers, so 5 found with 2 already listed gives "Import 3
    // servers".
    EXPECT_EQ(qi::submit_label(c.servers - c.already), c.button);
    if (c.skipped) {
      EXPECT_EQ(qi::skipped_text(c.skipped), c.hint);
    }
  }
}

}  // namespace
