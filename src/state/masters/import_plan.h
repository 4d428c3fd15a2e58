#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/server/entry.h"
#include "sources/masters/book.h"

namespace state::masters {

// Which of a master's servers become new favourites, and how many were skipped.
struct MasterImportPlan {
  std::vector<model::server::Entry> entries;  // in the master's order
  std::uint64_t already = 0;  // already a favourite, or earlier in the master's list
  std::uint64_t invalid = 0;  // refused by the address parser
};

// Plans copying a master's servers into the favourites: GoldSrc entries with the listed
// name as alias and the listed group, else the default group.
MasterImportPlan plan_master_import(const std::vector<sources::masters::MasterServer>& servers,
                                    std::string_view default_group,
                                    const std::vector<std::string>& favorites);

// The favourites' addresses as an import compares them.
using KnownAddresses = std::unordered_set<std::string>;
KnownAddresses known_addresses(const std::vector<std::string>& favorites);
// How many entries plan_master_import would make, without making them.
std::size_t count_master_import(const std::vector<sources::masters::MasterServer>& servers,
                                const KnownAddresses& favorites);

// The batch message of the import. Nothing is left in a box here, so the invalid part reads
// "{} invalid".
std::string import_message(std::uint64_t added, std::uint64_t already, std::uint64_t invalid);

}  // namespace state::masters
