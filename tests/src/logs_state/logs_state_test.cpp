/*
 * Follows the log preferences from JSON text through the file on disk to the LogsState object that
 * holds them. Parsing, writing and loading are tested as free functions first, then the object's
 * setters, its change signal and its single global instance. Each fixture test has a temporary
 * folder of its own that stands for the config folder.
 */
#include "state/logs/logs_state.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "state/logs/log_prefs.h"
#include "ui/global.h"

namespace {

using state::logs::is_ipv4;
using state::logs::ListenerState;
using state::logs::LogPrefs;
using state::logs::LogsState;
using state::logs::parse_prefs;

TEST(LogPrefs, ReadsEachKeyOnItsOwn) {
  struct Case {
    const char* text;
    LogPrefs expected;
  };
  // A bad value costs its own key and no other: the address ending in 256 is dropped while port
  // 27016 beside it is kept. Text that is not a JSON object gives the defaults, numbers and
  // booleans are not converted from other types, and version 7 does not stop the rest from being
  // read.
  const Case cases[] = {
      {"", {}},
      {"[]", {}},
      {"{", {}},
      {R"({"version": 1, "port": 27500, "upnp": true, "publicIp": "203.0.113.7"})",
       {27500, true, "203.0.113.7"}},
      {R"({"port": 70000, "upnp": 1})", {}},
      {R"({"port": -1})", {}},
      {R"({"port": 27015.5})", {}},
      {R"({"port": "27015", "upnp": false})", {}},
      {R"({"port": 65535})", {65535, false, ""}},
      {R"({"publicIp": "192.0.2"})", {}},
      {R"({"publicIp": "192.0.2.256", "port": 27016})", {27016, false, ""}},
      {R"({"publicIp": "192.0.2.001"})", {0, false, "192.0.2.001"}},
      {R"({"version": 7, "upnp": true, "other": [1]})", {0, true, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_prefs(c.text), c.expected) << c.text;
}

TEST(LogPrefs, StrictDottedQuads) {
  // Leading zeros pass as long as an octet has at most three digits: 010 is accepted, 0001 is not.
  for (auto ok : {"0.0.0.0", "255.255.255.255", "198.51.100.010", "192.0.2.1"})
    EXPECT_TRUE(is_ipv4(ok)) << ok;
  for (auto bad : {"", "192.0.2", "192.0.2.1.5", "192.0.2.256", "192..2.1", "+192.0.2.1", " 192.0.2.1",
                   "192.0.2.1 ", "192.0.2.0001", "a.b.c.d", "192.0.2.1."})
    EXPECT_FALSE(is_ipv4(bad)) << bad;
}

TEST(LogPrefs, WritesTheFileFormatAndReadsItBack) {
  LogPrefs prefs{27500, true, ""};
  EXPECT_EQ(
      state::logs::serialize_prefs(prefs),
      "{\n  \"version\": 1,\n  \"port\": 27500,\n  \"upnp\": true,\n  \"publicIp\": \"\"\n}\n");
  fakes::TempFolder dir;
  prefs.public_ip = "198.51.100.2";
  ASSERT_TRUE(state::logs::save_prefs_file(dir.path(), prefs).ok());
  // No temporary file may be left beside logs.json after a successful save.
  EXPECT_FALSE(dir.exists("logs.json.tmp"));
  EXPECT_EQ(state::logs::load_prefs(dir.path()), prefs);
  EXPECT_EQ(state::logs::load_prefs(dir / "missing"), LogPrefs{});
}

class LogsStateTest : public testing::Test {
 protected:
  // Without the reset, a later call of global() in this process would get the object made from
  // this test's folder.
  void TearDown() override { ui::Global<LogsState>::reset(); }
  fakes::TempFolder dir;
};

TEST_F(LogsStateTest, LoadsThePrefsAndIsOffUntilTheListenerExists) {
  dir.write("logs.json", R"({"port": 27600, "upnp": true})");
  LogsState logs(dir.path());
  EXPECT_EQ(logs.prefs(), (LogPrefs{27600, true, ""}));
  EXPECT_EQ(logs.listener_state(), ListenerState::Off);
  EXPECT_FALSE(logs.local_port());
  EXPECT_FALSE(LogsState::is_listening());
}

TEST_F(LogsStateTest, SavePrefsWritesAndNotifies) {
  LogsState logs(dir.path());
  int notes = 0;
  QObject::connect(&logs, &ui::Entity::changed, [&] { ++notes; });
  // The two setters change memory without a signal; save_prefs then writes both and notifies once.
  logs.set_port(28000);
  logs.set_upnp(true);
  ASSERT_TRUE(logs.save_prefs().ok());
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(state::logs::load_prefs(dir.path()), (LogPrefs{28000, true, ""}));

  // set_public_ip saves by itself. The invalid text is ignored, so these two calls add one
  // notification and the count goes from 1 to 2.
  logs.set_public_ip("not an address");
  logs.set_public_ip("203.0.113.9");
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(state::logs::load_prefs(dir.path()).public_ip, "203.0.113.9");
  // Empty text is no valid address, yet it is accepted here as the way to clear the setting.
  logs.set_public_ip("");
  EXPECT_EQ(state::logs::load_prefs(dir.path()).public_ip, "");
}

TEST_F(LogsStateTest, FailedWriteIsPrintedReturnedAndKeptInMemory) {
  // A regular file stands where the folder should be, so logs.json cannot be created below it and
  // the save must fail.
  dir.write("blocker", "");
  LogsState logs(dir / "blocker");
  int notes = 0;
  QObject::connect(&logs, &ui::Entity::changed, [&] { ++notes; });
  logs.set_port(28000);
  testing::internal::CaptureStderr();
  auto written = logs.save_prefs();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(err, "[logs] could not save logs.json: " + written.error().text() + "\n");
  // Listeners are told even though the write failed, because the value in memory did change.
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(logs.prefs().port, 28000);
}

TEST_F(LogsStateTest, GlobalIsMadeOnceFromTheConfigFolder) {
  setenv("QLM_CONFIG_DIR", dir.path().c_str(), 1);
  dir.write("logs.json", R"({"port": 27777})");
  auto first = LogsState::global();
  // The variable is needed for the first call alone; the second returns the same object without
  // looking up the folder again.
  unsetenv("QLM_CONFIG_DIR");
  EXPECT_EQ(first->prefs().port, 27777);
  EXPECT_EQ(LogsState::global(), first);
  EXPECT_EQ(first->config_dir(), dir.path());
}

}  // namespace
