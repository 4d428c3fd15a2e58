/*
 * Checks how player and rule lists are paired, turned into display rows, sorted, filtered and
 * selected. Small builders make the inputs, and two helpers flatten a table's view into strings,
 * so that one comparison covers the whole row order. Each test builds its own tables and shares
 * nothing with the others. Inside a table test the steps depend on each other, because sort
 * column, direction, query and selection carry over from one call to the next.
 */
#include "state/details/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/a2s/query.h"

namespace {

using namespace state::details;

A2sPlayer a2s_player(std::string name, std::int32_t score = 0, double seconds = 0) {
  A2sPlayer p;
  p.name = std::move(name);
  p.score = score;
  p.duration = qlm_core::a2s::duration_from_seconds(seconds);
  return p;
}

RconPlayer status(std::string name, std::string unique_id = "", bool bot = false,
                  std::optional<std::int64_t> user_id = std::nullopt) {
  // The last flag is true only for a non-bot with a unique id, so a bare status("Bob") has it
  // false.
  return RconPlayer{user_id, std::move(name), std::move(unique_id), bot,
                    !bot && !unique_id.empty()};
}

std::vector<std::string> view_names(const PlayerTable& t) {
  std::vector<std::string> out;
  // The view holds indices into rows(), in display order. Adding the position text tells players
  // of the same name apart, which the tie-break checks rely on.
  for (auto i : t.view()) out.push_back(t.rows()[i].display_name + "#" + t.rows()[i].position_text);
  return out;
}

std::vector<std::string> view_values(const RuleTable& t) {
  std::vector<std::string> out;
  for (auto i : t.view()) out.push_back(t.rows()[i].value);
  return out;
}

TEST(MatchPlayers, ExactThenLoosePairs) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<RconPlayer> status;
    // One entry per name, holding the index of the paired status player or nullopt.
    std::vector<std::optional<std::size_t>> pairs;
  };
  // Exact matches are settled for all names before any loose match. With names "bob", "Bob" and
  // one status "Bob", the second name takes it exactly and the first gets nothing, although it
  // comes earlier and would match loosely. Each status player is used at most once.
  const std::vector<Case> cases = {
      {"first of two equal names pairs", {"Bob", "Bob"}, {status("Bob")}, {0, std::nullopt}},
      {"loose pass trims and lowers", {"Bob "}, {status("bob")}, {0}},
      {"exact pair is not reused loosely", {"bob", "Bob"}, {status("Bob")}, {std::nullopt, 0}},
      {"empty names never pair", {"", "x"}, {status(""), status("x")}, {std::nullopt, 1}},
      {"leftover status players are ignored", {"a"}, {status("b"), status("a")}, {1}},
      {"no status players", {"a", "b"}, {}, {std::nullopt, std::nullopt}},
      {"unicode lower case", {"ÄRGER"}, {status(" ärger ")}, {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_players(c.names, c.status), c.pairs) << c.what;
  }
}

