/*
 * Checks the arithmetic of column widths and row layout: where resize handles sit, how a width is
 * clamped and rounded, which widths count as changed, and how a row too narrow for its columns is
 * shared out. No window is shown; the tests call ColumnWidths and the layout functions directly.
 * One rule runs through them: fixed columns give way so that the flexible column keeps its
 * minimum, but no fixed column goes below its own, even if the row then overflows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/table/column_widths.h"
#include "kit/table/columns.h"
#include "kit/table/layout.h"
#include "test_delegates.h"

using kit::table::ColumnWidth;
using kit::table::ColumnWidths;

namespace {

// Expected handle position. The offset is measured from the header's left edge when from_left is
// set, otherwise from its right edge, so neither depends on the flexible column's width.
struct Offset {
  std::size_t column;
  bool from_left;
  float offset;
};

// The column goes into each message because all cases fail on the same two lines.
void expect_offsets(const ColumnWidths& w, std::initializer_list<Offset> cases) {
  for (const Offset& c : cases) {
    const auto [from_left, offset] = w.handle_offset(c.column);
    EXPECT_EQ(from_left, c.from_left) << "column " << c.column;
    EXPECT_FLOAT_EQ(offset, c.offset) << "column " << c.column;
  }
}

}  // namespace

TEST(ColumnWidths, HandleOffsetsWithDefaultWidths) {
  // 10 px padding + 190 px column + half of the 8 px gap is 204, the middle of the gap; the offset
  // lies 3.5 px before it, at 200.5.
  expect_offsets(ColumnWidths(kit::table::RULE_COLUMNS), {{0, true, 200.5f}});
  expect_offsets(ColumnWidths(kit::table::PLAYER_COLUMNS), {{0, true, 38.5f},
                                                            {2, false, 350.5f},
                                                            {3, false, 286.5f},
                                                            {4, false, 206.5f},
                                                            {5, false, 162.5f}});
  // Column 5 is flexible and has no handle. Columns after it have theirs in the gap on their left,
  // measured from the right edge, so each step leftwards adds a width and a gap: Map is 132 px
  // wide, and 242.5 + 132 + 8 = 382.5.
  expect_offsets(ColumnWidths(kit::table::SERVER_COLUMNS), {{0, true, 50.5f},
                                                            {1, true, 74.5f},
                                                            {2, true, 100.5f},
                                                            {3, true, 126.5f},
                                                            {4, true, 146.5f},
                                                            {6, false, 382.5f},
                                                            {7, false, 242.5f},
                                                            {8, false, 156.5f},
                                                            {9, false, 76.5f}});
  // The additional last column moves the handles measured from the right by 104 px, as from 382.5
  // to 486.5 for column 6; those measured from the left stay.
  expect_offsets(ColumnWidths(kit::table::SERVER_MASTER_COLUMNS), {{0, true, 50.5f},
                                                                   {4, true, 146.5f},
                                                                   {6, false, 486.5f},
                                                                   {7, false, 346.5f},
                                                                   {8, false, 260.5f},
                                                                   {9, false, 180.5f},
                                                                   {10, false, 108.5f}});
}

TEST(ColumnWidths, NewTakesDefaultsAndMinimums) {
  ColumnWidths w(kit::table::PLAYER_COLUMNS);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w.minimums, (std::vector<float>{24, 80, 24, 24, 24, 24}));
  EXPECT_EQ(w.current, w.defaults);
  EXPECT_EQ(w.flex_index(), 1u);
  EXPECT_FALSE(w.drag.active);
  EXPECT_EQ(ColumnWidths(kit::table::SERVER_COLUMNS).minimums[1], 16);  // narrower than 24
}

TEST(ColumnWidths, SetClampsAndRounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Padding and gap take 30 px and the flexible column needs 80, so the most the Rule column can
  // get is 500 - 30 - 80 = 390. 200.5 rounds up to 201, while 190.4 rounds to the 190 already set
  // and so counts as no change. Infinities clamp to the bounds, but NaN is refused.
  struct Case {
    float width;
    bool changed;
    float result;
  };
  // Rules table in a 500 px header.
  for (const Case& c :
       {Case{450, true, 390}, Case{10, true, 24}, Case{200.5f, true, 201}, Case{190.4f, false, 190},
        Case{nan, false, 190}, Case{inf, true, 390}, Case{-inf, true, 24}}) {
    // A fresh object for each case, so that `changed` is judged against the default of 190.
    ColumnWidths w(kit::table::RULE_COLUMNS);
    EXPECT_EQ(w.set(0, c.width, 500), c.changed) << c.width;
    EXPECT_EQ(w.current[0], ColumnWidth::Fixed(c.result)) << c.width;
  }
  ColumnWidths w(kit::table::RULE_COLUMNS);
  EXPECT_FALSE(w.set(1, 100, 500));  // the flexible column
  EXPECT_FALSE(w.set(7, 100, 500));  // out of range
  EXPECT_FALSE(w.set(0, 100, nan));  // no row width to keep the flexible column in
  EXPECT_EQ(w.current, w.defaults);
}

TEST(ColumnWidths, ServerMapKeepsTheFlexibleColumnOpen) {
  test::Servers s;
  // Everything but Map, with the flexible column at its minimum, takes 532 px: 1000 - 532 = 468,
  // and below 600 - 532 = 68.
  EXPECT_TRUE(s.w.set(6, 10000, 1000));
  EXPECT_EQ(s.w.current[6].px, 468);
  EXPECT_TRUE(s.w.set(6, 10000, 600));
  EXPECT_EQ(s.w.current[6].px, 68);
  // 500 - 532 is negative here, so the upper bound falls below Map's minimum of 60.
  EXPECT_TRUE(s.w.set(6, 10000, 500));  // maximum below the minimum: the minimum wins
  EXPECT_EQ(s.w.current[6].px, 60);
}

TEST(ColumnWidths, ChangedListsFixedWidthsOffTheirDefaults) {
  ColumnWidths w(kit::table::SERVER_COLUMNS);
  EXPECT_TRUE(w.changed().empty());
  ASSERT_TRUE(w.set(6, 150, 1000));
  EXPECT_EQ(w.changed(), (std::map<std::string, float>{{"Map", 150}}));
  ASSERT_TRUE(w.set(8, 50, 1000));
  EXPECT_EQ(w.changed().begin()->first, "Map");  // ordered by name
  // Setting a width back to its default takes it off the list: changed() compares with the
  // defaults and does not remember edits.
  ASSERT_TRUE(w.set(6, 132, 1000));
  ASSERT_TRUE(w.set(8, 72, 1000));
  EXPECT_TRUE(w.changed().empty());
}

TEST(ColumnWidths, RestoreSkipsWhatItCannotUse) {
  test::Servers s;
  // Map is raised to its minimum of 60 and Group rounds to 71. Server is flexible, Ping is not a
  // number and Nope names no column, so these three change nothing.
  s.w.restore({{"Map", 10.4f},
               {"Server", 300},
               {"Ping", std::numeric_limits<float>::quiet_NaN()},
               {"Nope", 50},
               {"Group", 70.5f}});
  EXPECT_EQ(s.w.current[6], ColumnWidth::Fixed(60));
  EXPECT_TRUE(s.w.current[5].is_flex());
  EXPECT_EQ(s.w.current[8], ColumnWidth::Fixed(72));
  EXPECT_EQ(s.w.current[9], ColumnWidth::Fixed(71));
  EXPECT_EQ(s.w.current.size(), 10u);
  // Columns that are not listed go back to their defaults, so an empty map restores them all.
  s.w.restore({});
  EXPECT_EQ(s.w.current, s.w.defaults);
  ASSERT_TRUE(s.w.set(6, 200, 1000));
  EXPECT_TRUE(s.w.reset());
  // reset() tells whether it changed anything; the second call finds the defaults already in
  // place.
  EXPECT_FALSE(s.w.reset());
}

TEST(ColumnWidths, DragStartOnlyForFixedColumns) {
  ColumnWidths w(kit::table::RULE_COLUMNS);
  w.start_drag(0, 42);
  EXPECT_TRUE(w.drag.active);
  EXPECT_EQ(w.drag.start_width, 190);
  // A refused start also ends the drag begun above instead of leaving it active on column 0.
  w.start_drag(1, 42);
  EXPECT_FALSE(w.drag.active);
  w.start_drag(9, 42);
  EXPECT_FALSE(w.drag.active);
}

TEST(TableLayout, CellSpansAndPages) {
  ColumnWidths w(kit::table::RULE_COLUMNS);
  // The first cell starts after 10 px of padding, the second at 10 + 190 + 8 = 208, and the
  // flexible one takes what is left before the 12 px on the right.
  auto spans = kit::table::cell_spans(w.current, 2, 500);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_FLOAT_EQ(spans[0].x, 10);
  EXPECT_FLOAT_EQ(spans[1].x, 208);
  EXPECT_FLOAT_EQ(spans[1].width, 500 - 10 - 12 - 8 - 190);
  EXPECT_FLOAT_EQ(kit::table::cell_spans(w.current, 2, 100)[1].width, 0);  // never negative
  EXPECT_EQ(kit::table::cell_spans(w.current, 1, 500).size(), 1u);
  // Without an entry a cell is flexible.
  EXPECT_FLOAT_EQ(kit::table::cell_spans(w.current, 3, 500)[2].width, 500 - 22 - 16 - 190);

  // Rows are 22 px high and only whole ones count: 100 / 22 gives 4. A page is at least one row,
  // also for zero, negative and NaN heights, so paging keys still move.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [h, page] :
       {std::pair{100.f, 4u}, {10.f, 1u}, {0.f, 1u}, {-50.f, 1u}, {nan, 1u}, {220.f, 10u}}) {
    EXPECT_EQ(kit::table::page_rows(h), page) << h;
  }
}

// Too narrow for the flexible column's least width: the Fixed columns give way, each by what
// it has above its own least width, in whole px; the minimum wins when nothing is left.
TEST(TableLayout, FixedColumnsGiveWayToTheFlexibleMinimum) {
  ColumnWidths w(kit::table::RULE_COLUMNS);  // Rule Fixed 190 (least 24), Value Flex (least 80)
  // Raised from 80 so that the shortfall begins at a known width: 30 + 190 + 120 = 340.
  w.minimums[1] = 120;
  struct Case {
    float total;
    float rule;
    float value;
  };
  // Padding and gap take 30 px of every row.
  const Case cases[] = {
      {500, 190, 280}, {340, 190, 120}, {300, 150, 120}, {174, 24, 120}, {100, 24, 120}};
  // At 300 px the row is 40 px short, so Rule shrinks from 190 to 150. At 174 px it reaches its
  // least width of 24, and at 100 px both columns stay at their minimums and the row runs past its
  // end.
  for (const auto& c : cases) {
    const auto spans = kit::table::cell_spans(w, 2, c.total);
    EXPECT_FLOAT_EQ(spans[0].width, c.rule) << c.total;
    EXPECT_FLOAT_EQ(spans[1].width, c.value) << c.total;
    EXPECT_FLOAT_EQ(spans[1].x, 10 + spans[0].width + 8) << c.total;
    // The handle sits in the gap after the Rule column as drawn.
    EXPECT_FLOAT_EQ(kit::table::handle_rect(w, 0, c.total, 24).center().x(),
                    spans[0].x + spans[0].width + 4)
        << c.total;
  }
  // Several columns share the shortfall by what each can give, whole px, none below its least.
  ColumnWidths servers(kit::table::SERVER_MASTER_COLUMNS);
  servers.minimums[5] = 120;
  const auto spans = kit::table::cell_spans(servers, 11, 650);
  EXPECT_FLOAT_EQ(spans[5].width, 120);
  // Ends up as the right edge of the last cell. It must meet the 12 px padding exactly, so no
  // pixel is lost or added when the shares are rounded.
  float right = 0;
  for (std::size_t j = 0; j < spans.size(); ++j) {
    EXPECT_EQ(spans[j].width, std::floor(spans[j].width)) << j;
    EXPECT_GE(spans[j].width, servers.minimums[j]) << j;
    right = spans[j].x + spans[j].width;
  }
  EXPECT_FLOAT_EQ(right, 650 - 12);
  EXPECT_LT(spans[6].width, 132);  // Map gave the most
  EXPECT_EQ(spans[1].width, 16);   // icons have nothing to give
}
