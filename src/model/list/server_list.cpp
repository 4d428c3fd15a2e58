/*
 * Keeps entries, live states, countries and rows in vectors that share one position per entry, and
 * in visible_ the positions that pass the filter, in sort order. Changes to the set of entries end
 * in rebuild, which renews the version, id index, rows, groups and view. New results remake single
 * rows, which refresh_rows merges back into the order, or refresh_view starts over when many
 * changed. On a large list, request_filter and request_sort start a job that step_view advances in
 * time slices. Until it finishes, visible_ follows shown_key_ and shown_descending_, not the
 * requested sort, and rows changed meanwhile are collected in pending_.touched.
 */
#include "model/list/server_list.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <unordered_set>

#include "model/list/chunks.h"
#include "model/text/text.h"

namespace model::list {

namespace {

// Strings and views of the same text hash alike, as mixed lookup requires. The sets using this
// hold views, so the strings behind them must stay in place while a set is in use.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

using IdSet = std::unordered_set<std::string_view, StringHash, std::equal_to<>>;

std::optional<std::string> trimmed_or_none(std::string_view text) {
  std::string_view t = text::trim(text);
  // Blank input becomes nullopt, so clearing a field removes the value instead of storing an empty
  // one.
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// CR LF and lone CR become LF; trailing white space goes, leading white space stays.
std::optional<std::string> normalised_notes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // The LF of a CR LF pair is skipped because the CR has already written it: "a", CR, LF, "b",
      // CR, "c" becomes three lines, not four.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  out.resize(text::trim_end(out).size());
  if (out.empty()) return std::nullopt;
  return out;
}

// Adds a row's share of the counts (demo rows are counted apart), or takes it away again.
void count_row(ListStats& stats, const Row& row, bool add) {
  ListStats share;
  if (row.answered) {
    share.answered = 1;
    // An unknown count is -1; it is raised to 0 first, as the unsigned cast would turn it into a
    // huge number.
    share.players = static_cast<std::uint64_t>(std::max<std::int64_t>(row.players, 0));
    share.slots = static_cast<std::uint64_t>(std::max<std::int64_t>(row.max_players, 0));
  } else if (row.offline) {
    share.offline = 1;
  }
  if (add) {
    stats.answered += share.answered;
    stats.offline += share.offline;
    stats.players += share.players;
    stats.slots += share.slots;
  } else {
    stats.answered -= share.answered;
    stats.offline -= share.offline;
    stats.players -= share.players;
    stats.slots -= share.slots;
  }
}

// Beyond this share of the list a batch re-sorts the whole view: merging would cost as much.
constexpr std::size_t kMergeShare = 8;

// Shared by all lists, so a list put in place of another never repeats its version.
std::atomic<std::uint64_t> next_entries_version{1};

}  // namespace

ServerList::ServerList(std::vector<server::Entry> incoming, bool desc, SortKey key,
                       const CountryLookup& lookup)
    : entries_(std::move(incoming)), sort_key_(key), descending_(desc) {
  // The parallel vectors need their full size before rebuild, which reads them at each entry's
  // position.
  live_.resize(entries_.size());
  countries_.resize(entries_.size());
  selection_.resize(entries_.size());
  rebuild(lookup);
}

ServerList ServerList::from_parts(std::vector<server::Entry> entries,
                                  std::vector<server::Live> live,
                                  std::vector<std::optional<std::string>> countries,
                                  bool descending, SortKey key, const CountryLookup& lookup) {
  assert(live.size() == entries.size() && countries.size() == entries.size());
  ServerList list;
  list.entries_ = std::move(entries);
  list.live_ = std::move(live);
  list.countries_ = std::move(countries);
  // The assert is gone when NDEBUG is defined, so the vectors are also cut or padded to length
  // here; remake can then index them by entry position.
  list.live_.resize(list.entries_.size());
  list.countries_.resize(list.entries_.size());
  list.selection_.resize(list.entries_.size());
  list.sort_key_ = key;
  list.descending_ = descending;
  // As rebuild, but the rows of a large list are built on several threads: at start-up
  // this is most of the time before the first frame.
  list.bump_entries_version();
  list.index_.rebuild(list.entries_);
  list.rows_.resize(list.entries_.size());
  // Each call of the lambda writes only rows_[begin, end) and reads the rest, so the chunks need
  // no lock. rows_ must have its final size beforehand. `lookup` is shared by the threads, so its
  // flag and region must allow concurrent calls.
  for_each_chunk(list.rows_.size(), [&list, &lookup](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) list.remake(i, lookup);
  });
  list.collect_groups();
  list.refresh_view();
  return list;
}

