/*
 * Pins the lowest persistence layer against literal results: the folders chosen for configuration
 * and cache, how one file is replaced and read, and how JSON and multi-line text are normalised.
 * The folder rules run through functions that take the platform and the variables as arguments, so
 * Linux and macOS rows pass through one table; a single test goes through the real process
 * environment. The write tests check the disk through their own fakes::TempFolder, not through the
 * reading code that is tested further down.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/temp_folder.h"
#include "persist/config_dir.h"
#include "persist/files.h"
#include "persist/json_text.h"

namespace {

namespace fs = std::filesystem;
using qlm_core::json::Value;
using std::nullopt;

TEST(ConfigDir, FollowsTheEnvironmentRules) {
  using persist::Platform;
  struct Case {
    Platform platform;
    std::optional<std::string> qlm, xdg, home;
    const char* expected;
  };
  const Platform L = Platform::Linux, M = Platform::MacOS;
  // A non-empty first variable wins on both platforms. After it, Linux accepts an absolute XDG
  // value and macOS ignores XDG. Then comes the home folder; when that is unset or empty, the
  // result is a relative path. So XDG "xdg" with home "/home/a" falls through to
  // "/home/a/.config/tarvik".
  const Case cases[] = {
      {L, "/data/qlm", "/x", "/home/a", "/data/qlm"},
      {L, "rel/conf", nullopt, "/home/a", "rel/conf"},  // relative: used unchanged
      {L, "", nullopt, "/home/a", "/home/a/.config/tarvik"},
      {L, nullopt, nullopt, "/home/a/", "/home/a/.config/tarvik"},  // no doubled separator
      {L, nullopt, nullopt, "/", "/.config/tarvik"},
      {L, nullopt, nullopt, nullopt, ".config/tarvik"},
      {L, nullopt, nullopt, "", ".config/tarvik"},
      {L, nullopt, "/xdg", "/home/a", "/xdg/tarvik"},
      {L, nullopt, "/xdg/", "/home/a", "/xdg/tarvik"},
      {L, nullopt, "", "/home/a", "/home/a/.config/tarvik"},
      {L, nullopt, "xdg", "/home/a", "/home/a/.config/tarvik"},  // relative XDG is ignored
      {M, "", "/xdg", "/Users/a/", "/Users/a/Library/Application Support/tarvik"},
      {M, nullopt, nullopt, "/Users/a", "/Users/a/Library/Application Support/tarvik"},
      {M, nullopt, nullopt, nullopt, "Library/Application Support/tarvik"},
      {M, "rel", nullopt, "/Users/a", "rel"},
  };
  for (const Case& c : cases) {
    // native() compares the exact spelling. Two std::filesystem::path objects compare element by
    // element, so "/home/a//.config" would equal "/home/a/.config" and hide a doubled separator.
    EXPECT_EQ(persist::config_dir_for(c.platform, c.qlm, c.xdg, c.home).native(), c.expected)
        << c.qlm.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(CacheDir, FollowsTheSameRulesWithItsOwnFolders) {
  using persist::Platform;
  const Platform L = Platform::Linux, M = Platform::MacOS;
  struct Case {
    Platform platform;
    std::optional<std::string> qlm, xdg, home;
    const char* expected;
  };
  // Order and fallbacks match the configuration folder, but the macOS row ends in a different
  // folder name, so the two functions can't share one suffix.
  const Case cases[] = {
      {L, "/data/cache", "/x", "/home/a", "/data/cache"},
      {L, "", nullopt, "/home/a", "/home/a/.cache/tarvik"},
      {L, nullopt, "/xdg-cache", "/home/a", "/xdg-cache/tarvik"},
      {L, nullopt, "rel", "/home/a", "/home/a/.cache/tarvik"},
      {M, nullopt, "/xdg", "/Users/a", "/Users/a/Library/Caches/com.vantro.tarvik"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(persist::cache_dir_for(c.platform, c.qlm, c.xdg, c.home).native(), c.expected)
        << c.qlm.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(ConfigDir, ReadsTheProcessEnvironment) {
  ::setenv("QLM_CONFIG_DIR", "/tmp/tarvik-conf-env", 1);
  // EXPECT rather than ASSERT: a mismatch must still reach the unsetenv calls below, because the
  // variables belong to the whole process and later tests would see them.
  EXPECT_EQ(persist::config_dir().native(), "/tmp/tarvik-conf-env");
  ::setenv("QLM_CONFIG_DIR", "", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-env", 1);
  EXPECT_EQ(persist::config_dir().native(), "/tmp/xdg-env/tarvik");
  ::unsetenv("QLM_CONFIG_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(WriteAtomic, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  fakes::TempFolder dir;
  auto target = dir / "a/b/settings-native.json";
  ASSERT_TRUE(persist::write_atomic(target, "one\n").ok());
  EXPECT_EQ(dir.read("a/b/settings-native.json"), "one\n");
  EXPECT_FALSE(dir.exists("a/b/settings-native.json.tmp"));
  EXPECT_EQ(persist::temp_path(target).filename(), "settings-native.json.tmp");

  // A stale temporary file from an earlier failure is truncated and reused.
  dir.write("a/b/settings-native.json.tmp", "stale and much longer than the new content");
  // Without truncation the three new bytes would overwrite only the start of the stale text and
  // the target would read "twole and much longer...".
  ASSERT_TRUE(persist::write_atomic(target, "two").ok());
  EXPECT_EQ(dir.read("a/b/settings-native.json"), "two");
  EXPECT_FALSE(dir.exists("a/b/settings-native.json.tmp"));
}

TEST(WriteAtomic, FailuresLeaveTheOldContentAndReturnTheError) {
  fakes::TempFolder dir;
  // The rename fails: the target is a folder that is not empty.
  dir.write("target/inside", "kept");
  // Writing the temporary file beside the target works here and only the last step fails, so this
  // also checks that the temporary file is removed after a failed rename.
  auto r = persist::write_atomic(dir / "target", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().text().empty());
  EXPECT_EQ(dir.read("target/inside"), "kept");
  EXPECT_FALSE(dir.exists("target.tmp"));

  // The folder cannot be created: its parent is a file.
  dir.write("file", "x");
  r = persist::write_atomic(dir / "file/sub/x.json", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, std::errc::not_a_directory);
  EXPECT_EQ(dir.read("file"), "x");
}

TEST(ReadText, DistinguishesMissingUnreadableAndInvalidUtf8) {
  fakes::TempFolder dir;
  auto missing = persist::read_text(dir / "none.json");
  ASSERT_FALSE(missing.ok());
  // not_found() separates a file that isn't there from one with bad content, so a caller can treat
  // absence as a normal first start.
  EXPECT_TRUE(missing.error().not_found());

  dir.write("bad.json", "{\"a\": \"\xff\"}");
  auto bad = persist::read_text(dir / "bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().not_found());
  EXPECT_EQ(bad.error().text(), "the file is not valid UTF-8");
  // The same bytes pass read_file: the UTF-8 check belongs to read_text alone, and damaged files
  // can still be read raw.
  EXPECT_TRUE(persist::read_file(dir / "bad.json").ok());

  fs::create_directories(dir / "folder.json");
  auto folder = persist::read_text(dir / "folder.json");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);

  dir.write("ok.json", "héllo");
  EXPECT_EQ(*persist::read_text(dir / "ok.json"), "héllo");
}

TEST(PrettyJson, TwoSpacesInsertionOrderAndFinalNewline) {
  EXPECT_EQ(persist::pretty_json(Value::object()), "{}\n");
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = Value::array();
  // Pairs that begin with a string become an object, the plain values below an array. Quote,
  // backslash and control characters are escaped, while é stays as it is.
  v["n"] = {{"x", true}, {"q", "é\"\\\n\x01"}};
  v["list"] = {1.5, 240.0, nullptr};
  EXPECT_EQ(persist::pretty_json(v),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": [],\n"
            "  \"n\": {\n"
            "    \"x\": true,\n"
            "    \"q\": \"é\\\"\\\\\\n\\u0001\"\n"
            "  },\n"
            "  \"list\": [\n"
            "    1.5,\n"
            "    240.0,\n"
            "    null\n"
            "  ]\n"
            "}\n");
}

TEST(CleanMultiline, NormalisesLineBreaksAndTrailingSpace) {
  struct Case {
    Value in;
    std::optional<std::string> out;
  };
  // CRLF and a lone CR both become one LF. Only the end is trimmed, so indentation survives, and
  // text that is empty after trimming gives no value, just like a value that isn't a string.
  const Case cases[] = {
      {"a\r\nb\rc  \n", "a\nb\nc"},
      {"  indented", "  indented"},
      {"x\r\n\r\n", "x"},
      {"x\xC2\xA0\xE3\x80\x80\t", "x"},  // Unicode white space at the end
      {" \r\n\t ", nullopt},
      {"", nullopt},
      {5, nullopt},
      {nullptr, nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(persist::clean_multiline(&c.in), c.out) << c.in.dump();
  }
  EXPECT_EQ(persist::clean_multiline(nullptr), nullopt);
}

}  // namespace
