#include "model/list/server_list.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "model/list/chunks.h"
#include "model/text/text.h"

namespace model::list {

namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

using IdSet = std::unordered_set<std::string_view, StringHash, std::equal_to<>>;

std::optional<std::string> trimmed_or_none(std::string_view text) {
  std::string_view t = text::trim(text);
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
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  out.resize(text::trim_end(out).size());
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::size_t> shifted(std::optional<std::size_t> index, std::size_t at,
                                   std::size_t by) {
  if (index && *index >= at) return *index + by;
  return index;
}

std::optional<std::size_t> remapped(std::optional<std::size_t> index,
                                    const std::vector<std::optional<std::size_t>>& to) {
  if (!index || *index >= to.size()) return std::nullopt;
  return to[*index];
}

// Adds a row's share of the counts (demo rows are counted apart), or takes it away again.
void count_row(ListStats& stats, const Row& row, bool add) {
  ListStats share;
  if (row.answered) {
    share.answered = 1;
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

}  // namespace

ServerList::ServerList(std::vector<server::Entry> incoming, bool desc, SortKey key,
                       const CountryLookup& lookup)
    : entries(std::move(incoming)), sort_key(key), descending(desc) {
  live.resize(entries.size());
  countries.resize(entries.size());
  selection.selected.assign(entries.size(), false);
  rebuild(lookup);
}

ServerList ServerList::from_parts(std::vector<server::Entry> entries,
                                  std::vector<server::Live> live,
                                  std::vector<std::optional<std::string>> countries,
                                  bool descending, SortKey key, const CountryLookup& lookup) {
  assert(live.size() == entries.size() && countries.size() == entries.size());
  ServerList list;
  list.entries = std::move(entries);
  list.live = std::move(live);
  list.countries = std::move(countries);
  list.live.resize(list.entries.size());
  list.countries.resize(list.entries.size());
  list.selection.selected.assign(list.entries.size(), false);
  list.sort_key = key;
  list.descending = descending;
  // As rebuild, but the rows of a large list are built on several threads: at start-up
  // this is most of the time before the first frame.
  list.index.rebuild(list.entries);
  list.rows.resize(list.entries.size());
  for_each_chunk(list.rows.size(), [&list, &lookup](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) list.remake(i, lookup);
  });
  list.collect_groups();
  list.refresh_view();
  return list;
}

std::optional<std::size_t> ServerList::position_of(std::string_view id) const {
  return index.find(entries, id);
}

Row ServerList::make_row(std::size_t position, const CountryLookup& lookup) const {
  return row_text(position + 1, entries[position], live[position], countries[position], lookup);
}

void ServerList::remake(std::size_t position, const CountryLookup& lookup) {
  row_text_into(rows[position], position + 1, entries[position], live[position],
                countries[position], lookup);
}

void ServerList::rebuild(const CountryLookup& lookup) {
  index.rebuild(entries);
  // Rows are remade in place so their buffers are reused.
  rows.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) remake(i, lookup);
  collect_groups();
  refresh_view();
}

std::vector<std::string> ServerList::add(std::vector<server::Entry> incoming,
                                         const CountryLookup& lookup) {
  std::vector<bool> keep(incoming.size(), false);
  IdSet seen;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const std::string& id = incoming[i].id;
    if (position_of(id) || !seen.insert(id).second) continue;
    keep[i] = true;
    ++kept;
  }
  if (kept == 0) return {};
  seen.clear();

