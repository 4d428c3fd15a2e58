/*
 * Drives the Settings view in a test window with key and mouse events, and reads back the focus,
 * the help line, the error lines and the written files. SetUp() loads settings from an empty
 * folder; open() then builds the view over a shared FakeLogs and counts its events. The widgets
 * mirror the values held by view->state(), which reach the settings and the log state only on a
 * save. A view that saves or is cancelled deletes itself, so a null view means that the dialog
 * closed. Events arrive in several passes, so input has to be settled before it is checked.
 */
#include "dialogs/settings/settings_view.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QScrollArea>

#include "app/dialog_host.h"
#include "dialogs/settings/text.h"
#include "fake_logs.h"
#include "fakes/temp_folder.h"
#include "kit/checkbox/checkbox.h"
#include "kit/menu/context_menu.h"
#include "kit/menu/menu_row.h"
#include "kit/number_field/number_field.h"
#include "kit/scrollbar/scrollbar.h"
#include "kit/select/select.h"
#include "kit/tabs/tab_element.h"
#include "kit/tabs/tabs.h"
#include "spec_of.h"
#include "state/logs/logs_state.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "support/a11y_events.h"
#include "support/kit_fixture.h"

namespace {

using dialogs::settings::ListenerState;
using dialogs::settings::SettingsView;
using dialogs::settings::ViewOptions;
using persist::settings::NUMBERS;

constexpr auto kInvalid = "Some values are not valid: fix the highlighted fields.";

class SettingsViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window.resize(900, 700);
    host = new QWidget(&window);
    host->setGeometry(window.rect());
    host->show();
    state::settings::init(dir.path());
  }
  void TearDown() override {
    // If the dialog has closed itself, the QPointer is null and this delete does nothing. The
    // globals are dropped last, when no view is left to read them.
    delete view;
    delete host;
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
    ui::Global<state::logs::LogsState>::reset();
  }

  // Several tests open the view more than once, so the previous one has to be gone first or the
  // pointer to it is lost. The count of closes runs on over all views that a test opens here.
  SettingsView& open(ViewOptions options = {}) {
    view = dialogs::settings::open_settings(host, logs, options);
    view->events().subscribe(host, [this](const dialogs::DialogEvent&) { ++closes; });
    settle();
    return *view;
  }
  // Queued events of the fields and drop-downs travel in more than one hop.
  static void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      // processEvents() alone does not carry out a deleteLater() posted at this level, so deferred
      // deletes are sent by hand. Without this a closed view would linger and the checks for a
      // null view would fail.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  static QString focused() {
    QWidget* w = QApplication::focusWidget();
    // With no focus the name is empty, so a comparison fails instead of reading through a null
    // pointer.
    return w ? w->objectName() : QString();
  }
  static void type(const QString& text) {
    // Selecting everything first makes the typed text replace the old value. The field must
    // already have the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    settle();
  }
  static void press(int k, Qt::KeyboardModifiers mods = {}) {
    key(k, mods);
    settle();
  }
  QWidget* input_of(std::string_view key) const {
    // field() also makes a page that has not been reached yet, so this finds an input on any page;
    // it may still be hidden.
    return view->field(key)->input()->focus_handle().widget();
  }
  void focus_input(std::string_view key) {
    auto* w = input_of(key);
    // A hidden input cannot take the focus, so the row's page must be open and a preset row must
    // be on custom. A failed assertion leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(w && w->isVisible()) << key;
    w->setFocus(Qt::TabFocusReason);
  }
  QString help() const {
    return view->findChild<dialogs::settings::Text*>("settings-help")->text();
  }
  QColor help_color() const {
    return view->findChild<dialogs::settings::Text*>("settings-help")->color();
  }
  // A missing line and a hidden one both give an empty string, so callers need not know which of
  // the two stands for "no error". The key is read up to its terminating null.
  QString error_line(std::string_view key) const {
    auto* t =
        view->findChild<dialogs::settings::Text*>(QString("setting-error-%1").arg(key.data()));
    return t && t->isVisible() ? t->text() : QString();
  }
  // Covers the settings file only; writes of the log state are counted in logs->saves.
  bool settings_written() const { return dir.exists("settings-native.json"); }

  fakes::TempFolder dir;
  // Shared with the view, so a test can change the listener or read the port and UPnP after the
  // view is gone.
  std::shared_ptr<FakeLogs> logs = std::make_shared<FakeLogs>();
  QWidget* host = nullptr;
  QPointer<SettingsView> view;
  int closes = 0;
};

