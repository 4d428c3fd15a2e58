/*
 * Checks painting, sorting, columns and selection of a server table over generated demo rows, then
 * the colour rules of its cells. The fixture owns the list and the table reaches it through a
 * callback, so a test acts on the table and reads the outcome from the list's sort key, direction
 * and selection. The cell test needs no table: it fills in a row by hand and asks for the look of
 * single columns.
 */
#include "panels/server_table/server_table.h"

#include <QImage>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "demo/demo.h"
#include "panels/server_table/cells.h"

namespace {

using panels::server_table::ServerTable;

// Splits each demo row over three parallel vectors; index i must mean the same server in all of
// them.
model::list::ServerList demo_list(std::uint32_t n) {
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  for (auto& row : demo::make_servers(n)) {
    entries.push_back(row.entry);
    live.push_back(row.live);
    countries.emplace_back(row.country);
  }
  static const model::list::CountryLookup lookup;
  return model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                             std::move(countries), false,
                                             model::list::SortKey::Index, lookup);
}

// Pixels of a row that differ from the window background.
int painted_pixels(const QImage& image, const QRect& rect) {
  // Uses only the top and bottom of `rect` and scans the full image width. Rows are clipped to the
  // image, so a rectangle wholly outside it counts 0. The colour match is exact: one step off the
  // background counts as painted.
  int count = 0;
  for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != QColor(0x0b, 0x0b, 0x0d)) ++count;
    }
  }
  return count;
}

class ServerTableTest : public ::testing::Test {
 protected:
  // The callbacks read the members at each call, so a test can flip masters_ after the table is
  // built.
  ServerTable& make(std::uint32_t rows) {
    list_ = demo_list(rows);
    panels::server_table::ListAccess access;
    access.active_list = [this] { return &list_; };
    access.favorites = [] { return true; };
    access.masters = [this] { return masters_; };
    table_ = std::make_unique<ServerTable>(std::move(access));
    table_->resize(900, 200);
    table_->show();
    return *table_;
  }
  model::list::ServerList list_;
  bool masters_ = false;
  // Declared after list_, so it is destroyed first and the list outlives the table that points to
  // it.
  std::unique_ptr<ServerTable> table_;
};

TEST_F(ServerTableTest, PaintsOnlyTheRowsThatExist) {
  auto& table = make(3);
  const QImage image = table.viewport()->grab().toImage();
  // Three servers take positions 0 to 2; position 4 below lies past them and must show bare
  // background.
  for (std::size_t p = 0; p < 3; ++p) EXPECT_GT(painted_pixels(image, table.row_rect(p)), 50) << p;
  EXPECT_EQ(painted_pixels(image, table.row_rect(4)), 0);
}

TEST_F(ServerTableTest, SortingByPlayersStartsDescendingAndFlips) {
  auto& table = make(20);
  table.sort_by_column(7);
  EXPECT_EQ(list_.sort_key, model::list::SortKey::Players);
  EXPECT_TRUE(list_.descending);
  table.sort_by_column(7);
  EXPECT_FALSE(list_.descending);
  // A newly chosen column sets its own direction: Map starts ascending although Players was first
  // sorted descending.
  table.sort_by_column(6);
  EXPECT_EQ(list_.sort_key, model::list::SortKey::Map);
  EXPECT_FALSE(list_.descending);
  table.sort_by_column(1);  // icon columns do not sort
  EXPECT_EQ(list_.sort_key, model::list::SortKey::Map);
}

TEST_F(ServerTableTest, MasterColumnFollowsTheSourceAndSelectionClampsToTheEnd) {
  auto& table = make(5);
  EXPECT_EQ(table.column_count(), 10u);
  // No rebuild or refresh follows, so the column count has to be worked out from the source on
  // request.
  masters_ = true;
  EXPECT_EQ(table.column_count(), 11u);
  // Position 99 of 5 rows falls back to the last one. The focus holds the value stored in
  // `visible`, not the row position.
  table.select_only(99);
  EXPECT_EQ(list_.selection.focus, list_.visible.back());
  EXPECT_EQ(list_.selection.count, 1u);
}

TEST_F(ServerTableTest, RemoveAndEditSkipDemoRows) {
  auto& table = make(3);
  int events = 0;
  QObject receiver;
  table.events().subscribe(&receiver, [&](const auto&) { ++events; });
  table.select_only(0);
  table.remove_selected();
  table.edit_focused();
  // Lets queued events arrive first; without it a late delivery would go uncounted and the zero
  // would prove little.
  QCoreApplication::processEvents();
  EXPECT_EQ(events, 0);
}

TEST(ServerCells, ColoursFollowAnswerSelectionAndRoom) {
  // The same row is changed step by step, so each expectation depends on the assignments above it.
  model::list::Row row;
  EXPECT_EQ(panels::server_table::text_look(row, 5, false).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0x92, 0x92, 0x92));
  EXPECT_EQ(panels::server_table::text_look(row, 6, true).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_DOUBLE_EQ(panels::server_table::icon_opacity(row), 0.4);
  row.offline = true;
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0xff, 0x64, 0x67, 0xe0));
  // Cleared again so that the next colour comes from has_info alone, on a row that has not
  // answered.
  row.offline = false;
  row.has_info = true;
  EXPECT_EQ(panels::server_table::text_look(row, 6, false).color, QColor(0x78, 0xbf, 0xf9, 0xc0));
  row.answered = true;
  row.room = 0;
  const auto full = panels::server_table::text_look(row, 7, false);
  EXPECT_EQ(full.color, QColor(0x5c, 0xdc, 0x78));
  EXPECT_EQ(full.weight, 600);
  // Going from 0 to 1 takes column 7 from its green, weight 600 look back to plain grey.
  row.room = 1;
  EXPECT_EQ(panels::server_table::text_look(row, 7, false).color, QColor(0xa1, 0xa1, 0xa1));
  EXPECT_EQ(panels::server_table::text_look(row, 0, true).color, QColor(0xd4, 0xd4, 0xd4));
  EXPECT_EQ(panels::server_table::text_look(row, 5, false).color, QColor(0xfa, 0xfa, 0xfa));
}

}  // namespace
