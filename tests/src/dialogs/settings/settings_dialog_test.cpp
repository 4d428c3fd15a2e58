/*
 * Drives SettingsDialog without a window: texts, presets and switches go in through its methods,
 * and the tests read back rows, page, status and focus request. A save reaches two stores in
 * order: first the settings file in a temporary folder, through the global that
 * state::settings::init() fills, then the port and UPnP in FakeLogs. Settings must be loaded
 * before a save can succeed; a dialog that is only read or reset also works without them.
 */
#include "dialogs/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include "fake_logs.h"
#include "fakes/temp_folder.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"

namespace {

using dialogs::settings::ListenerState;
using dialogs::settings::NumberRow;
using dialogs::settings::SettingsDialog;
using dialogs::settings::Status;
using dialogs::settings::ToggleRow;
using Outcome = SettingsDialog::SaveOutcome;

class SettingsDialogTest : public testing::Test {
 protected:
  // The globals outlive a test. The reset test checks that no settings are loaded, so leftovers
  // from an earlier test would make it fail.
  void TearDown() override {
    ui::Global<state::settings::SettingsGlobal>::reset();
    ui::Global<state::settings::Foreground>::reset();
  }
  // The file has to be in place before the load reads it. An empty argument writes none, so
  // whatever the folder already holds is loaded.
  void init(std::string_view file = {}) {
    if (!file.empty()) dir.write("settings-native.json", file);
    state::settings::init(dir.path());
  }
  // Gives the applied settings, not the dialog's working copy, so it shows whether a save took
  // effect. Needs loaded settings.
  const persist::settings::Settings& current() {
    return ui::Global<state::settings::SettingsGlobal>::get().settings();
  }