TEST_F(SettingsViewTest, OpensOnTheFirstControlAndTabWalksThePage) {
  open();
  EXPECT_EQ(focused(), "setting-autoRefresh");
  EXPECT_EQ(view->panel()->objectName(), "settings-dialog");
  // The strip, the ten rows of Querying (the refresh interval as its drop-down alone), the
  // page's reset button, then Reset all, Cancel and Save.
  const auto order = view->focus_order();
  ASSERT_EQ(order.size(), 15u);
  EXPECT_EQ(order[2].widget()->objectName(), "setting-preset-refreshIntervalSec");
  EXPECT_EQ(order[4].widget(), input_of("backgroundRefreshIntervalSec"));
  EXPECT_EQ(order[11].widget()->objectName(), "settings-reset-section");
  // Starts at 1 because the focus opens on the first control and not on the strip, which is entry
  // 0. The fourteenth Tab leaves Save and wraps to the strip.
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(QApplication::focusWidget(), order[i].widget()) << i;
    press(Qt::Key_Tab);
  }
  // Past Save comes the strip's selected tab, and round again.
  EXPECT_EQ(QApplication::focusWidget(), order[0].widget());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), "setting-autoRefresh");
  // The first step back reaches the strip, the second wraps past the start to Save.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "settings-save");
}

// The help line is a status: each new text is told, so a screen reader reads the help of the
// control the focus moved to. A drop-down publishes its choice as its text.
TEST_F(SettingsViewTest, TheHelpLineTellsEachNewTextAndDropDownsTheirChoice) {
  open();
  auto* line = view->findChild<dialogs::settings::Text*>("settings-help");
  ASSERT_NE(line, nullptr);
  auto* a11y = QAccessible::queryAccessibleInterface(line);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::StatusBar);
  // Listening starts only now, so texts set while the view opened are not counted and the one Tab
  // below must account for exactly one event.
  A11yEvents told;
  const QString before = help();
  press(Qt::Key_Tab);
  ASSERT_NE(help(), before);
  EXPECT_EQ(a11y->text(QAccessible::Name), help());
  EXPECT_EQ(told.count(line, QAccessible::NameChanged), 1);

  auto* preset = view->findChild<kit::select::Select*>("setting-preset-refreshIntervalSec");
  ASSERT_NE(preset, nullptr);
  auto* choice = QAccessible::queryAccessibleInterface(preset);
  ASSERT_NE(choice, nullptr);
  // A null text interface would leave a screen reader with no value for the drop-down, so it is
  // checked before use.
  QAccessibleTextInterface* text = choice->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(preset->shown_text().isEmpty());
  EXPECT_EQ(text->text(0, text->characterCount()), preset->shown_text());
}

TEST_F(SettingsViewTest, StripKeysSwitchPagesAndTheFocusListFollows) {
  open();
  view->focus_order()[0].focus(Qt::TabFocusReason);
  press(Qt::Key_Right);
  EXPECT_EQ(view->state().page(), 1);
  // The strip is no row of the page: the help line shows the page's intro.
  EXPECT_EQ(help().toStdString(), dialogs::settings::page_intro(1));
  // The grey of ordinary help; the same line turns to 0xFF6467 for errors, which is how the tests
  // tell the two apart.
  EXPECT_EQ(help_color(), QColor(0xA1A1A1));
  EXPECT_EQ(view->body()->accessibleName(), "Details settings");
  EXPECT_TRUE(view->page_widget(1)->isVisible());
  // Both pages exist by now, so the old one must be hidden and not merely covered.
  EXPECT_FALSE(view->page_widget(0)->isVisible());
  // Details: two plain fields, then the traceroute rows with their drop-downs alone.
  EXPECT_EQ(view->focus_order().size(), 1u + 4u + 4u);
  press(Qt::Key_Left);
  // The first step goes from page 1 to 0, the second wraps to the last page, 6.
  press(Qt::Key_Left);
  EXPECT_EQ(view->state().page(), 6);
  EXPECT_FALSE(view->findChild<QWidget*>("settings-reset-section")->isVisible());
  // This page has no rows and its own reset button is hidden, which leaves the strip, Reset all,
  // Cancel and Save.
  EXPECT_EQ(view->focus_order().size(), 4u);
  EXPECT_EQ(help(), "");
}

