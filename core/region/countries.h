#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/region/region.h"

namespace qlm_core::region {

// One row of the constant country table: an upper-case two-letter code and its region.
struct CountryRegion {
  std::string_view code;
  Region region;
};

// The whole table, sorted by code (ISO 3166-1 alpha-2 plus the pseudo-codes EU and AP).
std::span<const CountryRegion> countries();

// Binary search of the table for an upper-case two-letter code.
std::optional<Region> country_region(std::string_view upper_code);

}  // namespace qlm_core::region