std::optional<std::size_t> ServerList::position_of(std::string_view id) const {
  return index_.find(entries_, id);
}

// Rebuilds the texts and values of one row from the data at its position. Order, filter result and
// counts are left as they are, so callers refresh those themselves. The row is numbered from 1.
void ServerList::remake(std::size_t position, const CountryLookup& lookup) {
  row_text_into(rows_[position], position + 1, entries_[position], live_[position],
                countries_[position], lookup);
}

void ServerList::bump_entries_version() {
  // Relaxed order is enough, because the number only has to be unique; it does not publish other
  // data to another thread.
  entries_version_ = next_entries_version.fetch_add(1, std::memory_order_relaxed);
}

// Run this after positions have shifted: the row numbers and the id index depend on them. The
// vectors for live states and countries must already match entries_ in length. The view comes
// last, since it reads the finished rows.
void ServerList::rebuild(const CountryLookup& lookup) {
  bump_entries_version();
  index_.rebuild(entries_);
  // Rows are remade in place so their buffers are reused.
  rows_.resize(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) remake(i, lookup);
  collect_groups();
  refresh_view();
}

// Adds the entries whose ids are new and returns those ids in their incoming order. They go in
// front of the first demo entry, or at the end if there is none.
std::vector<std::string> ServerList::add(std::vector<server::Entry> incoming,
                                         const CountryLookup& lookup) {
  std::vector<bool> keep(incoming.size(), false);
  IdSet seen;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const std::string& id = incoming[i].id;
    // With "a" in the list, an incoming a, b, b, c keeps the first b and c.
    if (position_of(id) || !seen.insert(id).second) continue;
    keep[i] = true;
    ++kept;
  }
  if (kept == 0) return {};
  // The views in `seen` point at ids in `incoming`, which are about to be moved.
  seen.clear();

  auto first_demo =
      std::find_if(entries_.begin(), entries_.end(), [](const server::Entry& e) { return e.demo; });
  const auto at = static_cast<std::size_t>(first_demo - entries_.begin());
  // The kept entries close up in place, and an empty list takes them whole: entries are
  // large, and every copy of the batch is written to fresh memory.
  std::vector<std::string> ids;
  ids.reserve(kept);
  std::size_t next = 0;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (!keep[i]) continue;
    ids.push_back(incoming[i].id);
    // Kept entries slide down over skipped ones: if only items 1 and 2 are kept, they move to 0
    // and 1. The test avoids moving an entry onto itself.
    if (next != i) incoming[next] = std::move(incoming[i]);
    ++next;
  }
  incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(next), incoming.end());
  const auto offset = static_cast<std::ptrdiff_t>(at);
  if (entries_.empty()) {
    entries_ = std::move(incoming);
  } else {
    entries_.insert(entries_.begin() + offset, std::make_move_iterator(incoming.begin()),
                    std::make_move_iterator(incoming.end()));
  }
  // Live states, countries and the selection get a gap of the same size at the same place;
  // otherwise later entries would be paired with another entry's data.
  live_.insert(live_.begin() + offset, kept, server::Live{});
  countries_.insert(countries_.begin() + offset, kept, std::nullopt);
  selection_.insert(at, kept);
  rebuild(lookup);
  return ids;
}