// Every number field refuses letters and out-of-range values typed by the user: Enter keeps
// the dialog open on the row's page with the field focused and the error under it.
TEST_F(SettingsViewTest, LettersAndOutOfRangeValuesInEveryFieldAreRefused) {
  for (const auto& spec : NUMBERS) {
    SCOPED_TRACE(std::string(spec.key));
    open();
    const auto page = static_cast<std::uint8_t>(spec.section);
    view->select_section(page);
    if (!spec.presets.empty()) {
      // The index just past the presets is the custom entry. It shows the field, which is hidden
      // while a preset is chosen, and moves the focus there.
      view->preset_select(spec.key)->choose(spec.presets.size());  // "Custom…"
      settle();
      EXPECT_EQ(QApplication::focusWidget(), input_of(spec.key));
    } else {
      focus_input(spec.key);
    }
    // Widened before adding, so a maximum at the top of its own type does not wrap round to 0. For
    // the port, 65535 gives "65536".
    const std::string too_big = std::to_string(std::uint64_t{spec.max} + 1);
    for (const std::string& text : {std::string("12a"), std::string("abc"), too_big}) {
      focus_input(spec.key);
      type(QString::fromStdString(text));
      press(Qt::Key_Return);
      ASSERT_TRUE(view) << text;
      EXPECT_EQ(view->state().page(), page) << text;
      EXPECT_EQ(QApplication::focusWidget(), input_of(spec.key)) << text;
      EXPECT_EQ(help(), kInvalid);
      EXPECT_EQ(help_color(), QColor(0xFF6467));
      // parse() gives either a value or a message. Taking the message throws if the text is
      // accepted after all, and the line on screen must be that message behind the row's label.
      const auto message = std::get<std::string>(spec.parse(text));
      EXPECT_EQ(error_line(spec.key).toStdString(), std::string(spec.label) + ": " + message);
      EXPECT_TRUE(view->field(spec.key)->input()->invalid());
      EXPECT_EQ(view->badged_pages(), std::vector<std::uint8_t>{page});
      // A refused row stays refused until its text parses.
      type("x");
      EXPECT_FALSE(error_line(spec.key).isEmpty());
    }
    // The least allowed value passes; the error and the status go at once.
    type(QString::number(spec.min));
    EXPECT_TRUE(error_line(spec.key).isEmpty());
    EXPECT_FALSE(view->field(spec.key)->input()->invalid());
    EXPECT_NE(help(), kInvalid);
    EXPECT_TRUE(view->badged_pages().empty());
    // Correcting the text clears the error but writes nothing; only the Enter below does.
    EXPECT_FALSE(settings_written());
    press(Qt::Key_Return);
    EXPECT_FALSE(view);
    EXPECT_TRUE(settings_written());
    // Loads the file again, so the next check sees what was written and not what was left in
    // memory.
    state::settings::init(dir.path());
    // Such a row is not kept in the settings file, so reading it back from there would prove
    // nothing.
    if (!spec.stored_elsewhere) {
      EXPECT_EQ(spec.get(ui::Global<state::settings::SettingsGlobal>::get().settings()), spec.min);
    }
    // Removing the file and loading again gives the next row the defaults, and makes
    // settings_written() false until that row is saved.
    std::filesystem::remove(dir / "settings-native.json");
    state::settings::init(dir.path());
  }
}

TEST_F(SettingsViewTest, Port80ForTheLogListenerIsRefused) {
  open();
  view->select_section(3);
  focus_input("port");
  EXPECT_EQ(help().toStdString(), dialogs::settings::number_help(spec_of("port")));
  // 80 lies in the gap between 0 and 1,024, so a check against the largest port alone would let it
  // through.
  type("80");
  press(Qt::Key_Return);
  EXPECT_TRUE(view);
  EXPECT_EQ(error_line("port"),
            "Log listener port: " +
                QString::fromStdString(std::get<std::string>(spec_of("port").parse("80"))));
  EXPECT_EQ(logs->saves, 0);
  EXPECT_FALSE(settings_written());
}