  fakes::TempFolder dir;
  FakeLogs logs;
};

TEST_F(SettingsDialogTest, OpensWithDefaultsAndTheLogStatesPortAndUpnp) {
  SettingsDialog d(logs);
  persist::settings::Settings expected;
  // Port and UPnP come from the log state. The settings' own defaults are 0 and off, as the reset
  // test shows, so both are replaced in the expected value.
  expected.port = 27500;
  expected.upnp = true;
  EXPECT_EQ(d.working(), expected);
  EXPECT_EQ(d.numbers().size(), 23u);
  EXPECT_EQ(d.toggles().size(), 7u);
  EXPECT_EQ(d.number("port")->text, "27500");
  EXPECT_EQ(d.number("refreshIntervalSec")->selected, 1u);  // 30 is the second preset
  EXPECT_FALSE(d.field_shown(*d.number("refreshIntervalSec")));
  EXPECT_EQ(d.page(), 0);
  EXPECT_FALSE(d.status());
}

TEST_F(SettingsDialogTest, PagesListTheirRowsInDisplayOrder) {
  SettingsDialog d(logs);
  auto rows = d.section_rows(3);
  ASSERT_EQ(rows.size(), 3u);
  // An entry holds one of two kinds of row, and std::get throws on the wrong kind, so this checks
  // the kinds as well as the keys.
  EXPECT_EQ(std::get<const NumberRow*>(rows[0])->spec->key, "port");
  EXPECT_EQ(std::get<const ToggleRow*>(rows[1])->spec->key, "upnp");
  EXPECT_EQ(std::get<const NumberRow*>(rows[2])->spec->key, "logLines");
  std::size_t total = 0;
  for (std::uint8_t p = 0; p < dialogs::settings::kPageCount; ++p)
    total += d.section_rows(p).size();
  // 23 number rows and 7 switches make 30; a row left off the pages or listed twice would change
  // the sum.
  EXPECT_EQ(total, 30u);
  EXPECT_TRUE(d.section_rows(6).empty());
}

TEST_F(SettingsDialogTest, ValueOffThePresetsShowsTheFieldUntilAPresetIsChosen) {
  // The presets are 15, 30 and 60, so 45 matches none and the selection lands one past them, on
  // index 3.
  init(R"({"refreshIntervalSec": 45})");
  SettingsDialog d(logs);
  const auto& row = *d.number("refreshIntervalSec");
  EXPECT_EQ(row.selected, 3u);  // "Custom…"
  EXPECT_TRUE(d.field_shown(row));
  d.choose("refreshIntervalSec", 0);
  EXPECT_FALSE(d.field_shown(row));
  EXPECT_EQ(row.text, "15");
  EXPECT_FALSE(d.take_focus_request());
  d.choose("refreshIntervalSec", 3);
  EXPECT_TRUE(d.field_shown(row));
  EXPECT_EQ(d.take_focus_request(), "refreshIntervalSec");
  EXPECT_EQ(current().refreshIntervalSec, 45u);  // nothing written before Save
}

TEST_F(SettingsDialogTest, InvalidFieldsBlockSaveAndOpenTheEarliestPage) {
  init();
  SettingsDialog d(logs);
  d.select_section(5);
  d.set_text("logLines", "lots");       // page 3
  d.set_text("tracerouteRounds", "0");  // page 1, has presets
  d.set_text("batchMs", "abc");         // page 0
  EXPECT_EQ(d.save(), Outcome::Invalid);
  // One wrong row stops the whole save, so the valid values are not written either.
  EXPECT_FALSE(std::filesystem::exists(dir / "settings-native.json"));
  // The dialog leaves page 5 for page 0, the lowest of the three with a wrong value, although that
  // value was typed last.
  EXPECT_EQ(d.page(), 0);
  EXPECT_EQ(d.take_focus_request(), "batchMs");
  EXPECT_EQ(d.status(), (Status{"Some values are not valid: fix the highlighted fields.", true}));
  EXPECT_EQ(d.number("logLines")->error,
            "Enter a whole number, " + d.number("logLines")->spec->range_text());
  EXPECT_TRUE(d.page_has_error(1));
  // An error alone is enough to show the field; otherwise the wrong text would stay hidden behind
  // the drop-down.
  EXPECT_TRUE(d.field_shown(*d.number("tracerouteRounds")));
  EXPECT_FALSE(d.is_custom("tracerouteRounds"));  // only the first invalid row is made custom

  d.set_text("batchMs", "x");  // still wrong: the old message stays
  EXPECT_TRUE(d.number("batchMs")->error);
  for (auto [key, text] : {std::pair{"batchMs", "300"}, {"logLines", "100"}}) {
    d.set_text(key, text);
    EXPECT_FALSE(d.number(key)->error);
    EXPECT_TRUE(d.status());  // tracerouteRounds is still wrong
  }
  // The preset replaces the wrong text, which removes the last error and with it the status,
  // before another save.
  d.choose("tracerouteRounds", 0);
  EXPECT_FALSE(d.status());
  EXPECT_EQ(d.save(), Outcome::Saved);
  EXPECT_EQ(current().batchMs, 300u);
  EXPECT_EQ(current().logLines, 100u);
}

TEST_F(SettingsDialogTest, InvalidPresetRowKeepsItsFieldAfterTheFix) {
  init();
  SettingsDialog d(logs);
  d.set_text("tracerouteMaxHops", "9999");
  EXPECT_EQ(d.save(), Outcome::Invalid);
  EXPECT_EQ(d.page(), 1);
  EXPECT_TRUE(d.is_custom("tracerouteMaxHops"));
  // The failed save made this row custom, and a valid text does not undo that, so the field does
  // not vanish while the user is typing in it.
  d.set_text("tracerouteMaxHops", "20");
  EXPECT_TRUE(d.field_shown(*d.number("tracerouteMaxHops")));
}

TEST_F(SettingsDialogTest, SaveHandsPortAndUpnpToTheLogStateOnlyWhenChangedAndOff) {
  struct Case {
    ListenerState state;
    const char* port;
    bool upnp;
    int saves;
    std::uint16_t logs_port;
    bool logs_upnp;
  };
  // Port and UPnP are each followed by a write of their own, so changing both gives 2 and changing
  // neither gives 0. With nothing changed, a save passes even while the listener runs. Port 0 is a
  // valid change from 27500.
  const Case cases[] = {
      {ListenerState::Off, "27500", true, 0, 27500, true},
      {ListenerState::Off, "28000", true, 1, 28000, true},
      {ListenerState::Off, "28000", false, 2, 28000, false},
      {ListenerState::Off, "0", true, 1, 0, true},
      {ListenerState::Listening, "27500", true, 0, 27500, true},
  };
  for (const auto& c : cases) {
    init();
    // A fresh fake for each case starts again at 27500, UPnP on and no writes.
    FakeLogs fake;
    fake.state = c.state;
    SettingsDialog d(fake);
    d.set_text("port", c.port);
    d.set_text("consoleLines", "1234");
    d.on_toggle("upnp", c.upnp);
    EXPECT_EQ(d.save(), Outcome::Saved) << c.port;
    EXPECT_EQ(current().consoleLines, 1234u);
    EXPECT_EQ(fake.saves, c.saves) << c.port << c.upnp;
    EXPECT_EQ(fake.port(), c.logs_port);
    EXPECT_EQ(fake.upnp(), c.logs_upnp);
  }
}

TEST_F(SettingsDialogTest, RunningListenerRefusesPortAndUpnpChanges) {
  init();
  logs.state = ListenerState::Listening;
  logs.bound = 27015;
  SettingsDialog d(logs);
  d.on_toggle("upnp", false);
  // The switch is refused at once and the working value stays, while a port typed below is refused
  // only by the save.
  EXPECT_TRUE(d.working().upnp);
  EXPECT_EQ(d.status(), (Status{"The log listener is running on port 27015: stop it in the Log "
                                "tab to change UPnP.",
                                true}));
  d.on_toggle("autoRefresh", false);
  EXPECT_FALSE(d.status());
  d.set_text("port", "28000");
  EXPECT_EQ(d.save(), Outcome::Invalid);
  EXPECT_EQ(d.page(), 3);
  EXPECT_EQ(d.number("port")->error,
            "The listener is running on port 27015: stop it in the Log tab first");
  // The refused port is found before anything is written, so neither file changes.
  EXPECT_EQ(logs.saves, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings-native.json"));
}

TEST_F(SettingsDialogTest, ResetPutsDefaultsIntoOnePageOrAllAndSaysSo) {
  struct Case {
    std::optional<std::uint8_t> page;
    ListenerState state;
    const char* status;
    const char* port;
    bool upnp;
    const char* batch;
  };
  // No page means all pages. Resetting page 0 turns batchMs from 77 to 250 and leaves the port at
  // 1111; only a full reset with the listener off brings the port to 0 and UPnP to off.
  const Case cases[] = {
      {0, ListenerState::Off, "Querying defaults restored. Save to apply them.", "1111", true,
       "250"},
      {2, ListenerState::Off, "RCON defaults restored. Save to apply them.", "1111", true, "77"},
      {3, ListenerState::Listening,
       "Logs defaults restored. Save to apply them. (The log listener rows stay: it is running.)",
       "1111", true, "77"},
      {std::nullopt, ListenerState::Off, "All defaults restored. Save to apply them.", "0", false,
       "250"},
      {std::nullopt, ListenerState::Stopping,
       "All defaults restored. Save to apply them. (The log listener rows stay: it is running.)",
       "1111", true, "250"},
  };
  for (const auto& c : cases) {
    FakeLogs fake;
    SettingsDialog d(fake);
    for (auto key : {"port", "batchMs", "logLines", "rconTimeoutMs"}) d.set_text(key, "77");
    d.set_text("port", "1111");
    d.on_toggle("autoRefresh", false);
    // The state changes after the dialog was built, so reset() has to ask the log state again and
    // not rely on what it was at opening.
    fake.state = c.state;
    d.reset(c.page);
    ASSERT_TRUE(d.status());
    EXPECT_EQ(*d.status(), (Status{c.status, false}));
    EXPECT_EQ(d.number("port")->text, c.port) << c.status;
    EXPECT_EQ(d.working().upnp, c.upnp) << c.status;
    EXPECT_EQ(d.number("batchMs")->text, c.batch) << c.status;
    // The condition is the whole "or", since ?: binds more loosely. An empty page is not equal to
    // 3, hence the separate test for a full reset.
    EXPECT_EQ(d.number("logLines")->text, c.page == 3 || !c.page ? "5000" : "77");
    EXPECT_EQ(d.number("rconTimeoutMs")->text, c.page == 2 || !c.page ? "5000" : "77");
    EXPECT_EQ(d.working().autoRefresh, c.page == 0 || !c.page);
  }
  EXPECT_FALSE(ui::Global<state::settings::SettingsGlobal>::has());  // nothing was saved
}

TEST_F(SettingsDialogTest, FailedWriteKeepsTheValuesAndSaveRetries) {
  // A plain file stands where a parent folder is needed, so "conf" cannot be made below it and the
  // write fails.
  dir.write("blocker", "");
  testing::internal::CaptureStderr();
  state::settings::init(dir / "blocker" / "conf");
  (void)testing::internal::GetCapturedStderr();
  SettingsDialog d(logs);
  d.set_text("logLines", "777");
  d.set_text("port", "28000");
  EXPECT_EQ(d.save(), Outcome::Failed);
  ASSERT_TRUE(d.status());
  EXPECT_TRUE(d.status()->error);
  EXPECT_TRUE(d.status()->text.starts_with("Could not save settings-native.json: "));
  EXPECT_EQ(d.number("logLines")->text, "777");
  // The settings file comes first and its failure ends the save, so the log state is not touched.
  EXPECT_EQ(logs.saves, 0);

  ui::Global<state::settings::SettingsGlobal>::reset();
  EXPECT_EQ(d.save(), Outcome::Failed);
  EXPECT_EQ(d.status()->text, "Could not save settings-native.json: settings are not loaded");
  // The same dialog now has a folder that can be written, and its kept values, 777 and 28000, go
  // out without being typed again.
  init();
  EXPECT_EQ(d.save(), Outcome::Saved);
  EXPECT_EQ(current().logLines, 777u);
  EXPECT_EQ(logs.port(), 28000);
}

TEST_F(SettingsDialogTest, FailedLogsWriteKeepsTheDialogOpenAndSaveRetries) {
  init();
  logs.fail = true;
  SettingsDialog d(logs);
  d.set_text("port", "28000");
  EXPECT_EQ(d.save(), Outcome::Failed);
  EXPECT_EQ(d.status(), (Status{"Could not save logs.json: Read-only file system", true}));
  EXPECT_EQ(logs.saves, 1);
  // The port is now the log state's own, yet the retry writes the file again.
  logs.fail = false;
  EXPECT_EQ(d.save(), Outcome::Saved);
  EXPECT_EQ(logs.saves, 2);
  // The owed write is done, so a further save with the same port leaves the count at 2.
  EXPECT_EQ(d.save(), Outcome::Saved);
  EXPECT_EQ(logs.saves, 2);
}

}  // namespace