void ServerList::replace(std::vector<server::Entry> incoming, const CountryLookup& lookup) {
  // A repeated id would leave one of its rows without answers: keep the first only.
  IdSet seen;
  std::vector<server::Entry> fresh;
  fresh.reserve(incoming.size());
  for (auto& entry : incoming) {
    if (seen.contains(std::string_view(entry.id))) continue;
    fresh.push_back(std::move(entry));  // reserved: the views stay valid
    // The view must be of the id in `fresh`: the moved-from string in `incoming` may now be empty.
    seen.insert(fresh.back().id);
  }
  seen.clear();

  std::vector<server::Live> next_live(fresh.size());
  std::vector<std::optional<std::string>> next_countries(fresh.size());
  std::vector<std::optional<std::size_t>> old_to_new(entries_.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    // position_of searches the old entries through the old index, so neither may be replaced
    // before this loop is done.
    auto old = position_of(fresh[i].id);
    if (!old) continue;
    next_live[i] = std::move(live_[*old]);
    next_countries[i] = std::move(countries_[*old]);
    // Ids in `fresh` are unique, so each old state is moved at most once. From a, b, c to c, a the
    // map is 1, none, 0.
    old_to_new[*old] = i;
  }
  selection_.remap(old_to_new, fresh.size());
  entries_ = std::move(fresh);
  live_ = std::move(next_live);
  countries_ = std::move(next_countries);
  rebuild(lookup);
}

// Takes out the entries with the given ids and returns them in list order; unknown ids are
// ignored. If the focused entry goes, the selection moves to a neighbour on show.
std::vector<server::Entry> ServerList::remove_many(std::span<const std::string> ids,
                                                   const CountryLookup& lookup) {
  IdSet wanted(ids.begin(), ids.end());
  std::vector<bool> marked(entries_.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (wanted.contains(std::string_view(entries_[i].id))) marked[i] = any = true;
  }
  if (!any) return {};

  // The neighbour is the next surviving row below the focus, else the nearest one above. With 4,
  // 2, 7, 1 on show, focus on 2, and 2 and 7 removed, it is 1; if 1 goes too, it is 4. A focused
  // row that is filtered out gives no successor.
  std::optional<std::size_t> successor;
  const auto focus = selection_.focus();
  if (focus && *focus < marked.size() && marked[*focus]) {
    auto it = std::find(visible_.begin(), visible_.end(), *focus);
    if (it != visible_.end()) {
      auto after = std::find_if(it + 1, visible_.end(), [&](std::size_t i) { return !marked[i]; });
      if (after != visible_.end()) {
        successor = *after;
      } else {
        for (auto back = it; back != visible_.begin();) {
          --back;
          if (!marked[*back]) {
            successor = *back;
            break;
          }
        }
      }
    }
  }

  std::vector<server::Entry> removed;
  std::vector<std::optional<std::size_t>> old_to_new(entries_.size());
  std::size_t write = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (marked[i]) {
      removed.push_back(std::move(entries_[i]));
      continue;
    }
    // `write` does not run ahead of `i`, so no unread entry is overwritten. Removing position 1 of
    // four gives the map 0, none, 1, 2.
    old_to_new[i] = write;
    if (write != i) {
      entries_[write] = std::move(entries_[i]);
      live_[write] = std::move(live_[i]);
      countries_[write] = std::move(countries_[i]);
    }
    ++write;
  }
  entries_.resize(write);
  live_.resize(write);
  countries_.resize(write);
  selection_.remap(old_to_new, write);
  // `successor` is an old position and has to be translated. It was not marked, so its entry in
  // the map is set.
  if (successor) selection_.select_only(*old_to_new[*successor]);
  rebuild(lookup);
  return removed;
}

std::size_t ServerList::apply(std::span<const IdResult> results, std::uint64_t now,
                              const CountryLookup& lookup) {
  std::vector<std::size_t> changed;
  changed.reserve(results.size());
  for (const auto& [id, result] : results) {
    auto position = position_of(id);
    if (!position) continue;
    // The row's old share must leave the counts before remake changes the row, or a different
    // amount would be taken away than was once added. This also keeps the counts right when an id
    // occurs twice.
    count_row(stats_, rows_[*position], false);
    live_[*position].apply(result, now);
    remake(*position, lookup);
    count_row(stats_, rows_[*position], true);
    changed.push_back(*position);
  }
  // Noted before refresh_rows, which consumes `changed` and may start a new job. That job clears
  // the list again, as it reads the remade rows from the start.
  if (pending_.job) pending_.touched.insert(pending_.touched.end(), changed.begin(), changed.end());
  const std::size_t applied = changed.size();
  if (applied != 0) refresh_rows(std::move(changed));
  return applied;
}