TEST(PlayerRows, TextsAndLabels) {
  struct Case {
    const char* what;
    A2sPlayer player;
    std::optional<RconPlayer> pair;
    const char* display;
    const char* time;
    const char* label;
    const char* user_id;
  };
  // Times drop fractions and let hours grow past 24: 3725.9 s is 1 h, 2 min and 5 s, and 90061 s
  // is 25 h, 1 min and 1 s. NaN, negative and huge inputs must all end as 0:00:00. For a paired
  // bot the label ends in "bot" instead of its unique id, while a human's label ends in the id
  // itself.
  const std::vector<Case> cases = {
      {"connecting",
       a2s_player("", 0, 5),
       {},
       "(connecting)",
       "0:00:05",
       "connecting player, score 0, time 0:00:05",
       ""},
      {"hours roll past a day",
       a2s_player("a", -3, 3725.9),
       {},
       "a",
       "1:02:05",
       "a, score -3, time 1:02:05",
       ""},
      {"fractions dropped",
       a2s_player("a", 1, 0.4),
       {},
       "a",
       "0:00:00",
       "a, score 1, time 0:00:00",
       ""},
      {"over a day",
       a2s_player("a", 1, 90061),
       {},
       "a",
       "25:01:01",
       "a, score 1, time 25:01:01",
       ""},
      {"NaN time is zero",
       a2s_player("a", 0, std::nan("")),
       {},
       "a",
       "0:00:00",
       "a, score 0, time 0:00:00",
       ""},
      {"negative time is zero",
       a2s_player("a", 0, -7),
       {},
       "a",
       "0:00:00",
       "a, score 0, time 0:00:00",
       ""},
      {"huge time is zero",
       a2s_player("a", 0, 1e30),
       {},
       "a",
       "0:00:00",
       "a, score 0, time 0:00:00",
       ""},
      {"paired bot", a2s_player("b"), status("b", "BOT", true, 7), "b", "0:00:00",
       "b, score 0, time 0:00:00, bot", "7"},
      {"paired human", a2s_player("h"), status("h", "STEAM_1:0:123", false, 12), "h", "0:00:00",
       "h, score 0, time 0:00:00, STEAM_1:0:123", "12"},
  };
  for (const auto& c : cases) {
    // Row index 0 must give position text "1", as shown positions count from one. A null pointer
    // stands for a player without a status pair.
    const PlayerRow row = make_player_row(0, c.player, c.pair ? &*c.pair : nullptr);
    EXPECT_EQ(row.display_name, c.display) << c.what;
    EXPECT_EQ(row.time_text, c.time) << c.what;
    EXPECT_EQ(row.label, c.label) << c.what;
    EXPECT_EQ(row.user_id_text, c.user_id) << c.what;
    EXPECT_EQ(row.position_text, "1") << c.what;
  }
}

TEST(PlayerTable, StableSortsWithPositionTieBreak) {
  PlayerTable t;
  t.set(std::vector{a2s_player("carl", 5, 10), a2s_player("Bob", 9, 30), a2s_player("anna", 5, 20),
                    a2s_player("bob", 1, 20)},
        {});
  // Default: score descending, equal scores in answer order.
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"Bob#2", "carl#1", "anna#3", "bob#4"}));
  // Choosing a new column sets that column's own first direction: ascending for name and position,
  // descending for score and time. Choosing the current column again flips it.
  t.sort_by(PlayerTable::kName);  // another column: ascending for names
  EXPECT_FALSE(t.descending());
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"anna#3", "Bob#2", "bob#4", "carl#1"}));
  t.sort_by(PlayerTable::kName);  // again: descending, equal names still in answer order
  // Bob#2 still precedes bob#4, so descending order can't be made by simply reversing the
  // ascending list.
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"carl#1", "Bob#2", "bob#4", "anna#3"}));
  t.sort_by(PlayerTable::kTime);
  EXPECT_TRUE(t.descending());
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"Bob#2", "anna#3", "bob#4", "carl#1"}));
  t.sort_by(PlayerTable::kScore);
  EXPECT_TRUE(t.descending());
  t.sort_by(PlayerTable::kScore);
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"bob#4", "carl#1", "anna#3", "Bob#2"}));
  t.sort_by(PlayerTable::kPosition);
  EXPECT_FALSE(t.descending());
  EXPECT_EQ(view_names(t), (std::vector<std::string>{"carl#1", "Bob#2", "anna#3", "bob#4"}));
}

