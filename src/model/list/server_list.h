#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/list/filter.h"
#include "model/list/id_index.h"
#include "model/list/query.h"
#include "model/list/row.h"
#include "model/list/sort.h"
#include "model/selection/selection.h"
#include "model/server/entry.h"
#include "model/server/live.h"

namespace model::list {

// Counts over all entries.
struct ListStats {
  std::uint64_t answered = 0;
  std::uint64_t offline = 0;
  std::uint64_t players = 0;  // answered rows only
  std::uint64_t slots = 0;    // answered rows only
  std::uint64_t demo = 0;
  bool operator==(const ListStats&) const = default;
};

// The same counts over the selected rows.
struct SelectionSummary {
  std::uint64_t selected = 0;
  std::uint64_t answered = 0;
  std::uint64_t offline = 0;
  std::uint64_t players = 0;
  std::uint64_t slots = 0;
  std::uint64_t demo = 0;
  bool operator==(const SelectionSummary&) const = default;
};

// New alias, group and notes of one row; an empty text clears the field.
struct MetaUpdate {
  std::string id;
  std::string alias;
  std::string group;
  std::string notes;
};

// One query result for the row with this id.
using IdResult = std::pair<std::string, server::QueryResult>;

// The RCON bot count of a server address, while its status output is fresh.
using RconBots = std::function<std::optional<std::uint32_t>(std::string_view address)>;

// The model of one server list. entries, live, countries and rows are parallel lists;
// index maps row ids to positions; visible holds the filtered rows in display order.
// Operations keep these invariants; callers read the fields and notify observers.
class ServerList {
 public:
  selection::Selection selection;
  std::vector<server::Entry> entries;
  std::vector<server::Live> live;
  std::vector<std::optional<std::string>> countries;
  std::vector<Row> rows;
  std::vector<std::size_t> visible;
  ListFilter filter;
  Query query;
  std::vector<std::string> groups;
  IdIndex index;
  ListStats stats;
  SortKey sort_key = SortKey::Index;
  bool descending = false;

  ServerList() = default;
  // Fresh live states and no countries.
  ServerList(std::vector<server::Entry> entries, bool descending, SortKey key,
             const CountryLookup& lookup);
  // The three lists must have equal lengths. A large list builds its rows on several
  // threads, so the lookup must be safe to call from them.
  static ServerList from_parts(std::vector<server::Entry> entries, std::vector<server::Live> live,
                               std::vector<std::optional<std::string>> countries, bool descending,
                               SortKey key, const CountryLookup& lookup);

  // Inserts entries whose ids are new, before the demo rows; gives the ids added.
  std::vector<std::string> add(std::vector<server::Entry> incoming, const CountryLookup& lookup);
  // Replaces all entries, keeping the live state, country and selection of ids that stay.
  // The first of several entries with one id wins.
  void replace(std::vector<server::Entry> incoming, const CountryLookup& lookup);
  // Removes the entries with these ids; gives them in list order.
  std::vector<server::Entry> remove_many(std::span<const std::string> ids,
                                         const CountryLookup& lookup);
  // Applies query results of one batch; gives how many named a known row.
  std::size_t apply(std::span<const IdResult> results, std::uint64_t now,
                    const CountryLookup& lookup);
  // Stores a country code and remakes the row; the caller refreshes the view once per batch.
  void set_country(std::string_view id, std::optional<std::string> code,
                   const CountryLookup& lookup);
  bool update_meta(std::string_view id, std::string_view alias, std::string_view group,
                   std::string_view notes, const CountryLookup& lookup);
  std::size_t update_metas(std::span<const MetaUpdate> updates, const CountryLookup& lookup);
  // Copies fresh RCON bot counts into the live states; gives whether any row changed.
  bool sync_rcon_bots(const RconBots& rcon_bots, const CountryLookup& lookup);

  void set_filter(ListFilter next);
  void refresh_view();
  Row make_row(std::size_t position, const CountryLookup& lookup) const;
  bool select_id(std::string_view id);
  std::vector<std::size_t> selected_indices() const;
  SelectionSummary selection_summary() const;
  void collect_groups();
  void rebuild(const CountryLookup& lookup);

  std::optional<std::size_t> position_of(std::string_view id) const;

 private:
  void remake(std::size_t position, const CountryLookup& lookup);
  // refresh_view for a list where only these rows changed (stats already counted).
  void refresh_rows(std::vector<std::size_t> changed);
  bool set_meta(std::string_view id, std::string_view alias, std::string_view group,
                std::string_view notes, const CountryLookup& lookup);
};

}  // namespace model::list