void ServerList::refresh_rows(std::vector<std::size_t> changed) {
  // A pending order of the rows on show, still reading them, tests every row instead.
  if (pending_.job && pending_.job->reads_shown()) start_job(true);
  // With 800 rows, up to 100 changes are merged and 101 lead to a full refresh. The full refresh
  // also completes a pending job at once.
  if (changed.size() > rows_.size() / kMergeShare) {
    refresh_view();
    return;
  }
  // The other rows keep their order: take the changed ones out, sort them alone and merge
  // them back in. The order is total (ties go by position), so this is the full sort's.
  std::sort(changed.begin(), changed.end());
  // A repeated position would otherwise be inserted into the view twice.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<bool> marked(rows_.size(), false);
  for (std::size_t i : changed) marked[i] = true;
  std::erase_if(visible_, [&marked](std::size_t i) { return marked[i]; });
  std::erase_if(changed,
                [this](std::size_t i) { return !matches(rows_[i], entries_[i], filter_, query_); });
  // The shown order is used, not the requested one: visible_ is still sorted that way while a job
  // is pending, and the binary search below relies on it.
  sort_indices(changed, shown_key_, shown_descending_, rows_);
  // Each changed row finds its place among the kept ones by binary search (a few dozen
  // comparisons per changed row rather than one per shown row); then the kept rows move up
  // from the back, in place, so a large list allocates nothing.
  const auto before = [this](std::size_t a, std::size_t b) {
    return sort_order(shown_key_, shown_descending_, rows_, a, b);
  };
  const std::size_t kept = visible_.size();
  std::vector<std::size_t> places(changed.size());
  auto from = visible_.cbegin();
  for (std::size_t j = 0; j < changed.size(); ++j) {
    // The changed rows are sorted too, so a place cannot lie before the previous one and the
    // search continues from there.
    from = std::upper_bound(from, visible_.cbegin() + static_cast<std::ptrdiff_t>(kept), changed[j],
                            before);
    places[j] = static_cast<std::size_t>(from - visible_.cbegin());
  }
  visible_.resize(kept + changed.size());
  std::size_t end = kept;
  // Going from the back overwrites no kept row before it has moved. With 10, 30, 50 kept and 20,
  // 40 to insert, the places are 1 and 2: 50 moves to index 4, 40 goes to 3, 30 moves to 2 and 20
  // goes to 1.
  for (std::size_t j = changed.size(); j-- > 0;) {
    const auto first = visible_.begin() + static_cast<std::ptrdiff_t>(places[j]);
    std::move_backward(first, visible_.begin() + static_cast<std::ptrdiff_t>(end),
                       visible_.begin() + static_cast<std::ptrdiff_t>(end + j + 1));
    visible_[places[j] + j] = changed[j];
    end = places[j];
  }
  selection_.resize(entries_.size());
  selection_.retain_visible(visible_);
}

void ServerList::set_country(std::string_view id, std::optional<std::string> code,
                             const CountryLookup& lookup) {
  auto position = position_of(id);
  if (!position || countries_[*position] == code) return;
  countries_[*position] = std::move(code);
  bump_entries_version();
  remake(*position, lookup);
  // The view is not refreshed here, but a running job may have read the old row already, so its
  // place is checked again when the job ends.
  if (pending_.job) pending_.touched.push_back(*position);
}

