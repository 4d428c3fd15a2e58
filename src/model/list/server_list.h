#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
#include "model/list/view_job.h"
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

// From this many rows on, request_filter and request_sort work in slices: a full pass over
// fewer rows takes well under a frame.
inline constexpr std::size_t kSlicedViewFrom = 4096;

// The RCON bot count of a server address, while its status output is fresh.
using RconBots = std::function<std::optional<std::uint32_t>(std::string_view address)>;

// The model of one server list. Entries, live states, countries, rows and selection flags
// are parallel lists; the id index maps row ids to positions; visible holds the filtered rows
// in display order. Only the operations below change them, so these invariants always hold;
// callers read through the accessors and notify observers.
class ServerList {
 public:
  ServerList() = default;
  // Fresh live states and no countries.
  ServerList(std::vector<server::Entry> entries, bool descending, SortKey key,
             const CountryLookup& lookup);
  // The three lists must have equal lengths. A large list builds its rows on several
  // threads, so the lookup must be safe to call from them.
  static ServerList from_parts(std::vector<server::Entry> entries, std::vector<server::Live> live,
                               std::vector<std::optional<std::string>> countries, bool descending,
                               SortKey key, const CountryLookup& lookup);

  const std::vector<server::Entry>& entries() const { return entries_; }
  // The entries up to the last that is not a demo row: all a file keeps of them, without a
  // pass over the demo rows after it.
  std::span<const server::Entry> kept_entries() const {
    return std::span(entries_).first(kept_end_);
  }
  const std::vector<server::Live>& live() const { return live_; }
  const std::vector<std::optional<std::string>>& countries() const { return countries_; }
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<std::size_t>& visible() const { return visible_; }
  const selection::Selection& selection() const { return selection_; }
  // The filter and order asked for last; the rows on show follow them once no view is
  // pending.
  const ListFilter& filter() const { return filter_; }
  const Query& query() const { return query_; }
  const std::vector<std::string>& groups() const { return groups_; }
  const ListStats& stats() const { return stats_; }
  SortKey sort_key() const { return sort_key_; }
  bool descending() const { return descending_; }
  // Changes whenever entries or countries may have changed (never for answers, selection,
  // filter or sort), and is never the same for two lists: readers that scan every entry
  // skip the scan while it stays.
  std::uint64_t entries_version() const { return entries_version_; }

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
  std::size_t update_metas(std::span<const MetaUpdate> updates, const CountryLookup& lookup);
  // Copies fresh RCON bot counts into the live states; gives whether any row changed.
  bool sync_rcon_bots(const RconBots& rcon_bots, const CountryLookup& lookup);

  // Filter and order at once.
  void set_filter(ListFilter next);
  // Orders the visible rows anew when the order changed.
  void set_sort(SortKey key, bool descending);
  // The same for a view worked out by step_view a slice at a time (a small list's at
  // once). The rows on show stay as they are until it is done; a newer request replaces an
  // unfinished one.
  void request_filter(ListFilter next);
  void request_sort(SortKey key, bool descending);
  bool view_pending() const { return pending_.job != nullptr; }
  // Works on the pending view until `until`; true once it is on show (or none is pending).
  bool step_view(std::chrono::steady_clock::time_point until);
  // Filters and orders every row now, in place of any pending view.
  void refresh_view();
  void rebuild(const CountryLookup& lookup);

  // Selection changes. Positions are display rows (indices into visible), indices are
  // entries; the view is not refreshed, so a hidden focus stays where it is.
  bool select_id(std::string_view id);
  void select_only(std::size_t index);
  void extend_selection(std::size_t position, std::uint8_t mode);
  void select_all_visible();
  void focus_entry(std::size_t index);
  // The focused entry alone, when there is one.
  void collapse_selection();

  std::vector<std::size_t> selected_indices() const;
  SelectionSummary selection_summary() const;

  std::optional<std::size_t> position_of(std::string_view id) const;

 private:
  // Sets up selection states no user step leads to directly (tests/support).
  friend struct SelectionForTests;

  void remake(std::size_t position, const CountryLookup& lookup);
  void start_job(bool rescan);
  void cancel_job();
  // refresh_view for a list where only these rows changed (stats already counted).
  void refresh_rows(std::vector<std::size_t> changed);
  bool set_meta(std::string_view id, std::string_view alias, std::string_view group,
                std::string_view notes, const CountryLookup& lookup);
  void collect_groups();
  void bump_entries_version();

  selection::Selection selection_;
  std::vector<server::Entry> entries_;
  std::vector<server::Live> live_;
  std::vector<std::optional<std::string>> countries_;
  std::vector<Row> rows_;
  std::vector<std::size_t> visible_;
  ListFilter filter_;
  Query query_;
  std::vector<std::string> groups_;
  IdIndex index_;
  ListStats stats_;
  std::size_t kept_end_ = 0;
  SortKey sort_key_ = SortKey::Index;
  bool descending_ = false;
  // The order of the rows on show, which differs from the one asked for while a view is
  // pending.
  SortKey shown_key_ = SortKey::Index;
  bool shown_descending_ = false;
  // The view being worked out. A copy of the list works its own out afresh.
  struct PendingView {
    std::unique_ptr<ViewJob> job;
    bool rescan = false;  // it tests every row against the filter
    // Rows remade while it was worked out, which it may have seen before the change.
    std::vector<std::size_t> touched;

    PendingView() = default;
    PendingView(PendingView&&) = default;
    PendingView& operator=(PendingView&&) = default;
    PendingView(const PendingView& other)
        : job(other.job ? std::make_unique<ViewJob>(other.job->afresh()) : nullptr), rescan(true) {}
    PendingView& operator=(const PendingView& other) {
      if (this != &other) *this = PendingView(other);
      return *this;
    }
  };
  PendingView pending_;
  std::uint64_t entries_version_ = 0;
};

}  // namespace model::list
