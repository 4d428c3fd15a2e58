/*
 * Checks the arithmetic of the title bar without creating a widget: whether the bar draws its own
 * window buttons, which layout mode a width leads to, and where the row's areas go. The tests
 * follow the data, from the environment value through layout_mode() to left_min_width() and
 * place_row(), which takes the mode as input.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "panels/title_bar/layout.h"
#include "panels/title_bar/mode.h"

namespace {

using namespace panels::title_bar;

// The match is exact: no trimming, no case folding, no prefixes. A missing value and an empty one
// both mean off, and bytes that aren't valid UTF-8 simply compare unequal.
TEST(OwnButtonsMode, OnlyExactlyWindows) {
  const std::pair<std::optional<std::string_view>, bool> rows[] = {
      {std::nullopt, false}, {"", false},         {"windows", true}, {"Windows", false},
      {" windows", false},   {"windows ", false}, {"macos", false},  {"1", false},
      {"win", false},        {"\xff\xfe", false}};
  for (const auto& [value, on] : rows) {
    EXPECT_EQ(own_buttons_from(value), on) << (value ? std::string(*value) : "<absent>");
  }
}

// The answer changes with the variable inside one process, so it is read on each call and not
// cached. The last step removes the variable, leaving later tests without it.
TEST(OwnButtonsMode, ReadsTheEnvironment) {
  ::setenv("QLM_TITLE_BAR", "windows", 1);
  EXPECT_TRUE(read_own_buttons_mode());
  ::setenv("QLM_TITLE_BAR", "linux", 1);
  EXPECT_FALSE(read_own_buttons_mode());
  ::setenv("QLM_TITLE_BAR", "", 1);
  EXPECT_FALSE(read_own_buttons_mode());
  ::unsetenv("QLM_TITLE_BAR");
  EXPECT_FALSE(read_own_buttons_mode());
}

TEST(TitleLayout, ModeFromWidthOwnButtonsAndFullScreen) {
  struct Row {
    int width;
    bool own, full, system;
    bool shown;
    int inset;
    bool compact;
    int padding;
  };
  // The compact limit is 1200 px normally and 1492 px while own buttons are shown. Full screen
  // hides them, so the fifth row, at 1300 px, is back under the lower limit and isn't compact.
  const Row rows[] = {
      {1199, false, false, true, false, 84, true, 16},
      {1200, false, false, true, false, 84, false, 16},
      {1491, true, false, true, true, 8, true, 0},
      {1492, true, false, true, true, 8, false, 0},
      {1300, true, true, true, false, 8, false, 16},
      {1300, false, true, true, false, 8, false, 16},
      // Where the system draws its buttons outside the row, no room is kept for them.
      {1300, false, false, false, false, 8, false, 16},
      {1300, true, false, false, true, 8, true, 0},
  };
  for (const auto& r : rows) {
    const auto m = layout_mode(r.width, r.own, r.full, r.system);
    EXPECT_EQ(m.own_buttons_shown, r.shown) << r.width;
    EXPECT_EQ(m.left_inset, r.inset) << r.width;
    EXPECT_EQ(m.compact, r.compact) << r.width;
    EXPECT_EQ(m.row_padding, r.padding) << r.width;
  }
}

TEST(TitleLayout, LeftMinimumMirrorsTheClusterButSparesTheFilter) {
  // min(R, max(0, W - P - 16 - 160 - R))
  EXPECT_EQ(left_min_width(1400, 16, 500), 500);
  // 1000 - 16 - 16 - 160 - 500 = 308, less than the cluster's 500. At 600 px the same sum is -92,
  // which is raised to 0.
  EXPECT_EQ(left_min_width(1000, 16, 500), 308);
  EXPECT_EQ(left_min_width(600, 16, 500), 0);
  EXPECT_EQ(left_min_width(1400, 16, 0), 0);
}

TEST(TitleLayout, RowPlacesFilterAtMostPreferredAndAtLeastMinimum) {
  const LayoutMode wide = layout_mode(1400, false, false, true);
  auto g = place_row(1400, 1400, wide, 500, 500, 150);
  EXPECT_EQ(g.left.x, 8);
  EXPECT_EQ(g.left.width, 500);
  // The filter gets its full 340 px because 1400 - 16 - 24 - 500 - 500 leaves 360.
  EXPECT_EQ(g.filter.width, 340);
  EXPECT_EQ(g.right.x + g.right.width, 1392);
  EXPECT_EQ(g.middle.x + g.middle.width + 8, g.right.x);
  // Narrow: the filter gives way down to 160 px, never below.
  const LayoutMode narrow = layout_mode(700, false, false, true);
  g = place_row(700, 700, narrow, 400, 400, 150);
  EXPECT_EQ(g.filter.width, 160);
  // First frame: nothing measured yet, the left area keeps its own width plus half the room.
  g = place_row(1400, 1400, wide, 0, 500, 150);
  // The free room is 370 px, half of it 185, so the left area is 150 + 185 = 335 px wide.
  EXPECT_EQ(g.left.width, 150 + (1400 - 16 - 24 - 500 - 150 - 340) / 2);
}

}  // namespace
