/*
 * Checks the order in which the server list sorts its rows, for each sort key and in both
 * directions. Sorting works on a vector of row indices and leaves the rows alone, so expected
 * results are lists of positions in the input. Small hand-made lists pin down the rules for ties
 * and missing values. A final randomized test then compares sort_indices with a stable sort driven
 * by sort_order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "helpers.h"
#include "model/list/sort.h"

namespace {

using namespace model_test;
using model::list::Row;
using model::list::SortKey;

// Both the text round trip and the randomized test loop over this list, so a key left out of it is
// covered by neither.
constexpr SortKey kAllKeys[] = {SortKey::Index, SortKey::Name,  SortKey::Map,   SortKey::Players,
                                SortKey::Ping,  SortKey::Group, SortKey::Master};

// Starts from the indices in list order, which is why the tests can expect tied rows to stay in
// that order.
std::vector<std::size_t> sorted(const std::vector<Row>& rows, SortKey key, bool descending) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  model::list::sort_indices(order, key, descending, rows);
  return order;
}

TEST(SortKey, TextsRoundTripAndCaseMatters) {
  for (SortKey key : kAllKeys) {
    EXPECT_EQ(SortKey::parse(key.text()), key);
  }
  EXPECT_EQ(SortKey(SortKey::Players).text(), "players");
  EXPECT_FALSE(SortKey::parse("Players"));
  EXPECT_FALSE(SortKey::parse(""));
}

// The address and map are the same for each row, so only the name, player counts and ping can tell
// them apart.
Row answered_row(const char* name, int players, int max, double ping) {
  return row(entry("h:1"), answered(info(name, "m", players, max), ping));
}

// Rows 0 and 3 have no answer. They stay last in both directions and keep their list order, so
// descending is not simply ascending reversed.
TEST(SortOrder, UnansweredRowsGoLastForPingAndPlayers) {
  std::vector<Row> rows = {row(entry("a:1")), answered_row("b", 1, 8, 90),
                           answered_row("c", 5, 8, 20), row(entry("d:1"))};
  EXPECT_EQ(sorted(rows, SortKey::Ping, false), (std::vector<std::size_t>{2, 1, 0, 3}));
  EXPECT_EQ(sorted(rows, SortKey::Ping, true), (std::vector<std::size_t>{1, 2, 0, 3}));
  EXPECT_EQ(sorted(rows, SortKey::Players, false), (std::vector<std::size_t>{1, 2, 0, 3}));
  EXPECT_EQ(sorted(rows, SortKey::Players, true), (std::vector<std::size_t>{2, 1, 0, 3}));
}

// With 12 players each, the maximum decides first and follows the direction: 24 before 32
// ascending, 32 before 24 descending. Only between the two rows with 24 does ping count, and there
// 30 beats 80 both ways.
TEST(SortOrder, PlayerTiesGoToTheLowerPingInBothDirections) {
  std::vector<Row> rows = {answered_row("a", 12, 24, 80), answered_row("b", 12, 24, 30),
                           answered_row("c", 12, 32, 10)};
  EXPECT_EQ(sorted(rows, SortKey::Players, false), (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_EQ(sorted(rows, SortKey::Players, true), (std::vector<std::size_t>{2, 1, 0}));
}

// Case is ignored, so "Alpha" and "ALPHA" tie and stay as rows 1 then 3 in both directions.
// Ascending, the shorter "alp" precedes them and "ä" follows "beta".
TEST(SortOrder, NamesDescendingInReverseCodePointOrderWithTiesInListOrder) {
  std::vector<Row> rows = {answered_row("beta", 1, 2, 1), answered_row("Alpha", 1, 2, 1),
                           answered_row("ä", 1, 2, 1), answered_row("ALPHA", 1, 2, 1),
                           answered_row("alp", 1, 2, 1)};
  EXPECT_EQ(sorted(rows, SortKey::Name, true), (std::vector<std::size_t>{2, 0, 1, 3, 4}));
  EXPECT_EQ(sorted(rows, SortKey::Name, false), (std::vector<std::size_t>{4, 1, 3, 0, 2}));
}

// Unlike unanswered rows, rows without a group change ends with the direction, though 0 still
// comes before 3.
TEST(SortOrder, RowsWithoutGroupGoLastAscendingFirstDescending) {
  auto grouped = [](const char* group) {
    auto e = entry("h:1");
    if (*group) e.group = group;
    return row(e);
  };
  std::vector<Row> rows = {grouped(""), grouped("b"), grouped("A"), grouped("")};
  EXPECT_EQ(sorted(rows, SortKey::Group, false), (std::vector<std::size_t>{2, 1, 0, 3}));
  EXPECT_EQ(sorted(rows, SortKey::Group, true), (std::vector<std::size_t>{0, 3, 1, 2}));
}

// The packed sort must agree with the row comparison for every key and direction.
TEST(SortOrder, PackedSortAgreesWithTheComparison) {
  // The fixed seed makes the generator produce the same numbers on each run. Several names share
  // their first eight characters, so a comparison that stopped there would see false ties.
  std::mt19937 rng(7);
  const char* names[] = {"",    "a",   "ab",          "abcdefgh", "abcdefghi", "abcdefgh\xC3\xA4",
                         "Zed", "zed", "\xE2\x80\x94"};
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) {
    auto e = entry("h:" + std::to_string(i + 1));
    if (rng() % 2) e.group = names[rng() % 9];
    if (e.group && e.group->empty()) e.group.reset();
    if (rng() % 3 == 0) {
      e.origins = {{std::make_shared<const std::string>("x"),
                    std::make_shared<const std::string>(names[rng() % 9])}};
    }
    model::server::Live live;
    // Kinds 0 and 1 get an answer, 2 gets a failure with no earlier answer, and 3 keeps the
    // default state.
    int kind = static_cast<int>(rng() % 4);
    // The repeated 80 makes ties likelier. Negative and positive zero compare equal although their
    // bits differ, and NaN has no natural order, so the sort must place it consistently.
    double pings[] = {5, 80, 80, std::nan(""), -0.0, 0.0, 1e9};
    if (kind < 2)
      live = answered(info(names[rng() % 9], names[rng() % 9], static_cast<int>(rng() % 4),
                           static_cast<int>(rng() % 3)),
                      pings[rng() % 7]);
    if (kind == 2) live.apply(fail(), 1);
    rows.push_back(row(e, live));
  }
  for (SortKey key : kAllKeys) {
    for (bool descending : {false, true}) {
      std::vector<std::size_t> expected(rows.size());
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
      // The copy is taken after the shuffle, so both sorts start from the same order. Rows that
      // sort_order treats as equal must then keep their shuffled order in sort_indices too.
      std::shuffle(expected.begin(), expected.end(), rng);
      auto packed = expected;
      std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        return model::list::sort_order(key, descending, rows, a, b);
      });
      model::list::sort_indices(packed, key, descending, rows);
      EXPECT_EQ(packed, expected) << key.text() << " " << descending;
    }
  }
}

}  // namespace
