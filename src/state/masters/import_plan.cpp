/*
 * Turns a master's server list into new favourites, or only counts how many there would be, and
 * words the result. Both routes parse each address and test it against a set of the favourites'
 * addresses, so they agree when that set comes from known_addresses.
 */
#include "state/masters/import_plan.h"

#include <fmt/format.h>

#include <unordered_set>

#include "model/server/address.h"
#include "model/text/text.h"

namespace state::masters {

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = model::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

MasterImportPlan plan_master_import(const std::vector<sources::masters::MasterServer>& servers,
                                    std::string_view default_group,
                                    const std::vector<std::string>& favorites) {
  MasterImportPlan plan;
  KnownAddresses known = known_addresses(favorites);
  for (const auto& server : servers) {
    auto address = model::server::parse_address(server.address);
    if (!address) {
      ++plan.invalid;
      continue;
    }
    // The insert both tests and records, so a repeat within the master's own list is caught too:
    // with favourite A and the list A, B, B, one entry is made and already ends at 2.
    if (!known.insert(*address).second) {
      ++plan.already;
      continue;
    }
    auto entry = model::server::Entry::make(*address, qlm_core::a2s::Engine::GoldSrc);
    entry.alias = trimmed(server.name);
    entry.group = trimmed(server.group);
    // A blank group was turned into none by trimmed, so it takes the default as well; with an
    // empty default the entry stays without a group.
    if (!entry.group && !default_group.empty()) entry.group = std::string(default_group);
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

KnownAddresses known_addresses(const std::vector<std::string>& favorites) {
  KnownAddresses known;
  for (const auto& address : favorites) known.insert(model::text::lower(address));
  return known;
}

std::size_t count_master_import(const std::vector<sources::masters::MasterServer>& servers,
                                const KnownAddresses& favorites) {
  KnownAddresses seen;
  std::size_t fresh = 0;
  for (const auto& server : servers) {
    auto address = model::server::parse_address(server.address);
    // The caller's set is const, so repeats within the list are tracked in seen instead.
    if (address && !favorites.contains(*address) && seen.insert(*address).second) ++fresh;
  }
  return fresh;
}

// Zero parts are left out: 3, 0 and 2 give "Added 3 · 2 invalid".
std::string import_message(std::uint64_t added, std::uint64_t already, std::uint64_t invalid) {
  std::string text = fmt::format("Added {}", added);
  if (already != 0) text += fmt::format(" \u00b7 {} already in the list", already);
  if (invalid != 0) text += fmt::format(" \u00b7 {} invalid", invalid);
  return text;
}

}  // namespace state::masters