  auto first_demo =
      std::find_if(entries.begin(), entries.end(), [](const server::Entry& e) { return e.demo; });
  const auto at = static_cast<std::size_t>(first_demo - entries.begin());
  // The kept entries close up in place, and an empty list takes them whole: entries are
  // large, and every copy of the batch is written to fresh memory.
  std::vector<std::string> ids;
  ids.reserve(kept);
  std::size_t next = 0;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (!keep[i]) continue;
    ids.push_back(incoming[i].id);
    if (next != i) incoming[next] = std::move(incoming[i]);
    ++next;
  }
  incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(next), incoming.end());
  const auto offset = static_cast<std::ptrdiff_t>(at);
  if (entries.empty()) {
    entries = std::move(incoming);
  } else {
    entries.insert(entries.begin() + offset, std::make_move_iterator(incoming.begin()),
                   std::make_move_iterator(incoming.end()));
  }
  live.insert(live.begin() + offset, kept, server::Live{});
  countries.insert(countries.begin() + offset, kept, std::nullopt);
  selection.selected.insert(selection.selected.begin() + offset, kept, false);
  selection.focus = shifted(selection.focus, at, kept);
  selection.anchor = shifted(selection.anchor, at, kept);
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
    seen.insert(fresh.back().id);
  }
  seen.clear();

  std::vector<server::Live> next_live(fresh.size());
  std::vector<std::optional<std::string>> next_countries(fresh.size());
  std::vector<bool> next_selected(fresh.size(), false);
  std::vector<std::optional<std::size_t>> old_to_new(entries.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    auto old = position_of(fresh[i].id);
    if (!old) continue;
    next_live[i] = std::move(live[*old]);
    next_countries[i] = std::move(countries[*old]);
    next_selected[i] = selection.is_selected(*old);
    old_to_new[*old] = i;
  }
  selection.focus = remapped(selection.focus, old_to_new);
  selection.anchor = remapped(selection.anchor, old_to_new);
  selection.selected = std::move(next_selected);
  selection.recount();
  entries = std::move(fresh);
  live = std::move(next_live);
  countries = std::move(next_countries);
  rebuild(lookup);
}

std::vector<server::Entry> ServerList::remove_many(std::span<const std::string> ids,
                                                   const CountryLookup& lookup) {
  IdSet wanted(ids.begin(), ids.end());
  std::vector<bool> marked(entries.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (wanted.contains(std::string_view(entries[i].id))) marked[i] = any = true;
  }
  if (!any) return {};

  std::optional<std::size_t> successor;
  if (selection.focus && *selection.focus < marked.size() && marked[*selection.focus]) {
    auto it = std::find(visible.begin(), visible.end(), *selection.focus);
    if (it != visible.end()) {
      auto after = std::find_if(it + 1, visible.end(), [&](std::size_t i) { return !marked[i]; });
      if (after != visible.end()) {
        successor = *after;
      } else {
        for (auto back = it; back != visible.begin();) {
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
  std::vector<std::optional<std::size_t>> old_to_new(entries.size());
  std::vector<bool> next_selected;
  std::size_t write = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (marked[i]) {
      removed.push_back(std::move(entries[i]));
      continue;
    }
    old_to_new[i] = write;
    next_selected.push_back(selection.is_selected(i));
    if (write != i) {
      entries[write] = std::move(entries[i]);
      live[write] = std::move(live[i]);
      countries[write] = std::move(countries[i]);
    }
    ++write;
  }
  entries.resize(write);
  live.resize(write);
  countries.resize(write);
  selection.focus = remapped(selection.focus, old_to_new);
  selection.anchor = remapped(selection.anchor, old_to_new);
  selection.selected = std::move(next_selected);
  selection.recount();
  if (successor) {
    std::size_t target = *old_to_new[*successor];
    selection.clear();
    selection.selected[target] = true;
    selection.count = 1;
    selection.focus = target;
    selection.anchor = target;
  }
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
    count_row(stats, rows[*position], false);
    live[*position].apply(result, now);
    remake(*position, lookup);
    count_row(stats, rows[*position], true);
    changed.push_back(*position);
  }
  const std::size_t applied = changed.size();
  if (applied != 0) refresh_rows(std::move(changed));
  return applied;
}

void ServerList::refresh_rows(std::vector<std::size_t> changed) {
  if (changed.size() > rows.size() / kMergeShare) {
    refresh_view();
    return;
  }
  // The other rows keep their order: take the changed ones out, sort them alone and merge
  // them back in. The order is total (ties go by position), so this is the full sort's.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<bool> marked(rows.size(), false);
  for (std::size_t i : changed) marked[i] = true;
  std::erase_if(visible, [&marked](std::size_t i) { return marked[i]; });
  std::erase_if(changed,
                [this](std::size_t i) { return !matches(rows[i], entries[i], filter, query); });
  sort_indices(changed, sort_key, descending, rows);
  const auto kept = static_cast<std::ptrdiff_t>(visible.size());
  visible.insert(visible.end(), changed.begin(), changed.end());
  std::inplace_merge(visible.begin(), visible.begin() + kept, visible.end(),
                     [this](std::size_t a, std::size_t b) {
                       return sort_order(sort_key, descending, rows, a, b);
                     });
  selection.selected.resize(entries.size(), false);
  selection.retain_visible(visible);
}

void ServerList::set_country(std::string_view id, std::optional<std::string> code,
                             const CountryLookup& lookup) {
  auto position = position_of(id);
  if (!position || countries[*position] == code) return;
  countries[*position] = std::move(code);
  remake(*position, lookup);
}

bool ServerList::set_meta(std::string_view id, std::string_view alias, std::string_view group,
                          std::string_view notes, const CountryLookup& lookup) {
  auto position = position_of(id);
  if (!position) return false;
  server::Entry& entry = entries[*position];
  entry.alias = trimmed_or_none(alias);
  entry.group = trimmed_or_none(group);
  entry.notes = normalised_notes(notes);
  remake(*position, lookup);
  return true;
}

bool ServerList::update_meta(std::string_view id, std::string_view alias, std::string_view group,
                             std::string_view notes, const CountryLookup& lookup) {
  if (!set_meta(id, alias, group, notes, lookup)) return false;
  collect_groups();
  refresh_view();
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
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<std::uint32_t> bots = rcon_bots ? rcon_bots(entries[i].address) : std::nullopt;
    if (bots == live[i].rcon_bots) continue;
    live[i].rcon_bots = bots;
    remake(i, lookup);
    changed = true;
  }
  if (changed) refresh_view();
  return changed;
}

void ServerList::set_filter(ListFilter next) {
  if (next == filter) return;
  if (next.text != filter.text) query = Query::parse(next.text);
  filter = std::move(next);
  refresh_view();
}

void ServerList::refresh_view() {
  visible.clear();
  stats = {};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    count_row(stats, row, true);
    stats.demo += entries[i].demo;
    if (matches(row, entries[i], filter, query)) visible.push_back(i);
  }
  sort_indices(visible, sort_key, descending, rows);
  selection.selected.resize(entries.size(), false);
  selection.retain_visible(visible);
}