TEST_F(SettingsViewTest, TwoInvalidPagesOpenTheLowerOneAndBadgeBoth) {
  open();
  view->select_section(2);
  focus_input("consoleLines");
  type("many");
  view->select_section(0);
  focus_input("batchMs");
  type("9999999");
  // Neither wrong row is on page 4, so arriving on page 0 must be the work of the save. The wrong
  // texts also have to survive these page changes.
  view->select_section(4);
  view->findChild<QWidget*>("settings-save")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(view->state().page(), 0);
  EXPECT_EQ(QApplication::focusWidget(), input_of("batchMs"));
  EXPECT_EQ(view->badged_pages(), (std::vector<std::uint8_t>{0, 2}));
  focus_input("batchMs");
  type("300");
  EXPECT_EQ(view->badged_pages(), (std::vector<std::uint8_t>{2}));
  EXPECT_EQ(help(), kInvalid);  // one row is still wrong
}

TEST_F(SettingsViewTest, EnterSavesSettingsAndHandsPortAndUpnpToTheLogState) {
  open();
  view->select_section(3);
  focus_input("port");
  type("28000");
  view->checkbox("upnp")->setFocus(Qt::TabFocusReason);
  // Index 2 of the switch table is UPnP; the help line follows the focus to it.
  EXPECT_EQ(help().toStdString(), std::string(persist::settings::TOGGLES[2].help));
  press(Qt::Key_Space);
  // Space changes the working value only; the log state gets it with the save.
  EXPECT_FALSE(view->state().working().upnp);
  focus_input("logLines");
  type("1234");
  press(Qt::Key_Return);
  EXPECT_FALSE(view);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ui::Global<state::settings::SettingsGlobal>::get().settings().logLines, 1234u);
  EXPECT_EQ(logs->port(), 28000);
  EXPECT_FALSE(logs->upnp());
  // One write for the port and one for UPnP, although Enter was pressed once.
  EXPECT_EQ(logs->saves, 2);
}

TEST_F(SettingsViewTest, EnterOnAFocusedCheckBoxSavesWithoutToggling) {
  open();
  view->select_section(3);
  view->checkbox("upnp")->setFocus(Qt::TabFocusReason);
  const bool before = view->state().working().upnp;
  press(Qt::Key_Space);
  EXPECT_EQ(view->state().working().upnp, !before);
  // If Enter toggled the box as well, UPnP would be back at its first value and the last check
  // would fail.
  press(Qt::Key_Return);
  EXPECT_FALSE(view);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(logs->upnp(), !before);
}

TEST_F(SettingsViewTest, EscapeAndCancelWriteNothing) {
  for (int way = 0; way < 2; ++way) {
    open();
    focus_input("batchMs");
    type("300");
    view->findChild<QWidget*>("settings-reset-all")->setFocus(Qt::TabFocusReason);
    // Enter on a focused button presses that button and does not save, so the dialog stays open
    // here.
    press(Qt::Key_Return);
    EXPECT_EQ(help(), "All defaults restored. Save to apply them.");
    // The reset replaces the typed 300 by 250 and the log state's 27500 by 0, in the dialog alone:
    // after closing, the log state still has 27500.
    EXPECT_EQ(view->field("batchMs")->text(), "250");
    EXPECT_EQ(view->field("port")->text(), "0");
    if (way == 0) {
      press(Qt::Key_Escape);
    } else {
      view->findChild<QWidget*>("settings-cancel")->setFocus(Qt::TabFocusReason);
      press(Qt::Key_Space);
    }
    EXPECT_FALSE(view);
    EXPECT_FALSE(settings_written());
    EXPECT_EQ(logs->saves, 0);
    EXPECT_EQ(logs->port(), 27500);
  }
}

