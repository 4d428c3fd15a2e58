/*
 * Tests the reader of the predecessor's INI file from the inside out: decoding single keys and
 * values, parsing whole texts, reading from disk with a size limit, finding the file, and counting
 * what was found. Most tests hand text straight to the parser; those for reading and locating use
 * a temporary folder. A bad server entry is counted and skipped, while a file that cannot be used
 * at all gives an error message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "dialogs/qt_settings/qt_settings.h"
#include "fakes/temp_folder.h"

namespace {

using namespace dialogs::qt_settings;

QtSettings of(const std::string& text) {
  return parse(text);
}

// An INI with the quirks the predecessor writes: BOM, CR LF, %General, escapes, quotes,
// lists, typed values, continuations and comments.
const char* kQuirky =
    "\xEF\xBB\xBF[%General]\r\n"
    "x=1\r\n"
    "[General]\r\n"
    "hideOffline=true\r\n"
    "[servers]\r\n"
    "1=\"192.0.2.1:27016\"\r\n"
    "2=198.51.100.2\r\n"
    "3=@Invalid()\r\n"
    "4=\"203.0.113.4:27015\", x, Group \\x41\r\n"
    "5=198.51.100.2:27015\r\n"
    "size=5\r\n"
    "[server_extra]\r\n"
    "1\\alias=\"  Alpha  \" ; comment\r\n"
    "1\\notes=\"  line one\\nline two  \"\r\n"
    "2\\alias=Beta\\\r\n"
    "continued\r\n"
    "4\\alias=Delta\r\n";

TEST(QtSettingsParse, QuirksOfTheFile) {
  auto s = of(kQuirky);
  // Five numbered keys give three servers. Key 3 is a typed value, and key 5 equals key 2 once the
  // missing port is filled in as 27015.
  ASSERT_EQ(s.servers.size(), 3u);
  // Quotes keep the outer spaces of a value. The alias is trimmed afterwards, but the notes keep
  // theirs, and the comment behind the closing quote is dropped.
  EXPECT_EQ(s.servers[0],
            (QtServer{"192.0.2.1:27016", "Alpha", "  line one\nline two", std::nullopt}));
  EXPECT_EQ(s.servers[1].address, "198.51.100.2:27015");
  // A backslash at the end of a line joins the next line on with nothing between them.
  EXPECT_EQ(s.servers[1].alias, "Betacontinued");
  // Entry 4 keeps its own extras although key 3 was skipped before it.
  EXPECT_EQ(s.servers[2], (QtServer{"203.0.113.4:27015", "Delta", std::nullopt, "Group A"}));
  EXPECT_EQ(s.skipped, 2u);  // the typed value and the duplicate with the default port
  EXPECT_TRUE(s.hide_offline);
  // The same file without BOM and with LF, or with CR alone, reads the same.
  std::string lf = std::string(kQuirky).substr(3);
  std::string cr = lf;
  // Each pass removes one CR LF and the replacement can't form another, so both loops end. The
  // CR-only text also checks that a continued line works with that line ending.
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, "\n");
  for (std::size_t p; (p = cr.find("\r\n")) != std::string::npos;) cr.replace(p, 2, "\r");
  for (const auto& text : {lf, cr}) {
    auto again = of(text);
    EXPECT_EQ(again.servers, s.servers);
    EXPECT_EQ(again.skipped, s.skipped);
  }
}

// Keys before any section header count as General, which is why the first case is true without
// one. Lists, empty values and a missing key all mean off.
TEST(QtSettingsParse, HideOfflineValues) {
  const std::pair<const char*, bool> cases[] = {
      {"hideOffline=true\n", true},
      {"hideOffline=FALSE\n", false},
      {"hideOffline=0\n", false},
      {"hideOffline=\n", false},
      {"hideOffline=a, b\n", false},
      {"\n", false},
      {"[%General]\nhideOffline=true\n", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(of(text).hide_offline, want) << text;
}

// An address needs a host and at most one port from 1 to 65535; without a port it gets 27015. That
// makes "h" and "h:27015" the same server, so the second is skipped.
TEST(QtSettingsParse, ServerEntriesThatAreSkipped) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"[servers]\n1=a:b:1\n", 1},
      {"[servers]\n1=h:\n", 1},
      {"[servers]\n1=:27015\n", 1},
      {"[servers]\n1=h:0\n", 1},
      {"[servers]\n1=h:65536\n", 1},
      {"[servers]\n1=h:70000\n", 1},
      {"[servers]\n1=@ByteArray(x)\n", 1},
      {"[servers]\n1=a, b, c, d\n", 1},
      {"[servers]\n1=h\n2=h:27015\n", 1},
      {"[servers]\n1=h\n2=g\n5=k\n", 0},  // N is 3: key 3 missing, key 5 never read
  };
  for (auto [text, skipped] : cases) EXPECT_EQ(of(text).skipped, skipped) << text;
  // Two servers with nothing skipped shows that the gap at key 3 is passed over silently.
  EXPECT_EQ(of("[servers]\n1=h\n2=g\n5=k\n").servers.size(), 2u);
}

TEST(QtSettingsDecode, KeysAndValues) {
  EXPECT_EQ(decode_key("a%3Ab"), "a:b");
  // The four hex digits after %U name a character, here U+00E9, which is stored as two bytes of
  // UTF-8. A broken escape such as %zz stays as it is.
  EXPECT_EQ(decode_key("%U00E9"), "\xC3\xA9");
  EXPECT_EQ(decode_key("%zz"), "%zz");
  EXPECT_EQ(decode_key("%UD800x"), "\xEF\xBF\xBDx");  // an unpaired surrogate
  // The backslash separates levels in a key, so "1\alias" is looked up as "1/alias".
  EXPECT_EQ(decode_key("a\\b"), "a/b");
  EXPECT_EQ(decode_value("a\\nb"), Decoded(std::string("a\nb")));
  // Hex 41 and octal 101 are both 65, the letter A. The unknown escape \q leaves nothing behind.
  EXPECT_EQ(decode_value("\\x41\\101\\q"), Decoded(std::string("AA")));
  EXPECT_EQ(decode_value("@@at"), Decoded(std::string("@at")));
  EXPECT_EQ(decode_value("a\\\\"), Decoded(std::string("a\\")));
  EXPECT_EQ(decode_value("@Invalid()"), Decoded(Invalid{}));
  // A comma inside quotes belongs to the text; the one outside splits the value into a list.
  EXPECT_EQ(decode_value("\"a, b\", c"), Decoded(std::vector<std::string>{"a, b", "c"}));
  EXPECT_EQ(decode_value("\\xD800"), Decoded(std::string("\xEF\xBF\xBD")));
}

TEST(QtSettingsRead, FilesThatAreRefused) {
  fakes::TempFolder dir;
  EXPECT_EQ(read(dir / "missing.ini").error(), "File not found");
  EXPECT_EQ(read(dir.path()).error(), "Not a file");
  const auto big = dir / "big.ini";
  {
    std::ofstream out(big, std::ios::binary);
    out << "[servers]\n1=h\n";
  }
  // One byte over the limit is refused and exactly the limit is accepted. The file is grown with
  // zero bytes after its two lines, and these must not turn into another server.
  std::filesystem::resize_file(big, kMaxBytes + 1);
  EXPECT_EQ(read(big).error(), "File is too large to be a settings.ini");
  std::filesystem::resize_file(big, kMaxBytes);
  auto exact = read(big);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->servers.size(), 1u);
}

TEST(QtSettingsLocate, OverridesAndTheConfigFolder) {
  fakes::TempFolder dir;
  const auto home = dir.path();
  std::filesystem::create_directories(home / ".local/share/Qelmar");
  std::ofstream(home / ".local/share/Qelmar/settings.ini") << "x=1\n";
  std::map<std::string, std::string> vars;
  // The lambda looks into vars by reference, so changes made to the map later in the test are seen
  // without building it again.
  Environment env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(locate_with("settings.ini", "QLM_QT_SETTINGS", env, home),
            home / ".local/share/Qelmar/settings.ini");
  // An override that points to a missing file ends the search. The file in the home folder still
  // exists but isn't used instead.
  vars["QLM_QT_SETTINGS"] = (home / "nope.ini").string();
  EXPECT_EQ(locate_with("settings.ini", "QLM_QT_SETTINGS", env, home), std::nullopt);
  vars.clear();
  // A set config folder also stops the search in the home folder, even though the override for the
  // settings file itself is gone.
  vars["QLM_CONFIG_DIR"] = "/elsewhere";
  EXPECT_EQ(locate_with("settings.ini", "QLM_QT_SETTINGS", env, home), std::nullopt);
  vars.clear();
  vars["APPDATA"] = "/r";
  auto windows = qt_dirs("windows", env, home);
  ASSERT_EQ(windows.size(), 2u);
  // The folder named by APPDATA comes first and the one below the home folder second, so the order
  // tells which is tried first.
  EXPECT_EQ(windows[0], std::filesystem::path("/r/Qelmar"));
  EXPECT_EQ(windows[1], home / "AppData" / "Local" / "Qelmar");
  EXPECT_EQ(qt_dirs("macos", env, home)[0], home / "Library/Application Support/Qelmar");
}

TEST(QtSettingsSummary, Counts) {
  QtSettings s;
  s.servers = {
      {"a:1", "A", std::nullopt, "g"}, {"b:1", std::nullopt, "n", "g"}, {"c:1", {}, {}, "h"}};
  // Three servers, one alias, one with notes and two groups: "g" appears twice but counts once.
  EXPECT_EQ(summarize(s), (QtSummary{3, 1, 1, 2}));
}

}  // namespace
