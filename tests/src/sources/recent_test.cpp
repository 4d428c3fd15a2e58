/*
 * Checks the list of recently used servers and its recent.json file: what parsing keeps, how views
 * and connects update a record, and how a damaged file survives saving. Recent::load reads the
 * file from a folder, and record() changes the list in memory and saves it, so the tests compare
 * memory, file text and a second load. Entries run from the most recent to the oldest, at most 200
 * of them. Load and save failures are kept in error() and written to standard error.
 */
#include "sources/recent/recent.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <filesystem>

#include "fakes/temp_folder.h"

namespace {

using qlm_core::a2s::Engine;
using sources::recent::Recent;
using sources::recent::RecentServer;

TEST(RecentParse, SortsDeduplicatesAndDropsBadElements) {
  // Four elements survive, with recency 50, 20, 5 and 0; the one written as an array gives its
  // fields by position. An engine in the wrong case, a bad address, a time given as text, a
  // repeated key or a negative count drops just that element, while an unknown key or file version
  // does no harm.
  auto parsed = sources::recent::parse(R"({"version": 9, "servers": [
    {"address": "192.0.2.1", "engine": "source", "lastViewed": 5},
    {"address": "127.0.0.2:27016", "engine": "goldsrc", "lastConnected": 50, "connections": 3,
     "name": "Two"},
    ["127.0.0.3:27015", "source", null, null, 20, 1],
    {"address": "127.0.0.4:27015", "engine": "GoldSrc", "lastViewed": 99},
    {"address": "bad host:1", "engine": "source", "lastViewed": 99},
    {"address": "127.0.0.5:27015", "engine": "source", "lastViewed": "soon"},
    {"address": "127.0.0.6:27015", "engine": "source", "lastViewed": 98, "lastViewed": 97},
    {"address": "127.0.0.2:27016", "engine": "source", "lastViewed": 50},
    {"address": "127.0.0.7:27015", "engine": "source", "extra": true},
    {"address": "127.0.0.8:27015", "engine": "source", "connections": -1}
  ]})");
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> order;
  for (const auto& s : *parsed) order.push_back(s.address);
  EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.2:27016", "127.0.0.3:27015",
                                             "192.0.2.1:27015", "127.0.0.7:27015"}));
  // On equal recency the element earlier in the file stays.
  EXPECT_EQ((*parsed)[0].engine, "goldsrc");
  EXPECT_EQ((*parsed)[0].connections, 3u);
  EXPECT_EQ((*parsed)[0].name, "Two");
  EXPECT_EQ((*parsed)[1].connections, 1u);
  // With neither time set the recency is 0, which puts the server last but does not drop it.
  EXPECT_EQ((*parsed)[3].recency(), 0);
}

TEST(RecentParse, RefusesWholeFile) {
  // A repeated key at the top level refuses the whole file, whereas inside one server it costs
  // only that server.
  const std::pair<const char*, const char*> cases[] = {
      {"{", "recent.json: "},
      {"[]", "recent.json: no \"servers\" list"},
      {R"({"servers": {}})", "recent.json: no \"servers\" list"},
      {R"({"version": 1})", "recent.json: no \"servers\" list"},
      {R"({"servers": [], "servers": []})", "recent.json: duplicate"},
  };
  for (const auto& [text, prefix] : cases) {
    auto parsed = sources::recent::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with(prefix)) << text << " -> " << parsed.error();
  }
}

TEST(RecentParse, KeepsTheTwoHundredMostRecent) {
  std::string text = R"({"servers": [)";
  for (int i = 0; i < 250; ++i) {
    // Addresses differ for each i, so nothing merges, and the oldest come first in the file.
    // Keeping the first 200 as written would be wrong: after sorting, times 249 down to 50 remain.
    text += fmt::format(R"({}{{"address": "127.0.1.{}:{}", "engine": "source", "lastViewed": {}}})",
                        i ? "," : "", i % 250, 1000 + i, i);
  }
  text += "]}";
  auto parsed = sources::recent::parse(text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 200u);
  EXPECT_EQ(parsed->front().lastViewed, 249);
  EXPECT_EQ(parsed->back().lastViewed, 50);
}

