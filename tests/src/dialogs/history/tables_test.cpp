/*
 * Checks the cell texts of the latency and player tables by calling each column's format function
 * on hand-made points, without a window.
 */
#include <gtest/gtest.h>

#include "dialogs/history/history_dialog.h"
#include "dialogs/history/tables.h"

namespace {

namespace hist = qlm_core::history;
using namespace dialogs::history;

TEST(HistoryTables, ColumnsAndCellTexts) {
  auto latency = table_columns(View::Latency);
  ASSERT_EQ(latency.size(), 5u);
  // Only the sample count is set, so the four ping cells must show a dash, not 0.
  hist::Point silent;
  silent.samples = 1234;
  std::vector<std::string> texts;
  for (const auto& c : latency) texts.push_back(c.format(silent));
  EXPECT_EQ(texts, (std::vector<std::string>{"\u2014", "\u2014", "\u2014", "\u2014", "1,234"}));
  auto players = table_columns(View::Players);
  ASSERT_EQ(players.size(), 4u);
  hist::Point busy;
  busy.players_avg = 12;
  busy.players_max = 1000;
  EXPECT_EQ(players[0].format(busy), "12.0");
  // Player peaks have no thousands separator, unlike the sample count above.
  EXPECT_EQ(players[1].format(busy), "1000");
  EXPECT_EQ(players[2].format(busy), "\u2014");
}

}  // namespace