TEST(PlayerTable, SelectionFollowsTheNameAndLeavesWithThePlayer) {
  PlayerTable t;
  t.set(std::vector{a2s_player("a", 1), a2s_player("b", 2), a2s_player("", 3)}, {});
  // select() takes a position in the view, not an index into rows(): position 1 is "b" here only
  // because of the score order.
  t.select(1);  // score descending: "", b, a
  EXPECT_EQ(t.selection(), "b");
  EXPECT_EQ(t.copy_text(), "b");
  t.sort_by(PlayerTable::kName);
  EXPECT_EQ(t.selected_position(), 2u);  // "", a, b
  t.set(std::vector{a2s_player("b", 0), a2s_player("c", 0)}, {});
  EXPECT_EQ(t.selection(), "b");
  // Once the selected name is missing from the new list, the selection is dropped instead of
  // moving to a neighbour.
  t.set(std::vector{a2s_player("c", 0)}, {});
  EXPECT_FALSE(t.selection());
  EXPECT_FALSE(t.copy_text());
  t.set(std::vector{a2s_player("", 0)}, {});
  t.select(0);
  EXPECT_FALSE(t.copy_text());  // an empty name copies nothing
  // A position past the end of the view leaves nothing selected.
  t.select(5);
  EXPECT_FALSE(t.selection());
}

// Unnamed GoldSrc clients are all "Player": the one chosen stays the one selected.
TEST(PlayerTable, PlayersOfOneNameAreSelectedOneByOne) {
  PlayerTable t;
  const std::vector players{a2s_player("Player", 3), a2s_player("Rex", 5), a2s_player("Player", 7)};
  // One status player for two equal names pairs with the first, so position 1 gets user id 12 and
  // position 3 gets none.
  const std::vector paired{status("Player", "STEAM_0:0:12", false, 12)};
  t.set(players, paired);
  ASSERT_EQ(view_names(t), (std::vector<std::string>{"Player#3", "Rex#2", "Player#1"}));
  EXPECT_EQ(t.name_count("Player"), 2u);
  EXPECT_EQ(t.name_count("Rex"), 1u);
  // View positions 0 and 2 share a name, so a selection stored by name alone would report the same
  // position for both.
  for (std::size_t position : {0u, 2u, 1u}) {
    t.select(position);
    EXPECT_EQ(t.selected_position(), position);
  }
  t.select(0);
  ASSERT_TRUE(t.selected_row());
  EXPECT_EQ(t.selected_row()->position, 3u);
  EXPECT_TRUE(t.selected_row()->user_id_text.empty());
  // Re-sorting and a refresh keep the same player.
  t.sort_by(PlayerTable::kPosition);
  EXPECT_EQ(t.selected_position(), 2u);
  t.set(players, paired);
  EXPECT_EQ(t.selected_row()->position, 3u);
  // One of the two leaves: which one is unknown, so nothing stays selected.
  t.set(std::vector{a2s_player("Player", 3), a2s_player("Rex", 5)}, paired);
  EXPECT_FALSE(t.selection());
  // Nor when a second player of the chosen name arrives.
  t.select(0);
  t.set(players, paired);
  EXPECT_FALSE(t.selection());
}

TEST(PlayerTable, TwoHundredFiftyFivePlayers) {
  std::vector<A2sPlayer> players;
  // Scores repeat every seven players, which gives large groups of ties for the position
  // tie-break.
  for (int i = 0; i < 255; ++i) players.push_back(a2s_player("p" + std::to_string(i), i % 7));
  PlayerTable t;
  t.set(players, {});
  ASSERT_EQ(t.view().size(), 255u);
  for (std::size_t i = 1; i < t.view().size(); ++i) {
    const auto& a = t.rows()[t.view()[i - 1]];
    const auto& b = t.rows()[t.view()[i]];
    // Comparing neighbours is enough, since the ordering is transitive.
    EXPECT_TRUE(a.score > b.score || (a.score == b.score && a.position < b.position));
  }
}

TEST(RuleValues, NumbersAndTexts) {
  struct Case {
    const char* value;
    std::optional<double> number;
  };
  // The whole trimmed text must be one finite decimal number. "1 2" and "0x10" are refused rather
  // than read up to the first odd character, and "1e999" is refused because it overflows a double.
  const std::vector<Case> cases = {
      {"10", 10},
      {" 2.5 ", 2.5},
      {"1e3", 1000},
      {"-4", -4},
      {"+4", 4},
      {".5", 0.5},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"1e999", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_value(c.value), c.number) << c.value;
}

