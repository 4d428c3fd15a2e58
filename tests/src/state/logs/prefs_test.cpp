/*
 * Covers the stored log preferences: parsing, the IPv4 check, the exact file layout, and loading
 * from and saving to a folder. Parsing falls back key by key, so one bad value does not cost the
 * others. Loading adds a stderr line when the file itself is unusable, which is why those tests
 * capture stderr around each load.
 */
#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "persist/logs/log_prefs.h"

namespace {

using persist::logs::is_ipv4;
using persist::logs::LogPrefs;

TEST(LogPrefs, ReadsEachKeyOnItsOwn) {
  struct Case {
    const char* text;
    LogPrefs expected;
  };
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
  for (const auto& c : cases) EXPECT_EQ(persist::logs::parse(c.text), c.expected) << c.text;
}

TEST(LogPrefs, StrictDottedQuads) {
  for (auto ok : {"0.0.0.0", "255.255.255.255", "198.51.100.010", "192.0.2.1"})
    EXPECT_TRUE(is_ipv4(ok)) << ok;
  // Each part needs one to three digits and a value up to 255, so 0001 fails on length although
  // its value fits.
  for (auto bad : {"", "192.0.2", "192.0.2.1.5", "192.0.2.256", "192..2.1", "+192.0.2.1",
                   " 192.0.2.1", "192.0.2.1 ", "192.0.2.0001", "a.b.c.d", "192.0.2.1."})
    EXPECT_FALSE(is_ipv4(bad)) << bad;
}

TEST(LogPrefs, WritesTheFileFormatAndReadsItBack) {
  LogPrefs prefs{27500, true, ""};
  EXPECT_EQ(
      persist::logs::serialize(prefs),
      "{\n  \"version\": 1,\n  \"port\": 27500,\n  \"upnp\": true,\n  \"publicIp\": \"\"\n}\n");
  fakes::TempFolder dir;
  prefs.public_ip = "198.51.100.2";
  ASSERT_TRUE(persist::logs::save(dir.path(), prefs).ok());
  // No temporary file may be left beside logs.json after a successful save.
  EXPECT_FALSE(dir.exists("logs.json.tmp"));
  EXPECT_EQ(persist::logs::load(dir.path()), prefs);
}

TEST(LogPrefs, AMissingFileIsSilentADamagedOneGivesDefaultsWithALine) {
  fakes::TempFolder dir;
  testing::internal::CaptureStderr();
  EXPECT_EQ(persist::logs::load(dir.path()), LogPrefs{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // An empty file counts as damaged here, unlike a missing one, although parse gives the defaults
  // for both empty and broken text.
  for (const char* damaged : {"{\"port\": 27500", "[1, 2]", ""}) {
    dir.write("logs.json", damaged);
    testing::internal::CaptureStderr();
    EXPECT_EQ(persist::logs::load(dir.path()), LogPrefs{}) << damaged;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[logs] logs.json is damaged, using the defaults: ")) << err;
    EXPECT_TRUE(err.ends_with("\n"));
  }
  // A file past the cap is refused unread, with its line, and stays.
  std::string big = R"({"port": 27500})";
  // Trailing spaces keep the JSON valid, so only the size, one byte past the cap, can cause the
  // refusal.
  big.resize(persist::logs::kMaxLogsFileBytes + 1, ' ');
  dir.write("logs.json", big);
  testing::internal::CaptureStderr();
  EXPECT_EQ(persist::logs::load(dir.path()), LogPrefs{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[logs] could not read logs.json, using the defaults: the file is larger than 1 MiB\n");
  EXPECT_EQ(dir.read("logs.json"), big);
  // A bad value of one key is no damage of the file.
  dir.write("logs.json", R"({"port": "x", "upnp": true})");
  testing::internal::CaptureStderr();
  EXPECT_EQ(persist::logs::load(dir.path()), (LogPrefs{0, true, ""}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
