/*
 * Checks the icon store on disk and the lookups made over it. index.json maps app ids to hashes of
 * 40 hex digits, and each picture lies beside it under a name built from its id and hash.
 * GameIcons opens such a folder and answers get with a path; ids it lacks go over a channel to an
 * attached worker, and insert later supplies the path. The tests build the folder by hand, so
 * damaged and missing files can be tried.
 */
#include "services/game_icons/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "fakes/temp_folder.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using icons_test::hash_of;
using icons_test::jpeg;
using services::game_icons::GameIcons;
using services::game_icons::Index;
using services::game_icons::kMaxIndexBytes;
using services::game_icons::save_icon;

const std::string kA = hash_of('a');
// Exactly 40 digits in mixed case. The tests expect it back unchanged, so the letter case of a
// hash is kept.
const std::string kB = "0123456789ABCDEFabcdef0123456789abcdef01";

TEST(GameIconIndex, ReadsOnlyWellFormedVersionOneFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::uint32_t, std::string> icons;
    // 0 stands for an index that was refused or not found.
    std::uint32_t version;
  };
  // A bad hash costs only its own entry, as with the lengths 39 and 41 and the letter g. Any fault
  // in the structure refuses the whole index. Ids are compared as numbers, so "010" repeats 10 and
  // its hash, coming later, replaces the first. 4294967296 is one more than a 32-bit id can hold.
  const std::vector<Case> cases = {
      {"good",
       R"({"version":1,"icons":{"730":")" + kB + R"(","10":")" + kA + R"("}})",
       {{10, kA}, {730, kB}},
       1},
      {"extra keys skipped", R"({"x":[1],"version":1,"icons":{}})", {}, 1},
      {"later app id wins",
       R"({"version":1,"icons":{"10":")" + kB + R"(","010":")" + kA + R"("}})",
       {{10, kA}},
       1},
      {"bad hashes dropped",
       R"({"version":1,"icons":{"1":")" + hash_of('a').substr(1) + R"(","2":")" + kA + "a" +
           R"(","3":")" + hash_of('g') + R"(","4":")" + kA + R"("}})",
       {{4, kA}},
       1},
      {"version 2", R"({"version":2,"icons":{"1":")" + kA + R"("}})", {}, 0},
      {"repeated top-level key", R"({"version":1,"icons":{},"icons":{}})", {}, 0},
      {"missing icons", R"({"version":1})", {}, 0},
      {"app id not a number", R"({"version":1,"icons":{"x":")" + kA + R"("}})", {}, 0},
      {"app id too big", R"({"version":1,"icons":{"4294967296":")" + kA + R"("}})", {}, 0},
      {"hash not a string", R"({"version":1,"icons":{"1":5}})", {}, 0},
      {"trailing text", R"({"version":1,"icons":{}} x)", {}, 0},
      {"not JSON", "\x01\x02", {}, 0},
  };
  for (const auto& c : cases) {
    fakes::TempFolder dir;
    dir.write("index.json", c.text);
    const Index index = Index::read(dir.path());
    EXPECT_EQ(index.version, c.version) << c.name;
    EXPECT_EQ(index.icons, c.icons) << c.name;
  }
  fakes::TempFolder missing;
  EXPECT_EQ(Index::read(missing.path()).version, 0u);
}

TEST(GameIconIndex, WritesExactlyAndLeavesNoTemporaryFile) {
  fakes::TempFolder dir;
  // The folder does not exist yet, so write has to create it. The ids are given as 730, 10 and
  // come out ascending.
  ASSERT_TRUE(Index::write({{730, kB}, {10, kA}}, dir / "game-icons").ok());
  EXPECT_EQ(dir.read("game-icons/index.json"),
            "{\n  \"version\": 1,\n  \"icons\": {\n    \"10\": \"" + kA + "\",\n    \"730\": \"" +
                kB + "\"\n  }\n}");
  EXPECT_FALSE(fs::exists(dir / "game-icons/index.tmp"));
  EXPECT_EQ(Index::read(dir / "game-icons").icons.size(), 2u);
}

// The index goes through the project's one writer: a write that fails leaves the old index
// and no temporary file.
TEST(GameIconIndex, AFailedWriteKeepsTheOldIndexAndLeavesNoTemporaryFile) {
  fakes::TempFolder dir;
  ASSERT_TRUE(Index::write({{10, kA}}, dir.path()).ok());
  const auto before = dir.read("index.json");
  // Every write to the temporary file fails: the device is full.
  fs::create_symlink("/dev/full", dir / "index.tmp");
  // Opening index.tmp follows the link to the device, where writing fails for lack of space. This
  // works only while the writer uses that temporary name.
  EXPECT_FALSE(Index::write({{10, kA}, {730, kB}}, dir.path()).ok());
  EXPECT_EQ(dir.read("index.json"), before);
  // symlink_status looks at the link itself and not at the device behind it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "index.tmp")));
}

