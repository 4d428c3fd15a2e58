/*
 * Checks the text form of the settings. serialize turns a Settings record and a JSON object of
 * extra members into text, parse turns text back into both, and load and save do the same through
 * a file in a folder. The cases compare the parsed record field by field, or push it back through
 * serialize and compare the bytes. Tests that touch the disk make their own TempFolder, so the
 * tests share only the expected default text.
 */
#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "persist/settings/file.h"

namespace {

using namespace persist::settings;
using qlm_core::json::Value;

// Compared byte for byte, so member order, the two-space indent and the final newline all count.
// port and upnp are fields of Settings but have no line here, because they are stored elsewhere.
const std::string kDefaultText = R"({
  "version": 1,
  "autoRefresh": true,
  "backgroundSlowdown": true,
  "updateCheck": true,
  "updateAutoDownload": true,
  "updateInstallOnQuit": false,
  "historyRecord": true,
  "refreshIntervalSec": 30,
  "concurrency": 64,
  "perIpLimit": 8,
  "backgroundRefreshIntervalSec": 60,
  "remoteConcurrency": 64,
  "queryTimeoutMs": 2000,
  "queryRetries": 1,
  "batchMs": 250,
  "detailsIntervalSec": 5,
  "detailsTimeoutMs": 4000,
  "tracerouteRounds": 30,
  "tracerouteMaxHops": 30,
  "rconStatusIntervalSec": 15,
  "rconBotsFreshSec": 120,
  "rconTimeoutMs": 5000,
  "consoleLines": 5000,
  "logLines": 5000,
  "steamListLimit": 10000,
  "steamListTimeoutSec": 30,
  "steamPingConcurrency": 96,
  "steamPingTimeoutMs": 1500,
  "viewedAfterSec": 3
}
)";

TEST(SettingsFile, DefaultRecordSerializesInTableOrder) {
  EXPECT_EQ(serialize(Settings{}, Value::object()), kDefaultText);
  auto back = persist::settings::parse(kDefaultText);
  EXPECT_FALSE(back.not_object);
  EXPECT_EQ(back.settings, Settings{});
  EXPECT_TRUE(back.extra.empty());
}

TEST(SettingsFile, TextsThatAreNotObjectsGiveDefaults) {
  // The last text starts with a complete object, yet the trailing x rejects all of it: batchMs
  // stays at its default and does not become 300.
  for (const char* text : {"", "   ", "[]", "[1, 2]", "42", "\"text\"", "null", "{", "{\"a\": 1,}",
                           "{\"batchMs\": 300} x"}) {
    auto r = persist::settings::parse(text);
    EXPECT_TRUE(r.not_object) << text;
    EXPECT_EQ(r.settings, Settings{}) << text;
    EXPECT_TRUE(r.extra.empty()) << text;
  }
}

TEST(SettingsFile, NumbersAreRoundedAndClampedAndWrongTypesKeepDefaults) {
  struct Case {
    const char* json_value;
    std::uint32_t refresh;
  };
  // The range is 2 to 600 and the default is 30. Numbers are rounded and then held to the range,
  // even when they fit no integer type: 18446744073709551616 is 2^64 and gives 600. A value of
  // another type, such as "40" in quotes, is ignored and leaves 30.
  const Case cases[] = {
      {"1", 2},
      {"100000", 600},
      {"29.5", 30},
      {"2.4", 2},
      {"-7", 2},
      {"-2.5", 2},
      {"45", 45},
      {"1e300", 600},
      {"-1e300", 2},
      {"1e2", 100},
      {"18446744073709551616", 600},
      {"\"40\"", 30},
      {"true", 30},
      {"null", 30},
      {"[40]", 30},
  };
  for (const Case& c : cases) {
    auto r =
        persist::settings::parse(std::string("{\"refreshIntervalSec\": ") + c.json_value + "}");
    // One bad member does not condemn the text; only that member falls back.
    EXPECT_FALSE(r.not_object);
    EXPECT_EQ(r.settings.refreshIntervalSec, c.refresh) << c.json_value;
  }
  // Mixes bad and good members to show that each is judged alone. 0 is no boolean, so autoRefresh
  // stays true, while 0 is within the range of queryRetries and replaces its default of 1.
  auto r =
      persist::settings::parse(R"({"batchMs": "300", "historyRecord": "false", "autoRefresh": 0,
                     "updateInstallOnQuit": true, "queryRetries": 0, "steamListLimit": 4294967295})");
  EXPECT_EQ(r.settings.batchMs, 250u);
  EXPECT_TRUE(r.settings.historyRecord);
  EXPECT_TRUE(r.settings.autoRefresh);
  EXPECT_TRUE(r.settings.updateInstallOnQuit);
  EXPECT_EQ(r.settings.queryRetries, 0u);
  EXPECT_EQ(r.settings.steamListLimit, 10000u);
}

