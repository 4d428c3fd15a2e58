/*
 * Checks how regions are read from ids, stored numbers, older names and country codes, and which
 * code each sends in a query. The strict and the lenient readers are tested apart, since the same
 * text can be valid for one and not the other. The last test walks the whole country table and
 * compares it with the lookup by code.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/region/countries.h"
#include "core/region/region.h"

namespace {

using qlm_core::region::Region;

TEST(Region, IdsReadBackAndIgnoreCaseAndBlanks) {
  for (Region r : qlm_core::region::kRegions) {
    EXPECT_EQ(Region::from_id(r.id()), r) << r.id();
  }
  EXPECT_EQ(Region(Region::SouthAmerica).id(), "south-america");
  EXPECT_EQ(Region(Region::SouthAmerica).name(), "South America");
  EXPECT_EQ(Region(Region::UsEast).name(), "US East");
  EXPECT_EQ(Region(Region::World).name(), "Worldwide");
  EXPECT_EQ(Region::from_id("  EuRoPe\t"), Region::Europe);
  // Blanks outside ASCII are trimmed too: a no-break space in front and an ideographic space
  // behind.
  EXPECT_EQ(Region::from_id("\u00a0world\u3000"), Region::World);
  // "eu" is refused here although from_legacy below accepts it; ids must match in full.
  for (const char* bad : {"eu", "us_east", "", "europe2", "8"}) {
    EXPECT_FALSE(Region::from_id(bad)) << bad;
  }
}

TEST(Region, ValuesAndQueryCodes) {
  EXPECT_EQ(Region::from_value(3), Region::Europe);
  EXPECT_FALSE(Region::from_value(9));
  EXPECT_EQ(Region(Region::Africa).query_code(), 7);
  EXPECT_EQ(Region(Region::World).query_code(), 255);
  // Having no region asks for the same as World.
  EXPECT_EQ(Region::query_code(std::nullopt), 255);
  EXPECT_EQ(Region::query_code(Region::UsWest), 1);
}

TEST(Region, LegacyNames) {
  using V = std::vector<Region>;
  // An older name can stand for two regions, so the result is a list, and an empty list means the
  // name is unknown. Case and separators vary between rows.
  const std::pair<const char*, V> cases[] = {
      {"asia/pacific", {Region::Asia, Region::Australia}},
      {"US", {Region::UsEast, Region::UsWest}},
      {"North America", {Region::UsEast, Region::UsWest}},
      {"us-east", {Region::UsEast}},
      {"US_West", {Region::UsWest}},
      {"S.A.", {Region::SouthAmerica}},
      {"Middle East", {Region::MiddleEast}},
      {"eu", {Region::Europe}},
      {"3", {Region::Europe}},
      {"255", {Region::World}},
      {"World-Wide", {Region::World}},
      {"8", {}},
      {"mars", {}},
      {"", {}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(Region::from_legacy(name), want) << name;
}

TEST(Region, OfLocation) {
  // A country gets a single region, so "us" is UsEast here while the older name "US" gives both
  // coasts.
  const std::pair<const char*, std::optional<Region>> cases[] = {
      {"us", Region::UsEast},       {" US ", Region::UsEast},   {"Ca", Region::UsEast},
      {"br", Region::SouthAmerica}, {"sa", Region::MiddleEast}, {"eu", Region::Europe},
      {"AP", Region::Asia},         {"nz", Region::Australia},  {"za", Region::Africa},
      {"aq", std::nullopt},         {"usa", std::nullopt},      {"", std::nullopt},
      {"u", std::nullopt},          {"1!", std::nullopt},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(Region::of_location(code), want) << code;
}

TEST(Region, CountryTableCounts) {
  std::map<int, int> per_region;
  std::set<std::string_view> codes;
  for (const auto& c : qlm_core::region::countries()) {
    ++per_region[c.region.value()];
    codes.insert(c.code);
    EXPECT_EQ(Region::of_location(c.code), c.region) << c.code;
  }
  // The counts below add up to 250 as well, so no code appears twice. UsWest and World are absent
  // because no country maps to them.
  EXPECT_EQ(codes.size(), 250u);
  const std::map<int, int> want = {
      {Region::UsEast, 41},    {Region::SouthAmerica, 15}, {Region::Europe, 58}, {Region::Asia, 36},
      {Region::Australia, 27}, {Region::MiddleEast, 14},   {Region::Africa, 59}};
  EXPECT_EQ(per_region, want);
}

}  // namespace
