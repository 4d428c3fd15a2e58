#include "state/masters/rows.h"

#include <algorithm>
#include <memory>

#include "model/text/text.h"

namespace state::masters {

namespace {

using persist::masters::MasterKind;
using qlm_core::region::Region;

bool covered(const Directory& directory, const persist::masters::CustomMaster& custom) {
  const auto& main = custom.master;
  for (const auto& m : directory.masters) {
    if (main.kind == MasterKind::Udp) {
      const auto endpoint = model::text::ascii_lower(main.endpoint);
      for (const auto& a : m.udp) {
        if (model::text::ascii_lower(a) == endpoint) return true;
      }
    } else if (std::find(m.http.begin(), m.http.end(), main.endpoint) != m.http.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace

sources::masters::MasterSpec MasterRow::spec(std::optional<Region> region) const {
  sources::masters::MasterSpec s;
  s.http = http;
  s.udp = udp;
  s.games = games;
  s.id = std::make_shared<const std::string>(id);
  s.label = std::make_shared<const std::string>(name);
  s.region = Region::kAllRegions;
  if (region && *region != Region::World) {
    const bool worldwide =
        regions.size() >= 2 || (regions.size() == 1 && regions.front() == Region::World);
    if (worldwide) s.region = region->query_code();
  }
  return s;
}

std::vector<MasterRow> rows(const Directory& directory, const persist::masters::MastersFile& file) {
  std::vector<MasterRow> out;
  out.reserve(directory.masters.size() + file.custom.size());
  for (const auto& m : directory.masters) {
    MasterRow row;
    row.id = m.id;
    row.name = m.name;
    row.operator_name = m.operator_name;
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
    if (covered(directory, c)) continue;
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
