/*
 * Decides whether a list row is shown, as a chain of tests in which the first failure ends the
 * work. One group of tests needs only the row and can be called alone; the full check adds those
 * that read the entry and ends with the text query.
 */
#include "model/list/filter.h"

namespace model::list {

bool master_listed(const server::Entry& entry, std::string_view master_id) {
  for (const auto& origin : entry.origins) {
    if (origin.master_id && *origin.master_id == master_id) return true;
  }
  return false;
}

bool browser_matches(const Row& row, const ListFilter& filter) {
  if (filter.secure_only && !row.secure) return false;
  if (!filter.map.empty() && row.map_key().find(filter.map) == std::string::npos) return false;
  // A row whose app id is unknown passes; only a known and different id fails.
  if (filter.app_id && row.app_id && *row.app_id != *filter.app_id) return false;
  // A row that has not answered fails as soon as a limit is set, whatever its ping field holds.
  if (filter.max_ping) {
    // Written so a NaN ping fails too.
    if (!row.answered || !(row.ping_ms <= static_cast<double>(*filter.max_ping))) return false;
  }
  return true;
}

bool matches(const Row& row, const server::Entry& entry, const ListFilter& filter,
             const Query& query) {
  if (filter.hide_offline && row.offline) return false;
  switch (filter.group.kind) {
    case GroupFilter::Kind::Any:
      break;
    case GroupFilter::Kind::Ungrouped:
      if (entry.group) return false;
      break;
    case GroupFilter::Kind::Named:
      if (!entry.group || *entry.group != filter.group.name) return false;
      break;
  }
  // Only an answered row can count as full. The next test has no such condition, so an unanswered
  // row with 0 players is dropped as empty.
  if (filter.hide_full && row.answered && row.room == 0) return false;
  if (filter.hide_empty && row.players <= 0) return false;
  if (filter.hide_passworded && row.password) return false;
  if (filter.country && row.country() != filter.country) return false;
  if (filter.region && *filter.region != kRegionWorld && row.region != filter.region) {
    return false;
  }
  if (filter.master && !master_listed(entry, *filter.master)) return false;
  if (!browser_matches(row, filter)) return false;
  // The query comes last, so its text search is spared for rows that another test has dropped.
  return query.matches(row, entry.address);
}

}  // namespace model::list
