#pragma once

// Master rows of the picker, the master filter and the source strip. Stand-in: the master
// directory arrives with the masters subsystem (fetched, cached or built in); until then
// the directory is whatever the state is handed, empty by default.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/region/region.h"
#include "persist/masters/masters_file.h"
#include "sources/masters/book.h"

namespace state::masters {

// One master of the directory.
struct DirectoryMaster {
  std::string id;  // never holds a colon
  std::string name;
  std::string operator_name;
  std::vector<qlm_core::region::Region> regions;
  std::vector<std::string> http;
  std::vector<std::string> udp;
  std::vector<std::uint32_t> games;
  std::optional<std::string> description;
  std::optional<std::string> website;
};

struct Directory {
  std::vector<DirectoryMaster> masters;
  std::int64_t updated_at = 0;
};

// One master as shown, searched and fetched: a copy, rebuilt on every call of rows().
struct MasterRow {
  std::string id;  // directory id, or "custom:" and the main master's key
  std::string name;
  std::string operator_name;  // "Custom" for custom masters
  std::vector<qlm_core::region::Region> regions;
  std::vector<std::string> http;
  std::vector<std::string> udp;
  std::vector<std::uint32_t> games;
  std::optional<std::string> description;
  std::optional<std::string> website;
  bool is_custom = false;
  bool enabled = false;

  // The fetch spec; worldwide and multi-region masters are asked for the chosen region.
  sources::masters::MasterSpec spec(std::optional<qlm_core::region::Region> region) const;
};

// The directory masters in order, then the custom masters that no directory master covers.
std::vector<MasterRow> rows(const Directory& directory, const persist::masters::MastersFile& file);

}  // namespace state::masters