TEST_F(SettingsViewTest, UnwritableSettingsFileShowsItsErrorAndStaysOpen) {
  // With a plain file in the path the folder below it cannot be made. Unlike a read-only mode,
  // this also stops a test that runs as root.
  dir.write("blocker", "");
  testing::internal::CaptureStderr();
  state::settings::init(dir / "blocker" / "conf");
  (void)testing::internal::GetCapturedStderr();
  open();
  focus_input("batchMs");
  type("300");
  press(Qt::Key_Return);
  ASSERT_TRUE(view);
  EXPECT_TRUE(help().startsWith("Could not save settings-native.json: ")) << help().toStdString();
  EXPECT_EQ(help_color(), QColor(0xFF6467));
  // The typed value must survive the failure, so the user can try again without retyping it.
  EXPECT_EQ(view->field("batchMs")->text(), "300");
  EXPECT_EQ(logs->saves, 0);
}

TEST_F(SettingsViewTest, UnwritableLogsFileShowsItsErrorAndStaysOpen) {
  dir.write("blocker", "");
  // Only the log state gets the blocked path; the settings keep their good folder, so just the
  // second of the two writes fails. It has to be set before the view opens, because no log port is
  // passed to open_settings() here.
  ui::Global<state::logs::LogsState>::set(
      std::make_shared<state::logs::LogsState>(nullptr, dir / "blocker"));
  view = static_cast<SettingsView*>(dialogs::settings::open_settings(host));
  settle();
  view->select_section(3);
  focus_input("port");
  type("28000");
  testing::internal::CaptureStderr();
  press(Qt::Key_Return);
  // Taken before the assertions, since one that fails would leave the test with the error stream
  // still captured.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(view);
  EXPECT_TRUE(help().startsWith("Could not save logs.json: ")) << help().toStdString();
  EXPECT_TRUE(err.starts_with("[logs] could not save logs.json: ")) << err;
  // The log state keeps the new port in memory although its file could not be written.
  EXPECT_EQ(state::logs::LogsState::global()->prefs().port, 28000);
  EXPECT_TRUE(settings_written());
}

TEST_F(SettingsViewTest, RunningListenerKeepsItsRowsFromTheKeyboard) {
  // Set before opening, with the fake's port still at 27500, while the running listener reports
  // 27015.
  logs->state = ListenerState::Listening;
  logs->bound = 27015;
  open();
  view->select_section(3);
  auto* upnp = view->checkbox("upnp");
  upnp->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  // The box must show the refused value again, not the state that the key press asked for.
  EXPECT_TRUE(upnp->checked());
  EXPECT_EQ(help(),
            "The log listener is running on port 27015: stop it in the Log tab to change UPnP.");
  EXPECT_EQ(help_color(), QColor(0xFF6467));
  focus_input("logLines");
  type("300");
  focus_input("port");
  type("28000");
  view->findChild<QWidget*>("settings-reset-section")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(help(),
            "Logs defaults restored. Save to apply them. (The log listener rows stay: it is "
            "running.)");
  EXPECT_EQ(view->field("logLines")->text(), "5000");
  // The row keeps the typed 28000: the reset brings back neither the default 0 nor the log state's
  // 27500. logLines on the same page does go from 300 to 5000.
  EXPECT_EQ(view->field("port")->text(), "28000");
  view->findChild<QWidget*>("settings-save")->setFocus(Qt::TabFocusReason);
  // The row holds 28000 against the log state's 27500, so the save sees a change that a running
  // listener refuses.
  press(Qt::Key_Return);
  ASSERT_TRUE(view);
  EXPECT_EQ(error_line("port"),
            "Log listener port: The listener is running on port 27015: stop it in the Log tab "
            "first");
  EXPECT_EQ(logs->saves, 0);
}

TEST_F(SettingsViewTest, PresetRowsShowTheirFieldOnlyForCustomValues) {
  open();
  auto* select = view->preset_select("refreshIntervalSec");
  auto* field = view->findChild<QWidget*>("setting-field-refreshIntervalSec");
  EXPECT_EQ(select->shown_text(), "30 s");
  EXPECT_FALSE(field->isVisible());
  select->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(help().endsWith(" Allowed: 2\u2013600 s.")) << help().toStdString();
  press(Qt::Key_Down);  // opens the list
  // End goes to the last entry, which is the custom one after the presets.
  press(Qt::Key_End);
  press(Qt::Key_Return);
  EXPECT_EQ(select->shown_text(), QString("Custom\u2026"));
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), input_of("refreshIntervalSec"));
  EXPECT_EQ(view->findChild<dialogs::settings::Text*>("setting-label-refreshIntervalSec")->color(),
            QColor(0xFAFAFA));
  type("45");
  // 45 is no preset and would keep the field on show. Index 0 overwrites it with 15 and hides the
  // field again.
  select->choose(0);
  settle();
  EXPECT_FALSE(field->isVisible());
  EXPECT_EQ(view->field("refreshIntervalSec")->text(), "15");
}

