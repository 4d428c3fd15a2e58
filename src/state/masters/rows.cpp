/*
 * Merges the directory's masters and the user's custom ones into rows, and derives from a row its
 * fetch spec, its display texts and its search match. A directory master is on when the file holds
 * its id, while a custom one carries its own switch. lists_endpoint decides when the two are the
 * same master.
 */
#include "state/masters/rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "model/text/text.h"

namespace state::masters {

namespace {

using persist::masters::MasterKind;
using qlm_core::region::Region;

// Only the text is lowered, so the query must arrive in lower case: "Eu" would never match.
bool contains_lower(std::string_view text, std::string_view query) {
  return model::text::lower(text).find(query) != std::string::npos;
}

}  // namespace

// UDP addresses compare without regard to ASCII case, HTTP addresses exactly, so a URL that
// differs in case counts as another endpoint.
bool lists_endpoint(const DirectoryMaster& master, const persist::masters::Master& endpoint) {
  if (endpoint.kind == MasterKind::Udp) {
    const auto key = model::text::ascii_lower(endpoint.endpoint);
    return std::any_of(master.udp.begin(), master.udp.end(),
                       [&](const std::string& a) { return model::text::ascii_lower(a) == key; });
  }
  return std::find(master.http.begin(), master.http.end(), endpoint.endpoint) != master.http.end();
}

std::string MasterRow::regions_text() const {
  std::string out;
  for (const auto& r : regions) {
    if (!out.empty()) out += " · ";
    out += r.name();
  }
  return out;
}

sources::masters::MasterSpec MasterRow::spec(std::optional<Region> region) const {
  sources::masters::MasterSpec s;
  s.http = http;
  s.udp = udp;
  s.games = games;
  s.id = std::make_shared<const std::string>(id);
  s.label = std::make_shared<const std::string>(name);
  s.region = Region::kAllRegions;
  if (region && *region != Region::World) {
    // The chosen region is passed on only to a master covering World or at least two regions. One
    // with a single other region, or none listed, is asked for all regions, so the choice does not
    // narrow its list.
    const bool worldwide =
        regions.size() >= 2 || (regions.size() == 1 && regions.front() == Region::World);
    if (worldwide) s.region = region->query_code();
  }
  return s;
}

std::string MasterRow::target() const {
  std::string first;
  if (!http.empty()) {
    first = http.front();
  } else if (!udp.empty()) {
    first = fmt::format("udp {}", udp.front());
  }
  // The first address stands for all, HTTP before UDP: two HTTP and one UDP address show the first
  // HTTP one with "(+2)". Without any address the text is empty.
  const std::size_t all = http.size() + udp.size();
  if (all > 1) return fmt::format("{} (+{})", first, all - 1);
  return first;
}

bool MasterRow::matches(std::string_view query) const {
  if (query.empty()) return true;
  if (contains_lower(name, query) || contains_lower(operator_name, query) ||
      contains_lower(id, query)) {
    return true;
  }
  if (description && contains_lower(*description, query)) return true;
  for (const auto& r : regions) {
    if (contains_lower(r.name(), query)) return true;
  }
  for (const auto& u : http) {
    if (contains_lower(u, query)) return true;
  }
  for (const auto& a : udp) {
    if (contains_lower(a, query)) return true;
  }
  return false;
}

std::vector<MasterRow> rows(const Directory& directory, const persist::masters::MastersFile& file) {
  std::vector<MasterRow> out;
  out.reserve(directory.masters.size() + file.custom.size());
  for (const auto& m : directory.masters) {
    MasterRow row;
    row.status = m.status;
    row.id = m.id;
    row.name = m.name;
    row.operator_name = m.operator_name.value_or(std::string());
    row.regions = m.regions;
    row.http = m.http;
    row.udp = m.udp;
    row.games = m.games;
    row.description = m.description;
    row.website = m.website;
    row.enabled = file.enabled_masters.contains(m.id);
    out.push_back(std::move(row));
  }
  for (const auto& c : file.custom) {
    // A custom master whose endpoint the directory lists gets no second row; the directory's row
    // and its switch stand for it. The entry stays in the file and shows again if the directory
    // drops that endpoint.
    if (std::any_of(directory.masters.begin(), directory.masters.end(),
                    [&](const DirectoryMaster& m) { return lists_endpoint(m, c.master); })) {
      continue;
    }
    MasterRow row;
    row.id = c.id();
    row.name = c.master.label;
    row.operator_name = "Custom";
    row.http = c.http;
    row.udp = c.udp;
    row.is_custom = true;
    row.enabled = c.enabled;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace state::masters