bool ServerList::select_id(std::string_view id) {
  auto position = position_of(id);
  if (!position) return false;
  selection.selected.resize(entries.size(), false);
  selection.clear();
  selection.selected[*position] = true;
  selection.count = 1;
  selection.focus = *position;
  selection.anchor = *position;
  return true;
}

std::vector<std::size_t> ServerList::selected_indices() const {
  auto out = selection.selected_in(visible);
  if (out.empty() && selection.focus && *selection.focus < entries.size()) {
    out.push_back(*selection.focus);
  }
  return out;
}

SelectionSummary ServerList::selection_summary() const {
  SelectionSummary summary;
  for (std::size_t i : selected_indices()) {
    const Row& row = rows[i];
    ++summary.selected;
    if (row.answered) {
      ++summary.answered;
      summary.players += static_cast<std::uint64_t>(std::max<std::int64_t>(row.players, 0));
      summary.slots += static_cast<std::uint64_t>(std::max<std::int64_t>(row.max_players, 0));
    } else if (row.offline) {
      ++summary.offline;
    }
    summary.demo += entries[i].demo;
  }
  return summary;
}

void ServerList::collect_groups() {
  IdSet seen;
  std::vector<std::pair<std::string, std::string>> named;  // lower case, name
  for (const auto& entry : entries) {
    if (entry.group && seen.insert(*entry.group).second) {
      named.emplace_back(text::lower(*entry.group), *entry.group);
    }
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  groups.clear();
  groups.reserve(named.size());
  for (auto& [key, name] : named) groups.push_back(std::move(name));
}

}  // namespace model::list
