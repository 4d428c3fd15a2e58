#pragma once

// Master rows of the picker, the master filter and the source strip: the directory masters,
// then the custom masters no directory master covers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/region/region.h"
#include "persist/masters/masters_file.h"
#include "sources/directory/directory.h"
#include "sources/masters/book.h"

namespace state::masters {

using sources::directory::Directory;
using sources::directory::DirectoryMaster;

// One master as shown, searched and fetched: a copy, rebuilt on every call of rows().
struct MasterRow {
  std::optional<sources::directory::MasterStatus> status;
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

  // The region names joined by " · "; empty without regions.
  std::string regions_text() const;
  // The fetch spec; worldwide and multi-region masters are asked for the chosen region.
  sources::masters::MasterSpec spec(std::optional<qlm_core::region::Region> region) const;
  // The first endpoint ("udp {}" for an address), with "(+{})" for the others.
  std::string target() const;
  // Whether a lower-case query is found in the name, operator, id, description, region
  // names, URLs or addresses (lower-cased); an empty query matches.
  bool matches(std::string_view query) const;
};

// The directory masters in order, then the custom masters that no directory master covers.
std::vector<MasterRow> rows(const Directory& directory, const persist::masters::MastersFile& file);

// Whether a directory master lists the endpoint: UDP addresses ignoring ASCII case, URLs
// byte for byte.
bool lists_endpoint(const DirectoryMaster& master, const persist::masters::Master& endpoint);

}  // namespace state::masters
