/*
 * Checks how the program finds its assets folder and builds its table of country flags. The
 * TempDir cases run in a scratch folder made before each test and deleted after it, so they can
 * lay out the files they need. The last case reads the real assets in the source tree and fails if
 * shipped files go missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "icons/assets.h"
#include "icons/icons.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; a leftover folder of the same name is
    // cleared first.
    root = fs::temp_directory_path() /
           ("icons-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path root;
};

TEST_F(TempDir, AssetsSearchOrder) {
  const fs::path exe = root / "MacOS" / "tarvik";
  const fs::path bundle = root / "Resources" / "assets";
  const fs::path beside = root / "MacOS" / "assets";
  const fs::path source = fs::path(TARVIK_SOURCE_DIR) / "assets";
  EXPECT_EQ(icons::assets_dir(fs::path("/does/not/exist"), exe), "/does/not/exist");
  EXPECT_EQ(icons::assets_dir(fs::path(""), exe), "");
  EXPECT_EQ(icons::assets_dir(std::nullopt, exe), source);  // neither candidate has icons
  EXPECT_EQ(icons::assets_dir(std::nullopt, std::nullopt), source);
  // A candidate counts once it holds an icons folder. MacOS/assets next to the executable
  // qualifies here, until ../Resources/assets does too.
  fs::create_directories(beside / "icons");
  EXPECT_EQ(icons::assets_dir(std::nullopt, exe), beside);
  fs::create_directories(bundle / "icons");
  EXPECT_EQ(icons::assets_dir(std::nullopt, exe), bundle);  // both: the bundle's wins
}

TEST_F(TempDir, AssetsFromTheEnvironment) {
  setenv("QLM_ASSETS", root.c_str(), 1);
  EXPECT_EQ(icons::assets_dir(), root);
  // The variable belongs to the whole process, so leaving it set would redirect later tests.
  unsetenv("QLM_ASSETS");
  EXPECT_NE(icons::assets_dir(), root);
}

TEST_F(TempDir, FlagTableKeepsTwoLetterPngsByLowerCaseCode) {
  const fs::path flags = root / "icons" / "countries";
  // Just DE.png qualifies: us.PNG fails on the case of its extension, eng.png on its length,
  // gb.png.bak on its ending.
  for (const char* name : {"DE.png", "us.PNG", "gb.png.bak", "eng.png", ".png", "fr"}) {
    touch(flags / name);
  }
  fs::create_directories(flags / "xx.png.d");
  auto icons = icons::Icons::load_from(root);
  EXPECT_EQ(icons.flag_count(), 1u);
  // Stops on null, because the next line dereferences the pointer.
  ASSERT_TRUE(icons.flag("de"));
  EXPECT_EQ(*icons.flag("de"), flags / "DE.png");
  EXPECT_EQ(icons.flag("DE"), nullptr);  // looked up exactly as given
  EXPECT_EQ(icons.flag("us"), nullptr);
  EXPECT_EQ(*icons.app_icon(), root / "icons" / "icon64x64.png");
}

TEST_F(TempDir, MissingFolderGivesNoFlags) {
  auto icons = icons::Icons::load_from(root / "nowhere");
  EXPECT_EQ(icons.flag_count(), 0u);
  EXPECT_EQ(icons.flag("de"), nullptr);
  // The icon path is built without checking that the file exists.
  EXPECT_EQ(*icons.app_icon(), root / "nowhere" / "icons" / "icon64x64.png");
}

TEST(ShippedAssets, FlagsAndAppIconAreInTheSourceTree) {
  const fs::path assets = fs::path(TARVIK_SOURCE_DIR) / "assets";
  auto icons = icons::Icons::load_from(assets);
  EXPECT_GT(icons.flag_count(), 240u);
  for (const char* code : {"de", "us", "gb", "fr", "ru", "br", "se"}) {
    EXPECT_TRUE(icons.flag(code)) << code;
  }
  EXPECT_TRUE(fs::is_regular_file(*icons.app_icon()));
}

}  // namespace