TEST_F(SettingsViewTest, EnterOnADropDownPicksWhileOpenAndSavesWhileClosed) {
  window.resize(1360, 860);
  host->setGeometry(window.rect());
  open();
  auto* select = view->preset_select("refreshIntervalSec");
  // Tab from the first control reaches the drop-down, its ring grey.
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), select);
  EXPECT_TRUE(select->focus_visible());
  stroke(Qt::Key_Down);  // opens the list on "30 s"
  ASSERT_NE(select->menu(), nullptr);
  stroke(Qt::Key_Down);
  stroke(Qt::Key_Return);  // picks the next preset and closes the list, nothing saved
  settle();
  // The Enter that picks an entry must not travel on to the dialog, where it would save and close
  // it.
  EXPECT_EQ(select->menu(), nullptr);
  EXPECT_EQ(select->shown_text(), "60 s");
  EXPECT_TRUE(view);
  EXPECT_FALSE(settings_written());
  EXPECT_EQ(QApplication::focusWidget(), select);
  // A picture for a person to look at, put beside the test program; nothing checks it.
  view->grab().save(QCoreApplication::applicationDirPath() + "/settings-select-picked.png");
  stroke(Qt::Key_Return);  // closed: saves
  settle();
  EXPECT_FALSE(view);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ui::Global<state::settings::SettingsGlobal>::get().settings().refreshIntervalSec, 60u);
}

// "Custom…", chosen by keys or by the mouse, from a preset or once more, puts the focus in
// its field with the whole text selected: what is typed replaces the value.
TEST_F(SettingsViewTest, ChoosingCustomGoesToItsFieldReadyToBeRetyped) {
  open();
  auto* select = view->preset_select("refreshIntervalSec");
  // With the three presets 15, 30 and 60 this is 3, the row of the custom entry in the list.
  const std::size_t custom = spec_of("refreshIntervalSec").presets.size();
  struct Case {
    const char* how;
    bool mouse;
    bool preset_first;  // else from the opening "30 s" or from "Custom…" chosen before
    QString typed;
  };
  // The cases share one view and run in order: the first starts from "30 s", the second finds the
  // custom entry chosen with 5 in the field, and the fourth finds 9 there.
  const Case cases[] = {
      {"keys", false, false, "5"},
      {"keys again", false, false, "7"},
      {"mouse", true, true, "9"},
      {"mouse again", true, false, "12"},
  };
  for (const auto& c : cases) {
    if (c.preset_first) {
      QTest::mouseClick(select, Qt::LeftButton);
      settle();
      ASSERT_NE(select->menu(), nullptr) << c.how;
      // Row 0 is the 15 s preset, so the field's text shows that the click took effect before the
      // custom entry is chosen.
      QTest::mouseClick(select->menu()->row(0), Qt::LeftButton);
      settle();
      ASSERT_EQ(view->field("refreshIntervalSec")->text(), "15") << c.how;
    }
    if (c.mouse) {
      QTest::mouseClick(select, Qt::LeftButton);
      settle();
      ASSERT_NE(select->menu(), nullptr) << c.how;
      QTest::mouseClick(select->menu()->row(custom), Qt::LeftButton);
    } else {
      select->setFocus(Qt::TabFocusReason);
      stroke(Qt::Key_Down);
      ASSERT_NE(select->menu(), nullptr) << c.how;
      stroke(Qt::Key_End);
      stroke(Qt::Key_Return);
    }
    settle();
    EXPECT_EQ(select->shown_text(), QString("Custom\u2026")) << c.how;
    ASSERT_EQ(QApplication::focusWidget(), input_of("refreshIntervalSec")) << c.how;
    // Typed without selecting first, unlike type(). In the second case a field that was not fully
    // selected would turn 5 into "57" or "75" instead of "7".
    QTest::keyClicks(QApplication::focusWidget(), c.typed);
    settle();
    EXPECT_EQ(view->field("refreshIntervalSec")->text(), c.typed.toStdString()) << c.how;
  }
  EXPECT_TRUE(view);
}

