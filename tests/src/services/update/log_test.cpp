/*
 * Checks the update log's text helpers on plain strings, then its writing on a real file in a
 * temporary folder. line_to puts a timestamp and the [app] tag before the text, and the expected
 * file sizes are counted from that layout. How full the file is beforehand, measured against
 * kMaxBytes, decides whether a write cuts it first.
 */
#include "services/update/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/temp_folder.h"

namespace {

namespace log = services::update::log;

TEST(UpdateLog, RedactsHomeAndUserName) {
  struct Case {
    std::optional<std::string> home, user;
    std::string in, out;
  };
  // Home has to be replaced before the user name, or /Users/ann would no longer be found. A
  // three-letter name is replaced even inside a word, as in "planned", while the two-letter "al"
  // is left alone. A home of nothing but slashes is ignored.
  const std::vector<Case> cases = {
      {"/Users/ann/", "ann", "/Users/ann/Library/x failed for ann",
       "~/Library/x failed for <user>"},
      {std::nullopt, "ann", "planned", "pl<user>ed"},
      {std::nullopt, "al", "planned al", "planned al"},
      {"C:\\Users\\ann", std::nullopt, "C:\\Users\\ann\\a and C:/Users/ann/a", "~\\a and ~/a"},
      {"/", std::nullopt, "/a/b", "/a/b"},
      {"//", std::nullopt, "//a", "//a"},
      {"/home/bob", "bob", "/home/bob/x bob", "~/x <user>"},
  };
  for (const auto& c : cases) EXPECT_EQ(log::redact_with(c.in, c.home, c.user), c.out) << c.in;
}

TEST(UpdateLog, TimestampsAreUtcCivilDates) {
  EXPECT_EQ(log::timestamp_at(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(log::timestamp_at(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(log::timestamp_at(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(log::timestamp().size(), 20u);
}

TEST(UpdateLog, CutsAtTheFirstCharacterFromTheMiddle) {
  EXPECT_EQ(*log::cut_half("abcd"), "cd");
  // The middle byte continues "é": the cut moves one byte on and drops it whole.
  EXPECT_EQ(*log::cut_half("ab\xC3\xA9yz"), "yz");
  EXPECT_FALSE(log::cut_half("ab\xFFyz").has_value());
}

TEST(UpdateLog, WithoutAPathNoFileIsWritten) {
  fakes::TempFolder dir;
  log::line_to(std::nullopt, "hello");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UpdateLog, TheFileIsCutInHalfOnlyPastTheCap) {
  fakes::TempFolder dir;
  const auto file = dir / "update.log";
  dir.write("update.log", std::string(log::kMaxBytes, 'a'));
  log::line_to(file, "kept");
  auto text = dir.read("update.log");
  // The timestamp takes 20 bytes, the tag with its spaces 7, the text 4 and the line feed 1. The
  // size is checked before the write, so this line may carry the file past the cap.
  EXPECT_EQ(text.size(), log::kMaxBytes + 32) << "no cut at exactly the cap";
  EXPECT_TRUE(text.ends_with(" [app] kept\n"));

  std::string over(log::kMaxBytes + 1, 'b');
  // The middle of 262145 bytes is 131072, so M is the first byte kept and 131073 bytes stay.
  over[131072] = 'M';
  dir.write("update.log", over);
  log::line_to(file, "after");
  text = dir.read("update.log");
  ASSERT_EQ(text.size(), 131073u + 33);
  EXPECT_EQ(text[0], 'M');
  EXPECT_TRUE(text.ends_with(" [app] after\n"));
  // Offset 4 of the new line is the dash after the year, so the line starts right where the kept
  // half ends.
  EXPECT_EQ(text[131073 + 4], '-');
}

TEST(UpdateLog, AFileThatIsNotUtf8GoesOnGrowing) {
  fakes::TempFolder dir;
  std::string bad(log::kMaxBytes + 10, 'a');
  // This byte lies in the half a cut would drop, yet it still prevents the cut.
  bad[5] = '\xFF';
  dir.write("update.log", bad);
  log::line_to(dir / "update.log", "x");
  EXPECT_EQ(dir.read("update.log").size(), bad.size() + 29);
}

// Lines written from many threads while the file is being cut all arrive whole.
TEST(UpdateLog, NoLineIsLostWhileTheFileIsCut) {
  fakes::TempFolder dir;
  // Only the first write cuts: 160 lines of at most 34 bytes add under 6 KB to the remaining half.
  dir.write("update.log", std::string(log::kMaxBytes + 100, 'z'));
  const auto file = dir / "update.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        log::line_to(file, "t" + std::to_string(t) + "-" + std::to_string(i) + ";");
    });
  }
  for (auto& th : threads) th.join();
  auto text = dir.read("update.log");
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_NE(text.find(" [app] t" + std::to_string(t) + "-" + std::to_string(i) + ";\n"),
                std::string::npos);
    }
  }
}

}  // namespace
