// The browser's list operations: the notice, favourites and groups, selection by address,
// the filter menus' counts, and the History recording with the viewed-row rule.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "model/text/text.h"
#include "sources/recent/recent_source.h"
#include "state/browser/browser.h"
#include "state/masters/masters_state.h"
#include "state/settings/settings.h"

namespace state::browser {

using servers::ServerListState;

void Browser::set_notice(std::string text) {
  notice_ = std::move(text);
  // Restarting drops the previous timer: only the latest notice clears the text.
  notice_timer_.start(notice_lifetime_);
  notify();
}

// Demo rows are dropped first. Addresses are compared in lower case for the notice: for a:1, A:1
// and b:2 there are two distinct ones, so if the list takes one, the notice says 1 added and 1
// already there.
std::size_t Browser::add_to_favorites(std::vector<model::server::Entry> entries) {
  std::erase_if(entries, [](const model::server::Entry& e) { return e.demo; });
  if (entries.empty()) return 0;
  std::unordered_set<std::string> addresses;
  for (const auto& e : entries) addresses.insert(model::text::ascii_lower(e.address));
  const std::size_t distinct = addresses.size();
  const std::size_t added = lists_.front().list->add_entries(std::move(entries)).size();
  // Both numbers are unsigned, so the test keeps the difference from wrapping round when more rows
  // were added than there are distinct addresses.
  set_notice(fmt::format("Added {} · {} already in favorites", added,
                         distinct > added ? distinct - added : 0));
  return added;
}

std::size_t Browser::add_selection_to_favorites() {
  // A list without a source yields 0 and no notice; move_selection_to_group() has the opposite
  // rule and works only on such lists.
  if (!active_list().source()) return 0;
  return add_to_favorites(selected_entries());
}

// Reads the first list when the active tab has no slot. The entries are copies, so callers may
// move from them or change the list while using them.
std::vector<model::server::Entry> Browser::selected_entries() const {
  const ListSlot* shown = slot(active_);
  const auto& model = (shown ? *shown->list : *lists_.front().list).list();
  std::vector<model::server::Entry> out;
  for (std::size_t i : model.selected_indices()) {
    if (i < model.entries().size() && !model.entries()[i].demo) out.push_back(model.entries()[i]);
  }
  return out;
}

void Browser::move_selection_to_group(std::string_view group) {
  auto& list = active_list();
  if (list.source()) return;
  std::vector<model::list::MetaUpdate> updates;
  for (const auto& e : selected_entries()) {
    // An update carries alias, group and notes together, so the present alias and notes are sent
    // along with the new group; a missing one goes as empty text.
    updates.push_back({e.id, e.alias.value_or(""), std::string(group), e.notes.value_or("")});
  }
  const std::size_t moved = list.update_metas(updates);
  // Trimmed for the notice only; the updates above carry the group as it was given. A group of
  // blanks is reported as no group.
  const auto trimmed = model::text::trim(group);
  const std::string label = trimmed.empty() ? "no group" : fmt::format("\"{}\"", trimmed);
  set_notice(fmt::format("Moved {} to {}", moved, label));
}

void Browser::select_address(std::string_view address) {
  auto& list = active_list();
  auto& model = list.list();
  // A row id is the engine name and the address: two index lookups instead of a walk over
  // every entry. Where both engines list the address, the earlier row wins, as a walk would.
  std::optional<std::size_t> first;
  for (auto engine : {qlm_core::a2s::Engine::GoldSrc, qlm_core::a2s::Engine::Source}) {
    const auto at = model.position_of(model::server::make_id(engine, address));
    if (at && (!first || *at < *first)) first = at;
  }
  if (first) {
    model.select_id(model.entries()[*first].id);
    list.notify();
  }
  // Published even when no row has the address, in which case the selection stays as it was.
  events_.publish(BrowserEvent{});
}

std::array<std::uint32_t, 8> Browser::region_counts() const {
  std::array<std::uint32_t, 8> counts{};
  const ListSlot* shown = slot(active_);
  for (const auto& row : (shown ? *shown->list : *lists_.front().list).list().rows()) {
    // Rows without a region, or with a code of 8 or more, are left out, so the sum can be lower
    // than the number of rows.
    if (row.region && *row.region < counts.size()) ++counts[*row.region];
  }
  return counts;
}

std::vector<std::pair<std::string, std::uint32_t>> Browser::countries() const {
  const ListSlot* shown = slot(active_);
  const auto& model = (shown ? *shown->list : *lists_.front().list).list();
  std::optional<model::list::RegionCode> region;
  if (shared_.region) region = static_cast<model::list::RegionCode>(shared_.region->value());
  std::map<std::string, std::uint32_t> counts;
  for (std::size_t i = 0; i < model.countries().size(); ++i) {
    const auto& code = model.countries()[i];
    if (!code) continue;
    // With a region chosen, a country counts only if the row at the same index lies in that
    // region; an index past the rows is skipped.
    if (region && (i >= model.rows().size() || model.rows()[i].region != region)) continue;
    ++counts[*code];
  }
  std::vector<std::pair<std::string, std::uint32_t>> out(counts.begin(), counts.end());
  // The map yields codes in alphabetical order and the stable sort keeps that order among equals:
  // AT 2, DE 5, FR 5 becomes DE 5, FR 5, AT 2.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

// The pointers are borrowed from the slots in lists_ and must not outlive them.
std::vector<ServerListState*> Browser::administrable_lists() const {
  std::vector<ServerListState*> out;
  for (const auto& s : lists_) {
    if (s.source != SourceTab::Internet) out.push_back(s.list.get());
  }
  return out;
}

void Browser::record_recent(bool viewed, std::string_view address, qlm_core::a2s::Engine engine,
                            std::optional<std::string> name) {
  {
    // Held for the record only and released before the History list is reloaded, so the reload
    // does not run under this lock.
    std::lock_guard lock(recent_->mutex);
    std::optional<std::string_view> name_view;
    if (name) name_view = *name;
    recent_->recent.record(viewed, address, engine, name_view, env_.wall_now());
  }
  if (auto* history = slot(SourceTab::History)) {
    // A History list on screen is reloaded at once; a hidden one is only marked stale, which saves
    // a reload for each recorded row.
    if (active_ == SourceTab::History) {
      reload_list(*history->list);
    } else {
      history_stale = true;
    }
  }
}

// Takes the first row with exactly this address, in the order of lists_, and stops there, so an
// address found in several lists is recorded once. An address that no list holds is not recorded.
void Browser::record_connect(std::string_view address) {
  for (const auto& s : lists_) {
    const auto& entries = s.list->list().entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].address != address || entries[i].demo) continue;
      record_recent(false, address, entries[i].engine, row_name(*s.list, i));
      return;
    }
  }
}