TEST(SettingsFile, ExtraMembersAreKeptAfterTheKnownOnes) {
  // port and upnp are treated like unknown names here: they land in extra and leave the record's
  // fields alone.
  const char* text = R"({"theme": "dark", "batchMs": 300, "port": 27500, "version": 7,
    "upnp": true, "nested": {"b": [1, 2.50], "a": null}, "batchMs2": 1})";
  auto r = persist::settings::parse(text);
  EXPECT_FALSE(r.not_object);
  EXPECT_EQ(r.settings.batchMs, 300u);
  EXPECT_EQ(r.settings.port, 0u);  // stored in logs.json, not here
  EXPECT_FALSE(r.settings.upnp);
  const std::string out = serialize(r.settings, r.extra);
  // The 7 from the input is not carried over; the writer puts its own version first.
  EXPECT_EQ(out.substr(0, 16), "{\n  \"version\": 1");
  // Extra members keep their input order, also inside nested, where b stays before a. The value of
  // a number is kept but not its spelling: 2.50 comes back as 2.5.
  const auto tail = out.substr(out.find("\"viewedAfterSec\": 3,\n"));
  EXPECT_EQ(tail,
            "\"viewedAfterSec\": 3,\n"
            "  \"theme\": \"dark\",\n"
            "  \"port\": 27500,\n"
            "  \"upnp\": true,\n"
            "  \"nested\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2.5\n"
            "    ],\n"
            "    \"a\": null\n"
            "  },\n"
            "  \"batchMs2\": 1\n"
            "}\n");
  // The written file reads back to the same record and is written again byte for byte.
  auto again = persist::settings::parse(out);
  EXPECT_EQ(again.settings, r.settings);
  EXPECT_EQ(serialize(again.settings, again.extra), out);
}

TEST(SettingsFile, AKeptMemberNeverOverridesAKnownOne) {
  Value extra = Value::object();
  // parse would not put a known key into extra, so the clash is built by hand. The record's 250
  // must win and 999 must not appear as a second batchMs.
  extra["batchMs"] = 999;
  extra["x"] = 1;
  const std::string out = serialize(Settings{}, extra);
  EXPECT_NE(out.find("\"batchMs\": 250"), std::string::npos);
  EXPECT_EQ(out.find("999"), std::string::npos);
  EXPECT_TRUE(out.ends_with("  \"x\": 1\n}\n"));
}

TEST(SettingsFile, ReorderedFileIsWrittenInTableOrder) {
  // Members that are absent take their defaults, and those given here equal the defaults, so only
  // the order could differ from kDefaultText.
  auto r = persist::settings::parse(R"({"viewedAfterSec": 3, "historyRecord": true, "version": 1,
                     "refreshIntervalSec": 30})");
  EXPECT_EQ(serialize(r.settings, r.extra), kDefaultText);
}

TEST(SettingsFile, LoadAndSaveThroughTheFolder) {
  fakes::TempFolder dir;
  // A file that does not exist yet is a normal start and does not count as damage.
  auto missing = persist::settings::load(dir.path());
  EXPECT_EQ(missing.settings, Settings{});
  EXPECT_FALSE(missing.damaged());

  Settings s;
  s.concurrency = 12;
  s.updateCheck = false;
  Value extra = Value::object();
  extra["theme"] = "dark";
  ASSERT_TRUE(save(dir.path(), s, extra).ok());
  // Kept so that the second save, made from what load returned, can be compared with the first.
  const std::string written = dir.read(persist::settings::kFileName);
  auto back = persist::settings::load(dir.path());
  EXPECT_EQ(back.settings, s);
  EXPECT_EQ(back.extra, extra);
  ASSERT_TRUE(save(dir.path(), back.settings, back.extra).ok());
  EXPECT_EQ(dir.read(persist::settings::kFileName), written);

  dir.write(persist::settings::kFileName, "[1]");
  EXPECT_TRUE(persist::settings::load(dir.path()).not_object);
}

TEST(SettingsFile, UnreadableFileGivesDefaultsWithALine) {
  fakes::TempFolder dir;
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the text is refused
  // before its JSON matters.
  dir.write(persist::settings::kFileName, "{\"batchMs\": \"\xC3\x28\"}");
  testing::internal::CaptureStderr();
  auto r = persist::settings::load(dir.path());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.settings, Settings{});
  // The two flags are distinct: unreadable means the content could not be taken as text,
  // not_object that the text was not a JSON object.
  EXPECT_FALSE(r.not_object);
  EXPECT_TRUE(r.unreadable);
  EXPECT_EQ(err, "[settings] could not read settings-native.json: the file is not valid UTF-8\n");

  // A missing folder is as quiet as a missing file.
  testing::internal::CaptureStderr();
  (void)persist::settings::load(dir / "missing-folder");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SettingsFile, SaveReturnsTheWriteError) {
  fakes::TempFolder dir;
  // A plain file standing where the folder should be makes the save fail for every user, root
  // included.
  dir.write("blocker", "");
  auto r = save(dir / "blocker", Settings{}, Value::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, std::errc::not_a_directory);
}

}  // namespace
