#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qlm_core::region {

// A region of the world with the numbering of the Valve master-server query. World has no
// query code of its own: the master query asks for all regions (255) in its place.
class Region {
 public:
  enum Value : std::uint8_t {
    UsEast = 0,
    UsWest = 1,
    SouthAmerica = 2,
    Europe = 3,
    Asia = 4,
    Australia = 5,
    MiddleEast = 6,
    Africa = 7,
    World = 8,
  };

  // The master-query byte that asks for every region.
  static constexpr std::uint8_t kAllRegions = 255;

  constexpr Region(Value value) : value_(value) {}

  constexpr Value value() const { return value_; }
  // 0 to 8; the inverse of value().
  static std::optional<Region> from_value(std::uint8_t value);

  // "us-east", "europe", "world", ...
  std::string_view id() const;
  // "US East", "Europe", "Worldwide", ...
  std::string_view name() const;
  // One of the nine ids, ignoring surrounding white space and ASCII letter case.
  static std::optional<Region> from_id(std::string_view text);
  // Free-form names of older directory entries ("EU", "asia/pacific", "255"): zero, one or
  // two regions.
  static std::vector<Region> from_legacy(std::string_view text);
  // The region of a two-letter country code ("us", " DE "), if the code is known.
  static std::optional<Region> of_location(std::string_view code);

  // The byte the master query sends: the code for 0 to 7, kAllRegions for World.
  constexpr std::uint8_t query_code() const {
    return value_ == World ? kAllRegions : static_cast<std::uint8_t>(value_);
  }
  // The same for an optional region: no region asks for all regions.
  static constexpr std::uint8_t query_code(std::optional<Region> region) {
    return region ? region->query_code() : kAllRegions;
  }

  constexpr bool operator==(const Region&) const = default;

 private:
  Value value_;
};

// Every region in value order.
inline constexpr Region kRegions[] = {
    Region::UsEast,    Region::UsWest,     Region::SouthAmerica, Region::Europe, Region::Asia,
    Region::Australia, Region::MiddleEast, Region::Africa,       Region::World,
};

}  // namespace qlm_core::region