TEST_F(SettingsViewTest, NotesFollowTheListenerAndTheRun) {
  struct Case {
    std::uint8_t page;
    ListenerState listener;
    ViewOptions options;
    std::vector<QString> notes;
  };
  const QString retention =
      "Retention is fixed: raw samples 48 h, 5-minute buckets 14 days, hourly 400 days.";
  // The two options say whether the Steam limit is set for this run and whether history is being
  // recorded. Page 5 has the retention note in either case, with the note about recording placed
  // before it.
  const Case cases[] = {
      {3, ListenerState::Off, {}, {}},
      {3,
       ListenerState::Listening,
       {},
       {"The listener is running on port 27015. Port and UPnP apply when it starts: stop it in "
        "the Log tab to change them."}},
      {4, ListenerState::Off, {false, true}, {}},
      {4,
       ListenerState::Off,
       {true, true},
       {"QLM_STEAM_LIMIT is set for this run and wins over \"Servers to ask Steam for\"."}},
      {5, ListenerState::Off, {false, true}, {retention}},
      {5,
       ListenerState::Off,
       {false, false},
       {"Not recording in this run (QLM_NO_HISTORY or a perf run): the setting applies on the "
        "next normal start.",
        retention}},
  };
  for (const auto& c : cases) {
    logs->state = c.listener;
    logs->bound = 27015;
    open(c.options);
    view->select_section(c.page);
    std::vector<QString> shown;
    for (int i = 0; i < 2; ++i) {
      auto* note = view->findChild<dialogs::settings::Text*>(
          QString("settings-note-%1-%2").arg(c.page).arg(i));
      // Both note labels exist on each of these pages, used or not, so what is on show decides and
      // not what can be found.
      if (note->isVisible()) shown.push_back(note->text());
    }
    EXPECT_EQ(shown, c.notes) << int(c.page);
    // Nothing was saved or cancelled, so the view is still there and has to go before the next
    // case opens its own.
    delete view;
  }
}