TEST(GameIconIndex, AnIndexOverItsCapIsRefusedAndKept) {
  fakes::TempFolder dir;
  std::string big = R"({"version":1,"icons":{"10":")" + kA + R"("}})";
  // Spaces after the object are valid JSON, so the size alone can be the reason for refusing it.
  big.resize(kMaxIndexBytes + 1, ' ');
  dir.write("index.json", big);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Index::read(dir.path()).version, 0u);
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("index.json is not read: the file is larger than 4 MiB"), std::string::npos)
      << err;
  // Refusing an index must not delete or shorten it.
  EXPECT_EQ(fs::file_size(dir / "index.json"), kMaxIndexBytes + 1);
  // At the cap it is read.
  big.resize(kMaxIndexBytes);
  dir.write("index.json", big);
  EXPECT_EQ(Index::read(dir.path()).icons.size(), 1u);
}

TEST(GameIconSave, AcceptsJpegBytesWithinTheirLimits) {
  fakes::TempFolder dir;
  struct Case {
    std::string bytes;
    bool ok;
  };
  // The body must be 3 to 65536 bytes long and begin with FF D8 FF. The last two cases have a good
  // size but the wrong opening bytes.
  const std::vector<Case> cases = {{jpeg(3), true},         {jpeg(65536), true},
                                   {jpeg(2), false},        {jpeg(65537), false},
                                   {"\xFF\xD8\xFE", false}, {"\x89PNG\r\n", false}};
  for (const auto& c : cases) {
    auto saved = save_icon(dir.path(), 10, kA, c.bytes);
    ASSERT_EQ(saved.ok(), c.ok) << c.bytes.size();
    if (c.ok) {
      EXPECT_EQ(*saved, dir / ("10-" + kA + ".jpg"));
      // Both accepted bodies use the same id and hash, so the second replaces the file of the
      // first.
      EXPECT_EQ(dir.read("10-" + kA + ".jpg"), c.bytes);
    } else {
      EXPECT_EQ(saved.error(), "not a JPEG icon");
    }
  }
}

TEST(GameIconSave, AWriteFailureNamesItsKindOnly) {
  if (::geteuid() == 0) {
    // Root ignores folder permissions; a file in place of the folder fails for everyone.
    fakes::TempFolder dir;
    dir.write("blocked", "");
    auto saved = save_icon(dir / "blocked", 10, kA, jpeg(10));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "could not save the icon: not a directory");
    return;
  }
  fakes::TempFolder dir;
  fs::create_directories(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  // Mode 0555 leaves the folder readable but takes away the right to create files in it. The
  // expected text names the kind of error without the path.
  auto saved = save_icon(dir / "ro", 10, kA, jpeg(10));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "could not save the icon: permission denied");
}

TEST(GameIconCache, OpensWhatIsOnDisk) {
  fakes::TempFolder dir;
  // The index lists three ids, but only 10 has a real file: 20 has none and 30 has a folder under
  // its name. An entry in the index alone is not enough for get.
  ASSERT_TRUE(Index::write({{10, kA}, {20, kA}, {30, kA}}, dir.path()).ok());
  dir.write("10-" + kA + ".jpg", jpeg(10));
  fs::create_directories(dir / ("30-" + kA + ".jpg"));  // a folder is no icon
  fs::create_directories(dir / "vac-badge.png");
  auto cache = GameIcons::open(dir.path());
  ASSERT_TRUE(cache->get(10));
  EXPECT_EQ(*cache->get(10), dir / ("10-" + kA + ".jpg"));
  EXPECT_FALSE(cache->get(20));
  EXPECT_FALSE(cache->get(30));
  EXPECT_FALSE(cache->vac());

  // The folder has to go first, because a file cannot be written under its name.
  fs::remove(dir / "vac-badge.png");
  dir.write("vac-badge.png", "png");
  EXPECT_TRUE(GameIcons::open(dir.path())->vac());
  EXPECT_FALSE(GameIcons::empty()->dir());
}

TEST(GameIconCache, AsksForEachMissingIdOnceAndOnlyWithAWorker) {
  fakes::TempFolder dir;
  auto cache = GameIcons::open(dir.path());
  EXPECT_FALSE(cache->get(730));  // no worker yet: nothing recorded
  auto [tx, rx] = qlm_core::runtime::make_channel<std::uint32_t>();
  // The first channel stays in place; a second attach is turned down.
  ASSERT_TRUE(cache->attach(tx));
  auto [tx2, rx2] = qlm_core::runtime::make_channel<std::uint32_t>();
  EXPECT_FALSE(cache->attach(tx2));

  // Four threads look up the same missing ids 100 times each, yet each id may reach the worker
  // once. Id 0 is never asked for. The lookup of 730 made before attach must not count as asked,
  // or 730 would be absent below.
  std::vector<std::thread> views;
  for (int i = 0; i < 4; ++i) {
    views.emplace_back([&] {
      for (int n = 0; n < 100; ++n) {
        (void)cache->get(730);
        (void)cache->get(0);
        (void)cache->get(440);
      }
    });
  }
  for (auto& t : views) t.join();
  std::vector<std::uint32_t> asked = rx.drain();
  // Which thread asks first is not fixed, so the order of arrival is not checked.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{440, 730}));

  // x.jpg is never written: insert takes the path as given, and get then answers without asking
  // the worker again.
  cache->insert(730, dir / "x.jpg");
  ASSERT_TRUE(cache->get(730));
  EXPECT_EQ(*cache->get(730), dir / "x.jpg");
  EXPECT_TRUE(rx.drain().empty());
}

}  // namespace
