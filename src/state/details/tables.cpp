/*
 * Builds display rows for players and rules and manages their sorting, filtering and selection. In
 * both tables rows_ keeps the incoming order and view_ lists indices into it in the order shown,
 * so select and selected_position speak of places in the view. New rows or another sort order
 * rebuild the view, as does a changed rules filter. The selection is stored by name and looked up
 * on demand, which lets it follow its row through a rebuild.
 */
#include "state/details/tables.h"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/text/text.h"

namespace state::details {

namespace {

// Reduced to -1, 0 or 1 because the callers negate it for descending order, and negating an
// arbitrary int could overflow.
int compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T>
int compare_numbers(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;  // equal, or unordered
}

double seconds_of(const qlm_core::a2s::Duration& d) {
  return double(d.seconds) + double(d.nanos) / 1e9;
}

}  // namespace

// 3725 gives "1:02:05". Hours are not wrapped into days: 90000 gives "25:00:00".
std::string time_text(std::uint64_t s) {
  return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::optional<double> numeric_value(std::string_view value) {
  std::string_view text = model::text::trim(value);
  // from_chars rejects a leading plus sign, so one is removed here.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-1" is no number.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double number = 0;
  // The whole text must be consumed: "800" is a number, but "1.10.0.5467" stops after "1.10" and
  // is not. Infinity and NaN are refused too, since NaN has no place in a sort order.
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

// Pairs names with status entries in two passes, using each entry at most once. Exact matches for
// all names come first, so a loose match cannot take an entry that belongs to a later name: with
// names "bob", "Bob" and the status "Bob", the second name gets the entry and the first stays
// unpaired. Equal names pair in order.
std::vector<std::optional<std::size_t>> match_players(std::span<const std::string> names,
                                                      std::span<const RconPlayer> status) {
  std::vector<std::optional<std::size_t>> pairs(names.size());
  std::vector<bool> taken(status.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Players without a name are never paired, in either pass.
    if (names[i].empty()) continue;
    for (std::size_t j = 0; j < status.size(); ++j) {
      if (!taken[j] && status[j].name == names[i]) {
        taken[j] = true;
        pairs[i] = j;
        break;
      }
    }
  }
  std::vector<std::string> loose(status.size());
  for (std::size_t j = 0; j < status.size(); ++j) {
    loose[j] = model::text::lower(model::text::trim(status[j].name));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || pairs[i]) continue;
    const std::string key = model::text::lower(model::text::trim(names[i]));
    for (std::size_t j = 0; j < status.size(); ++j) {
      if (!taken[j] && loose[j] == key) {
        taken[j] = true;
        pairs[i] = j;
        break;
      }
    }
  }
  return pairs;
}

PlayerRow make_player_row(std::size_t index, const A2sPlayer& player, const RconPlayer* pair) {
  PlayerRow row;
  row.name = player.name;
  row.lower_name = model::text::lower(player.name);
  row.display_name = player.name.empty() ? "(connecting)" : player.name;
  // The 1-based place in the answer, which also breaks ties when sorting.
  row.position = index + 1;
  row.position_text = std::to_string(row.position);
  row.score = player.score;
  row.score_text = std::to_string(player.score);
  // Sorting uses the fractional seconds, while the text shows whole ones; two rows with the same
  // time text can still have a definite order.
  row.seconds = seconds_of(player.duration);
  row.time_text = time_text(player.duration.seconds);
  if (pair) {
    if (pair->user_id) row.user_id_text = std::to_string(*pair->user_id);
    row.unique_id_text = pair->unique_id;
    row.steam_id = pair->steam_id;
    row.bot = pair->bot;
  }
  row.label = fmt::format("{}, score {}, time {}",
                          player.name.empty() ? std::string("connecting player") : player.name,
                          row.score_text, row.time_text);
  // A bot is announced as such and its unique id is left out of the label.
  if (row.bot) {
    row.label += ", bot";
  } else if (!row.unique_id_text.empty()) {
    row.label += ", " + row.unique_id_text;
  }
  return row;
}

RuleRow make_rule_row(std::string name, std::string value) {
  RuleRow row;
  row.numeric = numeric_value(value);
  row.lower_name = model::text::lower(name);
  row.lower_value = model::text::lower(value);
  row.label = fmt::format("{}, {}", name, value.empty() ? std::string("empty") : value);
  // The moves come last because the lines above still read both strings.
  row.name = std::move(name);
  row.value = std::move(value);
  return row;
}

// --- players ---

void PlayerTable::set(std::span<const A2sPlayer> players, std::span<const RconPlayer> status) {
  std::vector<std::string> names;
  names.reserve(players.size());
  for (const auto& p : players) names.push_back(p.name);
  const auto pairs = match_players(names, status);
  std::vector<PlayerRow> rows;
  rows.reserve(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    // The pointer into status is only used during this call; the row copies what it needs.
    rows.push_back(make_player_row(i, players[i], pairs[i] ? &status[*pairs[i]] : nullptr));
  }
  rows_ = std::move(rows);
  resort();
}

void PlayerTable::resort() {
  view_.resize(rows_.size());
  // Starting again from the incoming order makes the result independent of the previous sort.
  for (std::size_t i = 0; i < view_.size(); ++i) view_[i] = i;
  const auto key = [this](const PlayerRow& a, const PlayerRow& b) {
    switch (sort_column_) {
      case kPosition:
        return compare_numbers(a.position, b.position);
      case kName:
        return compare_bytes(a.lower_name, b.lower_name);
      case kScore:
        return compare_numbers(a.score, b.score);
      default:
        return compare_numbers(a.seconds, b.seconds);
    }
  };
  std::stable_sort(view_.begin(), view_.end(), [&](std::size_t x, std::size_t y) {
    const PlayerRow& a = rows_[x];
    const PlayerRow& b = rows_[y];
    int c = key(a, b);
    // Only the key is reversed. Ties keep ascending positions in both directions, so equal scores
    // do not swap when the order is flipped.
    if (descending_) c = -c;
    if (c != 0) return c < 0;
    return a.position < b.position;
  });
  // Another player of the same name came or went: which one was chosen is no longer known.
  if (selection_ && name_count(*selection_) != selection_count_) selection_.reset();
}

// The sort column and direction survive, so the next server's players appear in the order the user
// chose.
void PlayerTable::clear() {
  rows_.clear();
  view_.clear();
  selection_.reset();
}

void PlayerTable::sort_by(std::uint8_t column) {
  if (column > kTime) return;
  if (column == sort_column_) {
    descending_ = !descending_;
  } else {
    sort_column_ = column;
    // A newly chosen score or time column starts with the highest value; the others start
    // ascending. Choosing the same column again flips the direction.
    descending_ = column == kScore || column == kTime;
  }
  resort();
}

void PlayerTable::select(std::size_t position) {
  if (position >= view_.size()) {
    selection_.reset();
    return;
  }
  const std::size_t at = view_[position];
  const std::string& name = rows_[at].name;
  // Names can repeat, so the place among equal names is kept as well, counted in incoming order.
  // For Bob, Ann, Bob, selecting the last row stores place 1 and count 2.
  selection_place_ = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (rows_[i].name == name) ++selection_place_;
  }
  selection_count_ = name_count(name);
  selection_ = name;
}

std::size_t PlayerTable::name_count(std::string_view name) const {
  return std::size_t(std::count_if(rows_.begin(), rows_.end(),
                                   [&](const PlayerRow& r) { return r.name == name; }));
}

std::optional<std::size_t> PlayerTable::selected_position() const {
  if (!selection_) return std::nullopt;
  std::optional<std::size_t> row;
  std::size_t place = 0;
  for (std::size_t i = 0; i < rows_.size() && !row; ++i) {
    // The place advances only on a name match, because && skips the increment otherwise. With
    // place 1 the first Bob is passed over and the second is taken.
    if (rows_[i].name == *selection_ && place++ == selection_place_) row = i;
  }
  if (!row) return std::nullopt;
  const auto it = std::find(view_.begin(), view_.end(), *row);
  if (it == view_.end()) return std::nullopt;
  return std::size_t(it - view_.begin());
}

const PlayerRow* PlayerTable::selected_row() const {
  auto at = selected_position();
  return at ? &rows_[view_[*at]] : nullptr;
}

std::optional<std::string> PlayerTable::copy_text() const {
  const PlayerRow* row = selected_row();
  // A nameless player shows a placeholder, which is not copied.
  if (!row || row->name.empty()) return std::nullopt;
  return row->name;
}

// --- rules ---

void RuleTable::set_rows(std::vector<RuleRow> rows) {
  // The current filter, sort order and selected name apply to the new rows as well.
  rows_ = std::move(rows);
  refresh();
}

// The filter text and sort order stay in force for the next rows.
void RuleTable::clear() {
  rows_.clear();
  view_.clear();
  selection_.reset();
}

void RuleTable::refresh() {
  view_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const RuleRow& r = rows_[i];
    // The query is already trimmed and lower case, so this search ignores case. A hit in either
    // the name or the value is enough.
    if (query_.empty() || r.lower_name.find(query_) != std::string::npos ||
        r.lower_value.find(query_) != std::string::npos) {
      view_.push_back(i);
    }
  }
  const auto key = [this](const RuleRow& a, const RuleRow& b) {
    if (sort_column_ == kName) return compare_bytes(a.lower_name, b.lower_name);
    // Numbers compare by value, so "25" comes before "100", and they come ahead of text.
    // Descending order reverses that too and puts text first.
    if (a.numeric && b.numeric) return compare_numbers(*a.numeric, *b.numeric);
    if (a.numeric) return -1;
    if (b.numeric) return 1;
    return compare_bytes(a.lower_value, b.lower_value);
  };
  std::stable_sort(view_.begin(), view_.end(), [&](std::size_t x, std::size_t y) {
    const RuleRow& a = rows_[x];
    const RuleRow& b = rows_[y];
    int c = key(a, b);
    if (descending_) c = -c;
    if (c != 0) return c < 0;
    // Equal keys fall back to the ascending name in both directions.
    return a.name < b.name;
  });
}