bool ServerList::set_meta(std::string_view id, std::string_view alias, std::string_view group,
                          std::string_view notes, const CountryLookup& lookup) {
  auto position = position_of(id);
  if (!position) return false;
  server::Entry& entry = entries_[*position];
  // The three fields are all overwritten, and a blank one is cleared. Groups and view are not
  // renewed here; update_metas does that once for its whole batch.
  entry.alias = trimmed_or_none(alias);
  entry.group = trimmed_or_none(group);
  entry.notes = normalised_notes(notes);
  bump_entries_version();
  remake(*position, lookup);
  return true;
}

std::size_t ServerList::update_metas(std::span<const MetaUpdate> updates,
                                     const CountryLookup& lookup) {
  std::size_t found = 0;
  for (const auto& u : updates) found += set_meta(u.id, u.alias, u.group, u.notes, lookup);
  if (found != 0) {
    collect_groups();
    refresh_view();
  }
  return found;
}

bool ServerList::sync_rcon_bots(const RconBots& rcon_bots, const CountryLookup& lookup) {
  bool changed = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // An empty `rcon_bots` function counts as "no number known" for each server, so it clears the
    // stored ones.
    std::optional<std::uint32_t> bots = rcon_bots ? rcon_bots(entries_[i].address) : std::nullopt;
    if (bots == live_[i].rcon_bots) continue;
    live_[i].rcon_bots = bots;
    remake(i, lookup);
    changed = true;
  }
  if (changed) refresh_view();
  return changed;
}

void ServerList::set_filter(ListFilter next) {
  // An equal filter still goes on when a job is pending, because the caller expects the view to be
  // up to date on return; refresh_view replaces the job.
  if (next == filter_ && !pending_.job) return;
  // Compared before filter_ is overwritten: the text is parsed again only when it differs.
  if (next.text != filter_.text) query_ = Query::parse(next.text);
  filter_ = std::move(next);
  refresh_view();
}

void ServerList::request_filter(ListFilter next) {
  if (next == filter_) return;
  if (next.text != filter_.text) query_ = Query::parse(next.text);
  // The filter takes effect as the target at once, while visible_ keeps its old rows until
  // step_view finishes the job.
  filter_ = std::move(next);
  if (rows_.size() < kSlicedViewFrom) {
    refresh_view();
  } else {
    start_job(true);
  }
}

void ServerList::request_sort(SortKey key, bool descending) {
  if (key == sort_key_ && descending == descending_) return;
  sort_key_ = key;
  descending_ = descending;
  if (rows_.size() >= kSlicedViewFrom) {
    // A pending filter is still to be applied: the new job tests every row too.
    start_job(pending_.job && pending_.rescan);
  } else if (pending_.job) {
    refresh_view();
  } else {
    // The same rows stay on show, so a small list only needs its visible positions sorted again.
    shown_key_ = key;
    shown_descending_ = descending;
    sort_indices(visible_, sort_key_, descending_, rows_);
  }
}

// With `rescan` the job tests every row against the filter; without it, it only reorders the rows
// on show. Earlier touched rows are forgotten because the new job reads current data.
void ServerList::start_job(bool rescan) {
  pending_.touched.clear();
  auto job = std::make_unique<ViewJob>(filter_, query_, sort_key_, descending_, !rescan);
  // The old job hands over its buffers before it is replaced and destroyed.
  if (pending_.job) job->reuse_buffers(std::move(*pending_.job));
  pending_.job = std::move(job);
  pending_.rescan = rescan;
}

void ServerList::cancel_job() {
  // pending_.rescan can stay as it is: it is read only while a job exists, and start_job sets it.
  pending_.job.reset();
  pending_.touched.clear();
}

// Returns true when no work is left and false when it must be called again.
bool ServerList::step_view(std::chrono::steady_clock::time_point until) {
  if (!pending_.job) return true;
  if (!pending_.job->step(rows_, entries_, visible_, until)) return false;
  // The order and the touched rows are taken out first, since cancel_job destroys the one and
  // clears the other.
  std::vector<std::size_t> order = pending_.job->take();
  std::vector<std::size_t> touched = std::move(pending_.touched);
  cancel_job();
  if (touched.size() > rows_.size() / kMergeShare) {
    // Too much changed meanwhile to put right row by row.
    refresh_view();
    return true;
  }
  visible_ = std::move(order);
  // These must be set before refresh_rows, which merges the touched rows by the shown order.
  shown_key_ = sort_key_;
  shown_descending_ = descending_;
  // Rows remade meanwhile take their places by what they hold now.
  if (!touched.empty()) {
    refresh_rows(std::move(touched));
    return true;
  }
  selection_.resize(entries_.size());
  selection_.retain_visible(visible_);
  return true;
}

