/*
 * Checks how the panel layout is stored and recovered. load() tries layout-native.json, then
 * converts the older layout.json, then returns the default Layout, so it has no error to report;
 * save() does return one. A native text is either rejected whole, for a wrong version, type, tab
 * name or repeated key, or accepted with its numbers repaired. The converter accepts one fixed
 * tree shape and turns its sizes into the two split ratios.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fakes/temp_folder.h"
#include "persist/layout/layout.h"

namespace {

using namespace persist::layout;

// Builds the one tree the converter accepts: a column whose first child is a row of two tab groups
// and whose second child is the bottom group. The arguments are pasted in as raw JSON, so a case
// can break one spot, such as a string among the sizes, and leave the rest valid.
std::string legacy(const std::string& column_sizes, const std::string& row_sizes,
                   const std::string& bottom, const std::string& row_second = R"(["info"])") {
  return R"({"version": 3, "root": {"type": "split", "direction": "column", "sizes": )" +
         column_sizes + R"(, "children": [
      {"type": "split", "direction": "row", "sizes": )" +
         row_sizes + R"(, "children": [
        {"type": "tabs", "panels": ["servers"]},
        {"type": "tabs", "panels": )" +
         row_second + R"(}]},
      )" +
         bottom + "]}}";
}

// The active tab isn't the first panel, so a converter that simply took the first one would give
// Players and fail.
const std::string kBottom =
    R"({"type": "tabs", "panels": ["players", "rules", "console", "chat", "log"], "active": "console"})";

TEST(LayoutFile, NoFilesGiveTheDefault) {
  fakes::TempFolder dir;
  Layout l = load(dir.path());
  // The literal values below are needed as well: comparing with Layout{} alone would still pass if
  // a default changed.
  EXPECT_EQ(l, Layout{});
  EXPECT_FLOAT_EQ(l.top, 0.64f);
  EXPECT_FLOAT_EQ(l.left, 0.72f);
  EXPECT_EQ(l.bottom_tab, BottomTab::Players);
  EXPECT_EQ(l.source, SourceTab::Favorites);
  EXPECT_TRUE(l.columns.empty());
}

TEST(LayoutFile, SerializesByteExactAndReadsBack) {
  Layout l;
  // Ratios are written with at most four decimals, so 0.723456 becomes 0.7235.
  l.top = 0.723456f;
  l.left = 0.5f;
  l.bottom_tab = BottomTab::Log;
  l.source = SourceTab::Masters;
  // Filled in a different order from the expected text: tables and columns come out sorted by
  // name, which keeps the file the same for equal layouts. 0.1f must print as 0.1, not as the
  // longer decimal it has once widened to double.
  l.columns["servers"] = {{"Map", 240.0f}, {"Group", 64.5f}, {"Ping", 0.1f}};
  l.columns["rules"] = {{"Rule", 190.0f}};
  const std::string text = serialize(l);
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"top\": 0.7235,\n"
            "  \"left\": 0.5,\n"
            "  \"bottomTab\": \"log\",\n"
            "  \"source\": \"masters\",\n"
            "  \"columns\": {\n"
            "    \"rules\": {\n"
            "      \"Rule\": 190.0\n"
            "    },\n"
            "    \"servers\": {\n"
            "      \"Group\": 64.5,\n"
            "      \"Map\": 240.0,\n"
            "      \"Ping\": 0.1\n"
            "    }\n"
            "  }\n"
            "}\n");
  auto back = parse_native(text);
  ASSERT_TRUE(back);
  // The texts are compared, not the layouts, because top lost digits on the first write. From then
  // on the value is stable, so the saved and loaded layout further down can be compared exactly.
  EXPECT_EQ(serialize(*back), text);
  EXPECT_FLOAT_EQ(back->top, 0.7235f);

  fakes::TempFolder dir;
  ASSERT_TRUE(save(dir.path(), *back).ok());
  EXPECT_EQ(dir.read("layout-native.json"), text);
  EXPECT_EQ(load(dir.path()), *back);
}

TEST(LayoutFile, DefaultTextHasShortestFloatsAndNoColumns) {
  // An empty column map leaves out its key, while source is written even when it has the default
  // value.
  EXPECT_EQ(serialize(Layout{}),
            "{\n  \"version\": 1,\n  \"top\": 0.64,\n  \"left\": 0.72,\n"
            "  \"bottomTab\": \"players\",\n  \"source\": \"favorites\"\n}\n");
}

TEST(LayoutFile, NativeValuesAreRepaired) {
  auto l = parse_native(R"({"version": 1, "top": 0.05, "left": 0.95, "bottomTab": "chat",
    "source": "vantro", "extra": [1], "columns": {
      "servers": {"name": 0, "map": 5000, "ping": 4000, "neg": -1, "tiny": 1e-50, "big": 1e39},
      "rules": {"value": -3}, "players": {}}})");
  ASSERT_TRUE(l);
  // Ratios outside 0.12 to 0.88 are moved to the nearer limit, so neither side of a split can
  // shrink to nothing.
  EXPECT_FLOAT_EQ(l->top, 0.12f);
  EXPECT_FLOAT_EQ(l->left, 0.88f);
  EXPECT_EQ(l->bottom_tab, BottomTab::Chat);
  EXPECT_EQ(l->source, SourceTab::Masters);
  // A bad width costs only its own column: 0, -1 and 5000 are dropped while 4000 is kept. 1e-50
  // becomes 0 as a float and 1e39 doesn't fit in one, so both go too. Tables left without columns
  // disappear.
  EXPECT_EQ(l->columns, (ColumnMap{{"servers", {{"ping", 4000.0f}}}}));
  // The second spelling is understood on reading but never written back.
  EXPECT_NE(serialize(*l).find("\"source\": \"masters\""), std::string::npos);

  auto wide = parse_native(R"({"version": 1, "top": 1e39, "left": -1e39, "bottomTab": "rules"})");
  ASSERT_TRUE(wide);
  // 1e39 is beyond the float range, and such a ratio becomes 0.5 instead of being clamped: 0.88 or
  // 0.12 would suggest a position nobody chose.
  EXPECT_FLOAT_EQ(wide->top, 0.5f);
  EXPECT_FLOAT_EQ(wide->left, 0.5f);
  EXPECT_EQ(wide->source, SourceTab::Favorites);
  EXPECT_TRUE(wide->columns.empty());
}

TEST(LayoutFile, UnusableNativeTexts) {
  // Each text is refused as a whole, so load() can go on to the older file. The version must be
  // the integer 1, and 1.0 doesn't count. A missing source or columns is fine, as the test above
  // shows, but a present one with the wrong type is not. Repeated keys are refused at the top and
  // inside a column table.
  const char* bad[] = {
      "",
      "[]",
      R"({"top": 0.5, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 2, "top": 0.5, "left": 0.5, "bottomTab": "players"})",
      R"({"version": -1, "top": 0.5, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1.0, "top": 0.5, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1, "top": 0.5, "left": 0.5})",
      R"({"version": 1, "top": "0.5", "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1, "top": NaN, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "servers"})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players", "source": "steam"})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players", "source": null})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players", "columns": []})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players", "columns": {"s": 1}})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players",
          "columns": {"s": {"Map": "240"}}})",
      R"({"version": 1, "top": 0.5, "top": 0.6, "left": 0.5, "bottomTab": "players"})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players",
          "columns": {"s": {"Map": 1, "Map": 2}}})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players",})",
      R"({"version": 1, "top": 0.5, "left": 0.5, "bottomTab": "players"} {})",
      "{\"version\": 1, \"top\": 0.5, \"left\": 0.5, \"bottomTab\": \"pl\xff\"}",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_native(text)) << text;
}

TEST(LayoutFile, LegacyFileIsConverted) {
  struct Case {
    std::string text;
    std::optional<Layout> layout;
  };
  // The expected ratios are each first size over the sum: 600 / (600 + 200) = 0.75 for the column
  // and 3 / (3 + 1) = 0.75 for the row.
  Layout console;
  console.top = 0.75f;
  console.left = 0.75f;
  console.bottom_tab = BottomTab::Console;
  Layout players = console;
  players.bottom_tab = BottomTab::Players;
  // An active name that isn't a bottom tab gives Players, not the first panel, which would be log
  // here.
  const std::string servers_active =
      R"({"type": "tabs", "panels": ["log", "rules"], "active": "servers"})";
  // Without an active name the first panel that is a string counts, so 7 is skipped and rules is
  // chosen.
  const std::string first_active = R"({"type": "tabs", "panels": [7, "rules", "log"]})";
  Layout rules = players;
  rules.bottom_tab = BottomTab::Rules;
  Layout clamped = players;
  // 990 / (990 + 10) = 0.99, above the upper limit.
  clamped.top = 0.88f;
  // The rows without a layout show what stops a conversion: an unknown panel in the bottom group,
  // a row whose second group isn't just info, a size count that differs from the number of
  // children, and a size that is zero, negative, not a number or too large for a float.
  const Case cases[] = {
      {legacy("[600, 200]", "[3, 1]", kBottom), console},
      {legacy("[600, 200]", "[3, 1]", servers_active), players},
      {legacy("[600, 200]", "[3, 1]", first_active), rules},
      {legacy("[990, 10]", "[3, 1]", servers_active), clamped},
      {legacy("[600, 200]", "[3, 1]", R"({"type": "tabs", "panels": ["players", "map"]})"),
       std::nullopt},
      {legacy("[600, 200]", "[3, 1]", kBottom, R"(["info", "players"])"), std::nullopt},
      {legacy("[600, 200]", "[3, 1]", kBottom, R"(["details"])"), std::nullopt},
      {legacy("[600]", "[3, 1]", kBottom), std::nullopt},
      {legacy("[600, 200]", "[3, 0]", kBottom), std::nullopt},
      {legacy("[600, \"200\"]", "[3, 1]", kBottom), std::nullopt},
      {legacy("[600, 200]", "[3, -1]", kBottom), std::nullopt},
      {legacy("[600, 200]", "[3, 1e39]", kBottom), std::nullopt},
      {legacy("[600, 200]", "[3, 1]", R"({"type": "tabs", "panels": [1, 2]})"), std::nullopt},
      {legacy("[600, 200]", "[3, 1]", R"({"type": "split", "panels": ["log"]})"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(from_legacy(c.text), c.layout) << c.text;

  std::string v2 = legacy("[600, 200]", "[3, 1]", kBottom);
  // The text was valid before this replacement of exactly 12 characters, so the version alone
  // causes the refusal.
  v2.replace(v2.find("\"version\": 3"), 12, "\"version\": 2");
  EXPECT_FALSE(from_legacy(v2));
  EXPECT_FALSE(from_legacy(R"({"version": 3})"));
  // A column whose direction is wrong.
  std::string row_root = legacy("[600, 200]", "[3, 1]", kBottom);
  row_root.replace(row_root.find("\"column\""), 8, "\"row\"");
  EXPECT_FALSE(from_legacy(row_root));
}

TEST(LayoutFile, LoadFallsBackFromNativeToLegacyToDefault) {
  fakes::TempFolder dir;
  dir.write("layout.json", legacy("[600, 200]", "[3, 1]", kBottom));
  // An unusable native file contributes nothing: top comes out as 0.75 from the older file, not
  // 0.3.
  dir.write("layout-native.json", R"({"version": 2, "top": 0.3, "left": 0.3, "bottomTab": "log"})");
  Layout l = load(dir.path());
  EXPECT_EQ(l.bottom_tab, BottomTab::Console);
  EXPECT_FLOAT_EQ(l.top, 0.75f);

  dir.write("layout-native.json", R"({"version": 1, "top": 0.3, "left": 0.4, "bottomTab": "log"})");
  l = load(dir.path());
  EXPECT_EQ(l.bottom_tab, BottomTab::Log);
  EXPECT_EQ(l.source, SourceTab::Favorites);
  EXPECT_FLOAT_EQ(l.left, 0.4f);

  dir.write("layout-native.json", "{\"version\": 1, \"top\": 0.3,");
  dir.write("layout.json", "{}");
  EXPECT_EQ(load(dir.path()), Layout{});
  EXPECT_EQ(dir.read("layout.json"), "{}");  // the earlier file is only read
}

TEST(LayoutFile, SaveReturnsTheWriteError) {
  fakes::TempFolder dir;
  dir.write("blocker", "");
  // The folder argument names a regular file, so nothing can be created below it.
  EXPECT_FALSE(save(dir / "blocker", Layout{}).ok());
}

TEST(LayoutFile, LegacyNodeReaders) {
  using qlm_core::json::Value;
  auto split = legacy_split(Value::parse(R"({"type": "split", "direction": "row",
      "children": [1, 2, 3], "sizes": [1, 2, 1]})"),
                            "row");
  ASSERT_TRUE(split);
  // Sizes 1, 2, 1 add up to 4. The quotients are exact in binary, so plain vector equality works.
  // The children are bare numbers because legacy_split doesn't look inside them.
  EXPECT_EQ(split->ratios, (std::vector<float>{0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(split->children.size(), 3u);
  // An empty split has no sum to divide by and gives nothing.
  EXPECT_FALSE(legacy_split(Value::parse(R"({"type": "split", "direction": "row",
      "children": [], "sizes": []})"),
                            "row"));
  auto tabs =
      legacy_tabs(Value::parse(R"({"type": "tabs", "panels": ["a", 1, "b"], "active": 3})"));
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->names, (std::vector<std::string>{"a", "b"}));
  // An active value of the wrong type counts as absent, so the first name takes its place.
  EXPECT_EQ(tabs->active, "a");
  EXPECT_EQ(legacy_tab("log"), BottomTab::Log);
  EXPECT_EQ(legacy_tab("Log"), std::nullopt);
}

}  // namespace