TEST(RuleTable, ValueOrderFilterAndCopy) {
  RuleTable t;
  std::vector<RuleRow> rows;
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"a", "10"}, {"b", "2.5"}, {"c", "abc"}, {"d", "1e3"}, {"e", "inf"}, {"f", ""}};
  for (const auto& [n, v] : rules) rows.push_back(make_rule_row(n, v));
  t.set_rows(std::move(rows));
  t.sort_by(RuleTable::kValue);
  // Numbers come first, by size (2.5, 10, 1000), then the other values as text, with the empty one
  // leading. "inf" counts as text.
  EXPECT_EQ(view_values(t), (std::vector<std::string>{"2.5", "10", "1e3", "", "abc", "inf"}));
  t.sort_by(RuleTable::kValue);
  EXPECT_EQ(view_values(t), (std::vector<std::string>{"inf", "abc", "", "1e3", "10", "2.5"}));
  // Sorting reorders only the view, so index 5 is still the sixth rule passed in.
  EXPECT_EQ(t.rows()[5].label, "f, empty");

  RuleTable f;
  std::vector<RuleRow> more;
  for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
           {"sv_gravity", "800"}, {"mp_x", "SV_y"}, {"Other", "TRUE"}, {"SV_B", "1"}}) {
    more.push_back(make_rule_row(n, v));
  }
  f.set_rows(std::move(more));
  // The query is trimmed and lowercased, then searched for in names and values: mp_x matches
  // through its value "SV_y".
  EXPECT_TRUE(f.set_query(" SV_ "));
  EXPECT_EQ(f.query(), "sv_");
  EXPECT_EQ(f.view().size(), 3u);
  // False means the normalised query is unchanged, as " SV_ " was already stored as "sv_".
  EXPECT_FALSE(f.set_query("sv_"));
  EXPECT_TRUE(f.set_query("true"));
  ASSERT_EQ(f.view().size(), 1u);
  EXPECT_EQ(f.rows()[f.view()[0]].name, "Other");
  EXPECT_TRUE(f.set_query(""));
  for (std::size_t p = 0; p < f.view().size(); ++p) {
    if (f.rows()[f.view()[p]].name == "sv_gravity") f.select(p);
  }
  EXPECT_EQ(f.copy_text(), "sv_gravity \"800\"");
  f.set_query("true");  // the selected rule is hidden: nothing to copy
  EXPECT_FALSE(f.copy_text());
  EXPECT_FALSE(f.selected_position());
  // The filter hides a selection without clearing it, so it returns with the row.
  f.set_query("");
  EXPECT_EQ(f.copy_text(), "sv_gravity \"800\"");
}

TEST(RuleTable, NameOrderIgnoresCaseAndTiesByName) {
  RuleTable t;
  std::vector<RuleRow> rows;
  for (const auto& [n, v] :
       std::vector<std::pair<std::string, std::string>>{{"b", "1"}, {"B", "1"}, {"a", "1"}}) {
    rows.push_back(make_rule_row(n, v));
  }
  t.set_rows(std::move(rows));
  std::vector<std::string> names;
  for (auto i : t.view()) names.push_back(t.rows()[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "b"}));
  t.sort_by(RuleTable::kName);
  names.clear();
  for (auto i : t.view()) names.push_back(t.rows()[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "a"}));  // ties stay ascending by name
  t.sort_by(RuleTable::kValue);                                 // all equal values: by name
  names.clear();
  for (auto i : t.view()) names.push_back(t.rows()[i].name);
  // The tie-break by name is case-sensitive, so "B" precedes "a", unlike in the name column's own
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

}  // namespace