// Computes view and counts afresh from the rows. It applies the latest filter and sort, so
// whatever a cancelled job was to do is done here.
void ServerList::refresh_view() {
  cancel_job();
  shown_key_ = sort_key_;
  shown_descending_ = descending_;
  visible_.clear();
  stats_ = {};
  kept_end_ = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    // Hidden rows count as well: the totals cover the list, not just the view.
    count_row(stats_, row, true);
    stats_.demo += entries_[i].demo;
    // Ends up one past the last entry that is not a demo: two real entries followed by a demo give
    // 2.
    if (!entries_[i].demo) kept_end_ = i + 1;
    if (matches(row, entries_[i], filter_, query_)) visible_.push_back(i);
  }
  sort_indices(visible_, sort_key_, descending_, rows_);
  selection_.resize(entries_.size());
  selection_.retain_visible(visible_);
}

void ServerList::set_sort(SortKey key, bool descending) {
  if (key == sort_key_ && descending == descending_ && !pending_.job) return;
  sort_key_ = key;
  descending_ = descending;
  if (pending_.job) {
    // A pending job may carry a filter change too, so sorting the rows on show would not be
    // enough.
    refresh_view();
    return;
  }
  shown_key_ = key;
  shown_descending_ = descending;
  sort_indices(visible_, sort_key_, descending_, rows_);
}

bool ServerList::select_id(std::string_view id) {
  auto position = position_of(id);
  if (!position) return false;
  select_only(*position);
  return true;
}

void ServerList::select_only(std::size_t index) {
  selection_.resize(entries_.size());
  selection_.select_only(index);
}

void ServerList::extend_selection(std::size_t position, std::uint8_t mode) {
  selection_.extend(visible_, position, mode);
}

void ServerList::select_all_visible() {
  selection_.select_all(visible_);
}

void ServerList::focus_entry(std::size_t index) {
  selection_.set_focus(index);
}

void ServerList::collapse_selection() {
  if (auto focus = selection_.focus()) selection_.select_only(*focus);
}

std::vector<std::size_t> ServerList::selected_indices() const {
  auto out = selection_.selected_in(visible_);
  const auto focus = selection_.focus();
  // With nothing selected on show, the focused entry stands in, so selection_summary describes
  // that one.
  if (out.empty() && focus && *focus < entries_.size()) out.push_back(*focus);
  return out;
}

SelectionSummary ServerList::selection_summary() const {
  SelectionSummary summary;
  for (std::size_t i : selected_indices()) {
    const Row& row = rows_[i];
    ++summary.selected;
    if (row.answered) {
      ++summary.answered;
      summary.players += static_cast<std::uint64_t>(std::max<std::int64_t>(row.players, 0));
      summary.slots += static_cast<std::uint64_t>(std::max<std::int64_t>(row.max_players, 0));
    } else if (row.offline) {
      ++summary.offline;
    }
    summary.demo += entries_[i].demo;
  }
  return summary;
}

void ServerList::collect_groups() {
  IdSet seen;
  std::vector<std::pair<std::string, std::string>> named;  // lower case, name
  for (const auto& entry : entries_) {
    // Names are told apart exactly, so "EU" and "eu" both stay. The views in `seen` are into
    // entries_, which does not change here.
    if (entry.group && seen.insert(*entry.group).second) {
      named.emplace_back(text::lower(*entry.group), *entry.group);
    }
  }
  // Sorting by the lower-case form puts such variants side by side, and the stable sort keeps them
  // in order of first appearance.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  groups_.clear();
  groups_.reserve(named.size());
  for (auto& [key, name] : named) groups_.push_back(std::move(name));
}

}  // namespace model::list