TEST(Recent, RecordsViewsAndConnectsAndRoundTrips) {
  fakes::TempFolder dir;
  auto recent = Recent::load(dir.path());
  // A folder without recent.json is an ordinary first start, not an error.
  EXPECT_FALSE(recent.error());
  recent.record(true, "127.0.0.1", Engine::Source, "  Alpha ", 10);
  recent.record(true, "127.0.0.2:27016", Engine::GoldSrc, std::nullopt, 11);
  // The missing port and 27015 name the same server, so this updates the first record. The blank
  // name does not erase "Alpha", and time 12 puts the record ahead of the other one's 11.
  recent.record(true, "127.0.0.1:27015", Engine::Source, "   ", 12);
  // An unusable address is ignored, so the count below stays at 2.
  recent.record(true, "not an address", Engine::Source, "x", 13);
  ASSERT_EQ(recent.servers().size(), 2u);
  const RecentServer& first = recent.servers()[0];
  EXPECT_EQ(first.address, "127.0.0.1:27015");
  EXPECT_EQ(first.name, "Alpha");
  EXPECT_EQ(first.lastViewed, 12);
  EXPECT_EQ(first.connections, 0u);

  auto entries = recent.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "source:127.0.0.1:27015");
  EXPECT_EQ(entries[0].group, "Viewed");
  EXPECT_EQ(entries[0].report->name, "Alpha");
  EXPECT_EQ(entries[1].id, "goldsrc:127.0.0.2:27016");
  EXPECT_FALSE(entries[1].report->name);

  // Passing false records a connect: it sets lastConnected, raises the count to 1 and moves the
  // server to the front, since 20 is later than 12. The earlier view at 11 is kept, as the file
  // shows.
  recent.record(false, "127.0.0.2:27016", Engine::GoldSrc, std::nullopt, 20);
  EXPECT_EQ(recent.servers()[0].connections, 1u);
  EXPECT_EQ(recent.servers()[0].lastConnected, 20);
  EXPECT_EQ(recent.entries()[0].group, "Connected");

  // The text is compared byte for byte, with its field order and final line break. Fields without
  // a value are left out: the first server has no name and the second no lastConnected.
  EXPECT_EQ(dir.read("recent.json"), R"({
  "version": 1,
  "servers": [
    {
      "address": "127.0.0.2:27016",
      "engine": "goldsrc",
      "lastConnected": 20,
      "lastViewed": 11,
      "connections": 1
    },
    {
      "address": "127.0.0.1:27015",
      "engine": "source",
      "name": "Alpha",
      "lastViewed": 12,
      "connections": 0
    }
  ]
}
)");
  auto again = Recent::load(dir.path());
  EXPECT_EQ(again.servers(), recent.servers());
  EXPECT_EQ(again.serialize(), dir.read("recent.json"));
}

TEST(Recent, DropsTheOldestBeyondTwoHundred) {
  fakes::TempFolder dir;
  std::string text = R"({"servers": [)";
  for (int i = 0; i < 200; ++i) {
    // Ports 1000 to 1199 carry times 0 to 199, so the list is exactly full and port 1000 is the
    // oldest.
    text += fmt::format(R"({}{{"address": "127.0.0.1:{}", "engine": "source", "lastViewed": {}}})",
                        i ? "," : "", 1000 + i, i);
  }
  dir.write("recent.json", text + "]}");
  auto recent = Recent::load(dir.path());
  ASSERT_EQ(recent.servers().size(), 200u);
  recent.record(true, "127.0.0.1:999", Engine::Source, std::nullopt, 500);
  ASSERT_EQ(recent.servers().size(), 200u);
  EXPECT_EQ(recent.servers().front().address, "127.0.0.1:999");
  // The new server is the 201st, so port 1000 with time 0 falls out and 1001 becomes the last.
  EXPECT_EQ(recent.servers().back().address, "127.0.0.1:1001");
}

TEST(Recent, DamagedFileIsCopiedAsideBeforeTheFirstSave) {
  // Three kinds of damage: broken JSON, a repeated key, and bytes that are not UTF-8.
  for (const char* damaged : {"{not json", R"({"servers": 1, "servers": 2})", "\xff\xfe"}) {
    fakes::TempFolder dir;
    dir.write("recent.json", damaged);
    testing::internal::CaptureStderr();
    auto recent = Recent::load(dir.path());
    ASSERT_TRUE(recent.error()) << damaged;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[recent] " + *recent.error() + "\n");
    EXPECT_TRUE(recent.servers().empty());
    // Loading leaves the damaged file as it was; the copy is made when a save is about to replace
    // it.
    EXPECT_EQ(dir.read("recent.json"), damaged);
    recent.record(true, "127.0.0.1", Engine::Source, std::nullopt, 1);
    // A save that succeeds clears the load error.
    EXPECT_FALSE(recent.error());
    EXPECT_EQ(dir.read("recent.json.bad"), damaged);
    EXPECT_EQ(Recent::load(dir.path()).servers().size(), 1u);
  }
}

TEST(Recent, FailedBackupBlocksTheWrite) {
  fakes::TempFolder dir;
  const std::string damaged = "{\"servers\": [";
  dir.write("recent.json", damaged);
  // A folder in the backup's place makes the copy fail.
  dir.write("recent.json.bad/keep", "x");
  // Takes the load message out of the way, so the second capture holds the save message alone.
  testing::internal::CaptureStderr();
  auto recent = Recent::load(dir.path());
  ASSERT_TRUE(recent.error());
  (void)testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  recent.record(true, "127.0.0.1", Engine::Source, std::nullopt, 1);
  ASSERT_TRUE(recent.error());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[recent] " + *recent.error() + "\n");
  EXPECT_TRUE(recent.error()->starts_with("Could not save recent.json: ")) << *recent.error();
  // Without a copy the save must not go ahead, because it would overwrite the sole version of the
  // old data.
  EXPECT_EQ(dir.read("recent.json"), damaged);
  // The copy is still owed after the failure, so a later save tries it again.
  EXPECT_TRUE(recent.backup_pending());
  std::filesystem::remove_all(dir / "recent.json.bad");
  // Once the old file can be copied, the next save goes through and keeps it aside.
  recent.record(true, "127.0.0.2", Engine::Source, std::nullopt, 2);
  EXPECT_FALSE(recent.error());
  EXPECT_EQ(dir.read("recent.json.bad"), damaged);
  // The first server was kept in memory although its save failed, so this save writes both.
  EXPECT_EQ(Recent::load(dir.path()).servers().size(), 2u);
}

}  // namespace
