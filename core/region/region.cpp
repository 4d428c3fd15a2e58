/*
 * Converts between the nine region values and the texts and numbers that stand for them. Going
 * out, a value indexes two parallel arrays; coming in, free text is normalised and then compared
 * exactly with constant entries, so the spelling of the entries and the normalising have to agree.
 * Country codes are only tidied here before the country table is searched. Unknown input gives an
 * empty result, not an error.
 */
#include "core/region/region.h"

#include <array>
#include <string>
#include <utility>

#include "core/region/countries.h"
#include "core/text/utf8.h"

namespace qlm_core::region {

namespace {

// Indexed by Region::Value, so the order must follow the enum. Entries stay lower case because
// from_id folds only its input.
constexpr std::array<std::string_view, 9> kIds = {
    "us-east",   "us-west",     "south-america", "europe", "asia",
    "australia", "middle-east", "africa",        "world",
};

constexpr std::array<std::string_view, 9> kNames = {
    "US East",   "US West",     "South America", "Europe",    "Asia",
    "Australia", "Middle East", "Africa",        "Worldwide",
};

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct LegacyName {
  std::string_view name;
  Region first;
  std::optional<Region> second;
};

// Keys must hold only lower-case letters and digits, since from_legacy drops or folds everything
// else before comparing: a key "us-east" could never match.
const LegacyName kLegacy[] = {
    {"0", Region::UsEast, {}},
    {"1", Region::UsWest, {}},
    {"2", Region::SouthAmerica, {}},
    {"3", Region::Europe, {}},
    {"4", Region::Asia, {}},
    {"5", Region::Australia, {}},
    {"6", Region::MiddleEast, {}},
    {"7", Region::Africa, {}},
    {"eu", Region::Europe, {}},
    {"euro", Region::Europe, {}},
    {"emea", Region::Europe, {}},
    {"europe", Region::Europe, {}},
    {"na", Region::UsEast, Region::UsWest},
    {"us", Region::UsEast, Region::UsWest},
    {"usa", Region::UsEast, Region::UsWest},
    {"america", Region::UsEast, Region::UsWest},
    {"northamerica", Region::UsEast, Region::UsWest},
    {"unitedstates", Region::UsEast, Region::UsWest},
    {"use", Region::UsEast, {}},
    {"useast", Region::UsEast, {}},
    {"naeast", Region::UsEast, {}},
    {"eastus", Region::UsEast, {}},
    {"usw", Region::UsWest, {}},
    {"uswest", Region::UsWest, {}},
    {"nawest", Region::UsWest, {}},
    {"westus", Region::UsWest, {}},
    {"sa", Region::SouthAmerica, {}},
    {"latam", Region::SouthAmerica, {}},
    {"southamerica", Region::SouthAmerica, {}},
    {"latinamerica", Region::SouthAmerica, {}},
    {"as", Region::Asia, {}},
    {"asia", Region::Asia, {}},
    {"apac", Region::Asia, Region::Australia},
    {"asiapacific", Region::Asia, Region::Australia},
    {"au", Region::Australia, {}},
    {"aus", Region::Australia, {}},
    {"oce", Region::Australia, {}},
    {"australia", Region::Australia, {}},
    {"oceania", Region::Australia, {}},
    {"me", Region::MiddleEast, {}},
    {"mideast", Region::MiddleEast, {}},
    {"middleeast", Region::MiddleEast, {}},
    {"af", Region::Africa, {}},
    {"africa", Region::Africa, {}},
    {"ww", Region::World, {}},
    {"all", Region::World, {}},
    {"any", Region::World, {}},
    {"255", Region::World, {}},
    {"world", Region::World, {}},
    {"global", Region::World, {}},
    {"worldwide", Region::World, {}},
    {"international", Region::World, {}},
};

}  // namespace

// 8 is accepted as World, while 9 and above, the query byte 255 included, give nullopt, so a
// region made here is a valid index for id() and name().
std::optional<Region> Region::from_value(std::uint8_t value) {
  if (value > World) return std::nullopt;
  return Region(static_cast<Value>(value));
}

std::string_view Region::id() const {
  return kIds[value_];
}

std::string_view Region::name() const {
  return kNames[value_];
}

std::optional<Region> Region::from_id(std::string_view text) {
  text = qlm_core::text::trim(text);
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    auto id = kIds[i];
    // Equal lengths keep text[j] in range below and rule out prefix matches.
    if (id.size() != text.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < id.size() && same; ++j) same = lower(text[j]) == id[j];
    if (same) return Region(static_cast<Value>(i));
  }
  return std::nullopt;
}

// "Asia/Pacific" becomes "asiapacific" and gives Asia, then Australia. Text without letters or
// digits becomes empty, matches no key and gives an empty vector.
std::vector<Region> Region::from_legacy(std::string_view text) {
  std::string name;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      name.push_back(lower(c));
    }
  }
  for (const auto& entry : kLegacy) {
    if (entry.name != name) continue;
    std::vector<Region> regions{entry.first};
    if (entry.second) regions.push_back(*entry.second);
    return regions;
  }
  return {};
}

std::optional<Region> Region::of_location(std::string_view code) {
  code = qlm_core::text::trim(code);
  if (code.size() != 2) return std::nullopt;
  // The length check makes both reads valid. The buffer has no terminating zero, so the view
  // carries its length; it need only outlive the call, because the region comes back by value.
  const char upper_code[2] = {upper(code[0]), upper(code[1])};
  return country_region(std::string_view(upper_code, 2));
}

}  // namespace qlm_core::region
