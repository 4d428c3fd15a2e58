#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/list/query.h"
#include "model/list/row.h"
#include "model/server/entry.h"

namespace model::list {

// Which groups pass: any, only entries without a group, or one named group.
struct GroupFilter {
  enum class Kind : std::uint8_t { Any, Ungrouped, Named };
  Kind kind = Kind::Any;
  std::string name;  // Named only

  static GroupFilter any() { return {}; }
  static GroupFilter ungrouped() { return {Kind::Ungrouped, {}}; }
  static GroupFilter named(std::string name) { return {Kind::Named, std::move(name)}; }

  bool operator==(const GroupFilter&) const = default;
};

inline constexpr RegionCode kRegionWorld = 8;

// One list's filters with the text of the filter field. The default tests nothing.
struct ListFilter {
  std::string text;
  std::string map;  // lower case; the row's map key must contain it
  std::optional<std::string> country;
  std::optional<std::string> master;
  GroupFilter group;
  std::optional<std::uint32_t> app_id;
  std::optional<std::uint32_t> max_ping;
  std::optional<RegionCode> region;  // the world region tests nothing
  bool hide_offline = false;
  bool hide_full = false;
  bool hide_empty = false;
  bool hide_passworded = false;
  bool secure_only = false;

  bool operator==(const ListFilter&) const = default;
};

// Whether one of the entry's origins is the master with this id.
bool master_listed(const server::Entry& entry, std::string_view master_id);

// The tests that read only the row: VAC, map, app id and ping.
bool browser_matches(const Row& row, const ListFilter& filter);

// Whether a row passes the filter and the parsed query.
bool matches(const Row& row, const server::Entry& entry, const ListFilter& filter,
             const Query& query);

}  // namespace model::list
