/*
 * Checks how settings are loaded, saved and announced through a process-wide global, using real
 * files in temporary folders. Most tests prepare a settings file, call init on its folder, then
 * save and compare the returned result, the installed global and the text on disk. A test that
 * counts notifications must call observe after init, because observe connects to the global
 * installed at that moment. Files that are damaged, unreadable or in an impossible place each have
 * their own rule for whether a save may go ahead.
 */
#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "persist/settings/file.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"

namespace {

using state::settings::Foreground;
using state::settings::SettingsGlobal;

class SettingsGlobalTest : public testing::Test {
 protected:
  // Globals outlive a test, so both are removed here. SaveBeforeInitFails depends on it: a
  // settings global left by another test would let its save get past the "not loaded" check.
  void TearDown() override {
    ui::Global<SettingsGlobal>::reset();
    ui::Global<Foreground>::reset();
  }
  // Counts notifications of the installed settings global.
  int* observe() {
    // The connection has no receiver object, so it lasts as long as the emitting entity. The
    // counter it points to is a fixture member and therefore outlives the test body.
    auto* count = &notified;
    QObject::connect(&ui::Global<SettingsGlobal>::get(), &ui::Entity::changed,
                     [count] { ++*count; });
    return count;
  }

  fakes::TempFolder dir;
  int notified = 0;
};

TEST_F(SettingsGlobalTest, SaveBeforeInitFails) {
  auto r = state::settings::save(persist::settings::Settings{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "settings are not loaded");
}

TEST_F(SettingsGlobalTest, ArrayFileGivesDefaultsWithOneLineAndIsNotRewritten) {
  dir.write("settings-native.json", "[1, 2]");
  testing::internal::CaptureStderr();
  state::settings::init(dir.path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[settings] settings-native.json is not a JSON object; using defaults (it is "
            "replaced on the next save)\n");
  const auto& g = ui::Global<SettingsGlobal>::get();
  EXPECT_EQ(g.settings(), persist::settings::Settings{});
  EXPECT_EQ(g.config_dir(), dir.path());
  EXPECT_TRUE(ui::Global<Foreground>::get().active());
  // Loading alone leaves the file as it was; the replacement that the message announces waits for
  // a save.
  EXPECT_EQ(dir.read("settings-native.json"), "[1, 2]");
}

TEST_F(SettingsGlobalTest, DamagedFileIsCopiedAsideOnceBeforeTheFirstSave) {
  // The three texts fail in different ways: valid JSON of the wrong type, an object cut off after
  // a member, and a string holding the byte 0xff, which is not valid UTF-8.
  for (const char* damaged : {"[1, 2]", "{\"batchMs\": 300,", "{\"theme\": \"\xff\"}"}) {
    fakes::TempFolder conf;
    conf.write("settings-native.json", damaged);
    // A non-empty folder now occupies the name the copy needs. The save has to fail then, since
    // going on would destroy the only copy of the damaged text.
    conf.write("settings-native.json.bad/blocker", "");  // the first copy fails
    testing::internal::CaptureStderr();
    state::settings::init(conf.path());
    (void)testing::internal::GetCapturedStderr();
    observe();
    persist::settings::Settings s;
    s.batchMs = 400;
    EXPECT_FALSE(state::settings::save(s).ok()) << damaged;
    EXPECT_EQ(conf.read("settings-native.json"), damaged);
    // 250 is the default. Neither the 300 in the cut-off file nor the 400 of the failed save
    // reaches the global.
    EXPECT_EQ(ui::Global<SettingsGlobal>::get().settings().batchMs, 250u);

    // With the obstacle gone the same global tries the copy again, so a failed attempt does not
    // use up the one copy.
    std::filesystem::remove_all(conf / "settings-native.json.bad");
    ASSERT_TRUE(state::settings::save(s).ok()) << damaged;
    EXPECT_EQ(conf.read("settings-native.json.bad"), damaged);
    EXPECT_EQ(persist::settings::load(conf.path()).settings.batchMs, 400u);
    // By now the file on disk is a good one with 400; a second copy would overwrite the damaged
    // text with it.
    s.batchMs = 500;
    ASSERT_TRUE(state::settings::save(s).ok());
    EXPECT_EQ(conf.read("settings-native.json.bad"), damaged);  // copied once
    // The two successful saves notify and the failed one does not. The counter belongs to the
    // fixture and spans all three passes, so it goes back to 0 for the next.
    EXPECT_EQ(notified, 2);
    notified = 0;
  }
}

TEST_F(SettingsGlobalTest, AFileThatCannotBeReadIsReplacedByTheSaveWithALine) {
  // Opens but every read fails, even for root.
  std::filesystem::create_symlink("/proc/self/mem", dir / "settings-native.json");
  testing::internal::CaptureStderr();
  state::settings::init(dir.path());
  (void)testing::internal::GetCapturedStderr();
  persist::settings::Settings s;
  s.batchMs = 400;
  // A new capture keeps the lines printed by init out of the text checked below.
  testing::internal::CaptureStderr();
  auto saved = state::settings::save(s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // rest of the line depends on the system's error text.
  EXPECT_EQ(err.rfind("[settings] could not copy settings-native.json aside: ", 0), 0u) << err;
  EXPECT_EQ(persist::settings::load(dir.path()).settings.batchMs, 400u);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings-native.json.bad"));
}

TEST_F(SettingsGlobalTest, SaveWritesThenReplacesAndKeepsExtraMembers) {
  // The settings have no theme member, so it has to travel through extra to survive the save.
  dir.write("settings-native.json", R"({"batchMs": 300, "theme": "dark"})");
  state::settings::init(dir.path());
  observe();
  auto s = ui::Global<SettingsGlobal>::get().settings();
  EXPECT_EQ(s.batchMs, 300u);
  s.batchMs = 500;
  ASSERT_TRUE(state::settings::save(s).ok());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(ui::Global<SettingsGlobal>::get().settings().batchMs, 500u);
  auto on_disk = persist::settings::load(dir.path());
  EXPECT_EQ(on_disk.settings, s);
  EXPECT_EQ(on_disk.extra, ui::Global<SettingsGlobal>::get().extra());
  EXPECT_EQ(on_disk.extra["theme"], "dark");
  EXPECT_FALSE(dir.exists("settings-native.json.bad"));
}

TEST_F(SettingsGlobalTest, FailedWriteKeepsTheOldSettingsAndTellsNoOne) {
  // A regular file used as a parent folder makes both the read and the write below it fail,
  // whatever rights the test runs with.
  dir.write("blocker", "");
  testing::internal::CaptureStderr();
  state::settings::init(dir / "blocker" / "conf");
  // A folder that cannot exist is not a missing file: it is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[settings] could not read ", 0), 0u);
  observe();
  auto s = ui::Global<SettingsGlobal>::get().settings();
  s.concurrency = 3;
  auto r = state::settings::save(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, std::errc::not_a_directory);
  EXPECT_EQ(ui::Global<SettingsGlobal>::get().settings().concurrency, 64u);
  EXPECT_EQ(notified, 0);
}

TEST_F(SettingsGlobalTest, ForegroundNotifiesOnlyOnChanges) {
  state::settings::init(dir.path());
  int count = 0;
  QObject::connect(&ui::Global<Foreground>::get(), &ui::Entity::changed, [&count] { ++count; });
  // Foreground starts active after init, so setting true twice changes nothing. The later false
  // and true are two real changes, which gives 2.
  state::settings::set_foreground(true);
  state::settings::set_foreground(true);
  EXPECT_EQ(count, 0);
  state::settings::set_foreground(false);
  state::settings::set_foreground(true);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(ui::Global<Foreground>::get().active());
}

}  // namespace