bool RuleTable::set_query(std::string_view text) {
  // Comparing the normalized text means that going from "grav" to " GRAV " changes nothing and
  // skips the rebuild.
  std::string next = model::text::lower(model::text::trim(text));
  if (next == query_) return false;
  query_ = std::move(next);
  refresh();
  return true;
}

void RuleTable::sort_by(std::uint8_t column) {
  if (column > kValue) return;
  if (column == sort_column_) {
    descending_ = !descending_;
  } else {
    sort_column_ = column;
    descending_ = false;
  }
  refresh();
}

void RuleTable::select(std::size_t position) {
  if (position < view_.size()) {
    // Only the name is stored, without an occurrence count as for players; the lookup takes the
    // first shown row with that name.
    selection_ = rows_[view_[position]].name;
  } else {
    selection_.reset();
  }
}

std::optional<std::size_t> RuleTable::selected_position() const {
  if (!selection_) return std::nullopt;
  for (std::size_t i = 0; i < view_.size(); ++i) {
    if (rows_[view_[i]].name == *selection_) return i;
  }
  // A filter can hide the selected rule. The name is kept, so the selection returns when the rule
  // is shown again.
  return std::nullopt;
}

const RuleRow* RuleTable::selected_row() const {
  auto at = selected_position();
  return at ? &rows_[view_[*at]] : nullptr;
}

std::optional<std::string> RuleTable::copy_text() const {
  const RuleRow* row = selected_row();
  if (!row) return std::nullopt;
  // Produces the form sv_gravity "800", with the value in quotes even when it is empty.
  return fmt::format("{} \"{}\"", row->name, row->value);
}

}  // namespace state::details