void Browser::clear_history() {
  {
    std::lock_guard lock(recent_->mutex);
    recent_->recent.clear();
  }
  if (auto* history = slot(SourceTab::History)) reload_list(*history->list);
  notify();
}

// Follows the focused row and starts a timer for it. Say a tab opens with focus on A: A is noted
// without a timer. Moving to B starts the timer for B, and moving on to C before it fires stops it
// and starts anew for C.
void Browser::track_viewed() {
  if (active_ == SourceTab::History) {
    // Forgetting the row means that the next list shown starts with a first focus, which does not
    // count as a move.
    viewed_.reset();
    viewed_timer_.stop();
    return;
  }
  const auto& model = active_list().list();
  std::optional<std::string> key;
  if (model.selection().focus() && *model.selection().focus() < model.entries().size()) {
    key = model.entries()[*model.selection().focus()].id;
  }
  // Calls that find the same list and row leave a running timer alone; otherwise each such call
  // would push the viewed moment further away.
  if (viewed_ && viewed_->first == active_ && viewed_->second == key) return;
  // Only a focus moved from another row of the same list counts; a list's focus when it is
  // shown, or its first focus, does not.
  const bool moved = viewed_ && viewed_->first == active_ && viewed_->second.has_value();
  viewed_ = std::pair{active_, key};
  // The old row has lost the focus, so its timer stops even when no new one is started below.
  viewed_timer_.stop();
  if (!key || !moved) return;
  const auto& settings = state::settings::current_settings();
  viewed_pending_ = {active_, *key};
  viewed_timer_.start(env_.second * settings.viewedAfterSec);
}

// Checks again that the list is active and the row focused, since either may have changed after
// the key was noted. Otherwise nothing is recorded.
void Browser::view_step(SourceTab source, const std::string& key) {
  if (active_ != source) return;
  auto& list = active_list();
  const auto& model = list.list();
  const auto focus = model.selection().focus();
  if (!focus || *focus >= model.entries().size()) return;
  const auto& entry = model.entries()[*focus];
  // Compares ids and not indices, because rows can shift and leave another server at the same
  // index.
  if (entry.id != key || entry.demo) return;
  record_recent(true, entry.address, entry.engine, row_name(list, *focus));
}

void set_hide_offline_update(Browser& browser) {
  browser.set_hide_offline(true);
}

}  // namespace state::browser
