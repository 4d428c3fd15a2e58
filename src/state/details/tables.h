#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/a2s/types.h"

// The player and rule tables of the selected server: rows in arrival order, and a view of
// row indices that a stable sort with a total order (tie-breaks) keeps in display order.
// Selections are remembered by name, so they survive refreshes and re-sorting; a player also
// keeps its place among the players of the same name, since names need not be unique.
namespace state::details {

// One player of an A2S answer: name (may be empty), score, time on the server.
using A2sPlayer = qlm_core::a2s::Player;

// One player of a parsed RCON "status" reply, as the status feed hands it over.
struct RconPlayer {
  std::optional<std::int64_t> user_id;
  std::string name;
  std::string unique_id;  // as the reply gave it; may be empty
  bool bot = false;       // the unique id is "BOT"
  bool steam_id = false;  // the unique id was recognised as a Steam ID
  bool operator==(const RconPlayer&) const = default;
};

struct PlayerRow {
  std::string lower_name;
  std::string name;
  std::string display_name;  // "(connecting)" for an empty name
  std::string position_text;
  std::string score_text;
  std::string time_text;     // "1:02:05"
  std::string user_id_text;  // empty without a paired status player
  std::string unique_id_text;
  std::string label;
  std::uint64_t position = 0;  // 1-based, in the answer
  double seconds = 0;
  std::int32_t score = 0;
  bool steam_id = false;
  bool bot = false;
};

struct RuleRow {
  std::optional<double> numeric;
  std::string lower_name;
  std::string lower_value;
  std::string name;
  std::string value;
  std::string label;
};

// "{}:{:02}:{:02}" of the whole seconds; hours are neither limited nor padded.
std::string time_text(std::uint64_t whole_seconds);

// The value read as a finite decimal number (surrounding white space removed, optional sign,
// fraction and exponent); none for anything else, the words for infinity and NaN included.
std::optional<double> numeric_value(std::string_view value);

// For each name in order, the index of its paired status player: exact names first, then
// trimmed lower-case names; every player pairs once, empty names never.
std::vector<std::optional<std::size_t>> match_players(std::span<const std::string> names,
                                                      std::span<const RconPlayer> status);

PlayerRow make_player_row(std::size_t index, const A2sPlayer& player, const RconPlayer* pair);
RuleRow make_rule_row(std::string name, std::string value);

class PlayerTable {
 public:
  enum Column : std::uint8_t { kPosition = 0, kName = 1, kScore = 2, kTime = 3 };

  // Rebuilds the rows from the answer's players, paired with the status players, and
  // re-sorts; the selection stays while its name is listed as often as when it was chosen.
  void set(std::span<const A2sPlayer> players, std::span<const RconPlayer> status);
  void resort();
  void clear();
  // The same column flips the direction; another starts descending for score and time.
  void sort_by(std::uint8_t column);
  // The player at this view position by name and place among that name's players; outside
  // the view clears the selection.
  void select(std::size_t position);

  const std::vector<PlayerRow>& rows() const { return rows_; }
  const std::vector<std::size_t>& view() const { return view_; }
  const std::optional<std::string>& selection() const { return selection_; }
  std::uint8_t sort_column() const { return sort_column_; }
  bool descending() const { return descending_; }
  // The view position of the selected player.
  std::optional<std::size_t> selected_position() const;
  const PlayerRow* selected_row() const;
  // How many listed players have this name.
  std::size_t name_count(std::string_view name) const;
  // The selected player's name; none without a selected row or for an empty name.
  std::optional<std::string> copy_text() const;

 private:
  std::vector<PlayerRow> rows_;
  std::vector<std::size_t> view_;
  std::optional<std::string> selection_;
  // Among the rows named as the selection, in answer order: which one, and how many there
  // were when it was chosen.
  std::size_t selection_place_ = 0;
  std::size_t selection_count_ = 0;
  std::uint8_t sort_column_ = kScore;
  bool descending_ = true;
};

class RuleTable {
 public:
  enum Column : std::uint8_t { kName = 0, kValue = 1 };

  void set_rows(std::vector<RuleRow> rows);
  // Empties the rows and the view and clears the selection; the query stays.
  void clear();
  void refresh();
  // Stores the trimmed lower-case query; false (and nothing changes) when it is the same.
  bool set_query(std::string_view text);
  // The same column flips the direction; another is sorted ascending.
  void sort_by(std::uint8_t column);
  void select(std::size_t position);

  const std::vector<RuleRow>& rows() const { return rows_; }
  const std::vector<std::size_t>& view() const { return view_; }
  const std::string& query() const { return query_; }
  const std::optional<std::string>& selection() const { return selection_; }
  std::uint8_t sort_column() const { return sort_column_; }
  bool descending() const { return descending_; }
  std::optional<std::size_t> selected_position() const;
  const RuleRow* selected_row() const;
  // name "value" of the selected rule; none when it is not shown.
  std::optional<std::string> copy_text() const;

 private:
  std::vector<RuleRow> rows_;
  std::vector<std::size_t> view_;
  std::string query_;
  std::optional<std::string> selection_;
  std::uint8_t sort_column_ = kName;
  bool descending_ = false;
};

}  // namespace state::details