TEST_F(SettingsViewTest, OpensThroughTheDialogLayerAndClosesItOnEscape) {
  auto* layer = new app::DialogHost(&window, [] {});
  // open_settings() is called with a parent alone below, so it works on this global log state,
  // which must exist by then.
  ui::Global<state::logs::LogsState>::set(
      std::make_shared<state::logs::LogsState>(nullptr, dir.path()));
  // The layer receives a function that builds the view and not a finished one, and passes it the
  // parent to build in.
  layer->show_dialog([](QWidget* l) { return dialogs::settings::open_settings(l); });
  settle();
  ASSERT_TRUE(layer->is_open());
  EXPECT_EQ(focused(), "setting-autoRefresh");
  EXPECT_EQ(layer->dialog()->geometry(), layer->rect());
  press(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(layer->is_open());
  EXPECT_FALSE(settings_written());
  delete layer;
}

TEST_F(SettingsViewTest, RowsTallerThanTheBodyScrollInsideIt) {
  open();
  EXPECT_FALSE(view->scrollbar()->isVisible());
  const QRect help_before = view->findChild<QWidget*>("settings-help")->geometry();
  for (const auto& spec : NUMBERS) {
    // A wrong text in each plain number row of Querying makes the save add an error line under it,
    // until the page outgrows the body. Preset rows are skipped because their field is hidden and
    // focus_input() would fail.
    if (spec.section == persist::settings::Section::Querying && spec.presets.empty()) {
      focus_input(spec.key);
      type("x");
    }
  }
  focus_input("batchMs");
  press(Qt::Key_Return);
  EXPECT_EQ(view->body()->height(), 316);
  // The extra height must stay inside the body and not push the help line down.
  EXPECT_EQ(view->findChild<QWidget*>("settings-help")->geometry(), help_before);
  EXPECT_TRUE(view->scrollbar()->isVisible());
  // The first invalid field in table order (not display order) has the focus, inside the
  // visible part of the body.
  QWidget* first = input_of("concurrency");
  EXPECT_EQ(QApplication::focusWidget(), first);
  const QRect shown = view->body()->viewport()->rect();
  // The input's corner is moved into the viewport's coordinates, so the test holds only if the
  // whole input is on show and not just its top.
  EXPECT_TRUE(
      shown.contains(QRect(first->mapTo(view->body()->viewport(), QPoint(0, 0)), first->size())));
  focus_input("batchMs");
  settle();
  EXPECT_LT(view->body()->widget()->y(), 0);  // scrolled down to the last row
}

// Opening makes the rows of the shown page only; the others are made when first reached.
TEST_F(SettingsViewTest, OtherPagesAreMadeWhenFirstReached) {
  open();
  // These lookups have to come first: field() below makes the page, and findChild() does not.
  EXPECT_EQ(view->findChild<QWidget*>("settings-page-3"), nullptr);
  EXPECT_EQ(view->findChild<QWidget*>("setting-field-port"), nullptr);
  ASSERT_NE(view->field("port"), nullptr);
  // Making a page must not show it; select_section() does that.
  EXPECT_FALSE(view->page_widget(3)->isVisible());
  EXPECT_TRUE(view->page_widget(0)->isVisible());
  view->select_section(3);
  settle();
  EXPECT_TRUE(view->page_widget(3)->isVisible());
  EXPECT_FALSE(view->page_widget(0)->isVisible());
  // The strip, the three rows of the page, then its reset button, Reset all, Cancel and Save.
  EXPECT_EQ(view->focus_order().size(), 1u + 3u + 4u);
}

// A page first shown after a reset shows the restored values, not the saved ones.
TEST_F(SettingsViewTest, APageFirstShownAfterResetAllShowsTheDefaults) {
  auto saved = ui::Global<state::settings::SettingsGlobal>::get().settings();
  saved.logLines = 1234;
  // Saved before opening, so the view starts from 1234, which differs from the default of 5000.
  ASSERT_TRUE(state::settings::save(saved).ok());
  open();
  EXPECT_EQ(view->findChild<QWidget*>("settings-page-3"), nullptr);
  view->findChild<QWidget*>("settings-reset-all")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  // The page is made only here, after the reset, so its field must take its text from the view's
  // state.
  view->select_section(3);
  settle();
  EXPECT_EQ(view->field("logLines")->text(), "5000");
  // The reset message outlasts the page change; the page's intro does not replace it.
  EXPECT_EQ(help(), "All defaults restored. Save to apply them.");
}

TEST_F(SettingsViewTest, RunOptionsComeFromTheEnvironmentAndTheHub) {
  // The variable may be set where the tests run, and a change lasts for the whole process, so it
  // is cleared both here and at the end.
  unsetenv("QLM_STEAM_LIMIT");
  EXPECT_FALSE(ViewOptions::current().steam_limit_set);
  setenv("QLM_STEAM_LIMIT", "500", 1);
  EXPECT_TRUE(ViewOptions::current().steam_limit_set);
  unsetenv("QLM_STEAM_LIMIT");
  EXPECT_FALSE(ViewOptions::current().recording_history);  // no services hub here
}

// Offscreen pictures of every page, for a person to look at: build/screenshots/.
TEST_F(SettingsViewTest, ScreenshotsOfEveryPage) {
  logs->state = ListenerState::Listening;
  logs->bound = 27500;
  // With the running listener, these options bring out the notes on pages 3, 4 and 5, so the
  // pictures show them.
  open({true, false});
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(folder));
  for (std::uint8_t p = 0; p < dialogs::settings::kPageCount; ++p) {
    view->select_section(p);
    if (p == 0) focus_input("queryTimeoutMs");
    if (p == 2) {  // one page with an error on show
      focus_input("consoleLines");
      type("lots");
      // The save is refused, which keeps the dialog open and on this page for its picture.
      press(Qt::Key_Return);
    }
    settle();
    const QImage image = view->panel()->grab().toImage();
    const QString path = QString("%1/settings-%2-%3.png")
                             .arg(folder)
                             .arg(p)
                             .arg(dialogs::settings::page_title(p).data());
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_EQ(image.width(), 660);
    // Read back from disk, since a picture that cannot be loaded has height 0 and fails here.
    EXPECT_GT(QImage(path).height(), 400);
  }
}

}  // namespace
