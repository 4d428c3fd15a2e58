/*
 * Maps two-letter country codes to server regions through a fixed table built into the program. A
 * lookup is a binary search over that table, so its correctness rests on the rows being in
 * ascending code order, which is checked at compile time along with the row count. The table is
 * constant and has no setup step, so lookups need no locking and can run at any time. Callers can
 * ask for one code or walk the whole table.
 */
#include "core/region/countries.h"

#include <algorithm>

namespace qlm_core::region {

namespace {

// The grouping is coarse and does not follow continents strictly, so check neighbouring rows
// before changing one. Mexico, Central America and the Caribbean share UsEast with US and CA, as
// do GL and PM. TR, CY, RU, GE, AM and AZ are Europe, while KZ is Asia; EG is Africa, not
// MiddleEast. Among the Pacific islands, GU and MP are Asia but FM and PW are Australia. The table
// also holds AP, EU and XK, which are not officially assigned ISO 3166-1 country codes. AQ and BV
// have no row, so looking them up yields no region.
constexpr CountryRegion kCountries[] = {
    {"AD", Region::Europe},       {"AE", Region::MiddleEast},   {"AF", Region::Asia},
    {"AG", Region::UsEast},       {"AI", Region::UsEast},       {"AL", Region::Europe},
    {"AM", Region::Europe},       {"AO", Region::Africa},       {"AP", Region::Asia},
    {"AR", Region::SouthAmerica}, {"AS", Region::Australia},    {"AT", Region::Europe},
    {"AU", Region::Australia},    {"AW", Region::UsEast},       {"AX", Region::Europe},
    {"AZ", Region::Europe},       {"BA", Region::Europe},       {"BB", Region::UsEast},
    {"BD", Region::Asia},         {"BE", Region::Europe},       {"BF", Region::Africa},
    {"BG", Region::Europe},       {"BH", Region::MiddleEast},   {"BI", Region::Africa},
    {"BJ", Region::Africa},       {"BL", Region::UsEast},       {"BM", Region::UsEast},
    {"BN", Region::Asia},         {"BO", Region::SouthAmerica}, {"BQ", Region::UsEast},
    {"BR", Region::SouthAmerica}, {"BS", Region::UsEast},       {"BT", Region::Asia},
    {"BW", Region::Africa},       {"BY", Region::Europe},       {"BZ", Region::UsEast},
    {"CA", Region::UsEast},       {"CC", Region::Australia},    {"CD", Region::Africa},
    {"CF", Region::Africa},       {"CG", Region::Africa},       {"CH", Region::Europe},
    {"CI", Region::Africa},       {"CK", Region::Australia},    {"CL", Region::SouthAmerica},
    {"CM", Region::Africa},       {"CN", Region::Asia},         {"CO", Region::SouthAmerica},
    {"CR", Region::UsEast},       {"CU", Region::UsEast},       {"CV", Region::Africa},
    {"CW", Region::UsEast},       {"CX", Region::Australia},    {"CY", Region::Europe},
    {"CZ", Region::Europe},       {"DE", Region::Europe},       {"DJ", Region::Africa},
    {"DK", Region::Europe},       {"DM", Region::UsEast},       {"DO", Region::UsEast},
    {"DZ", Region::Africa},       {"EC", Region::SouthAmerica}, {"EE", Region::Europe},
    {"EG", Region::Africa},       {"EH", Region::Africa},       {"ER", Region::Africa},
    {"ES", Region::Europe},       {"ET", Region::Africa},       {"EU", Region::Europe},
    {"FI", Region::Europe},       {"FJ", Region::Australia},    {"FK", Region::SouthAmerica},
    {"FM", Region::Australia},    {"FO", Region::Europe},       {"FR", Region::Europe},
    {"GA", Region::Africa},       {"GB", Region::Europe},       {"GD", Region::UsEast},
    {"GE", Region::Europe},       {"GF", Region::SouthAmerica}, {"GG", Region::Europe},
    {"GH", Region::Africa},       {"GI", Region::Europe},       {"GL", Region::UsEast},
    {"GM", Region::Africa},       {"GN", Region::Africa},       {"GP", Region::UsEast},
    {"GQ", Region::Africa},       {"GR", Region::Europe},       {"GS", Region::SouthAmerica},
    {"GT", Region::UsEast},       {"GU", Region::Asia},         {"GW", Region::Africa},
    {"GY", Region::SouthAmerica}, {"HK", Region::Asia},         {"HM", Region::Australia},
    {"HN", Region::UsEast},       {"HR", Region::Europe},       {"HT", Region::UsEast},
    {"HU", Region::Europe},       {"ID", Region::Asia},         {"IE", Region::Europe},
    {"IL", Region::MiddleEast},   {"IM", Region::Europe},       {"IN", Region::Asia},
    {"IO", Region::Asia},         {"IQ", Region::MiddleEast},   {"IR", Region::MiddleEast},
    {"IS", Region::Europe},       {"IT", Region::Europe},       {"JE", Region::Europe},
    {"JM", Region::UsEast},       {"JO", Region::MiddleEast},   {"JP", Region::Asia},
    {"KE", Region::Africa},       {"KG", Region::Asia},         {"KH", Region::Asia},
    {"KI", Region::Australia},    {"KM", Region::Africa},       {"KN", Region::UsEast},
    {"KP", Region::Asia},         {"KR", Region::Asia},         {"KW", Region::MiddleEast},
    {"KY", Region::UsEast},       {"KZ", Region::Asia},         {"LA", Region::Asia},
    {"LB", Region::MiddleEast},   {"LC", Region::UsEast},       {"LI", Region::Europe},
    {"LK", Region::Asia},         {"LR", Region::Africa},       {"LS", Region::Africa},
    {"LT", Region::Europe},       {"LU", Region::Europe},       {"LV", Region::Europe},
    {"LY", Region::Africa},       {"MA", Region::Africa},       {"MC", Region::Europe},
    {"MD", Region::Europe},       {"ME", Region::Europe},       {"MF", Region::UsEast},
    {"MG", Region::Africa},       {"MH", Region::Australia},    {"MK", Region::Europe},
    {"ML", Region::Africa},       {"MM", Region::Asia},         {"MN", Region::Asia},
    {"MO", Region::Asia},         {"MP", Region::Asia},         {"MQ", Region::UsEast},
    {"MR", Region::Africa},       {"MS", Region::UsEast},       {"MT", Region::Europe},
    {"MU", Region::Africa},       {"MV", Region::Asia},         {"MW", Region::Africa},
    {"MX", Region::UsEast},       {"MY", Region::Asia},         {"MZ", Region::Africa},
    {"NA", Region::Africa},       {"NC", Region::Australia},    {"NE", Region::Africa},
    {"NF", Region::Australia},    {"NG", Region::Africa},       {"NI", Region::UsEast},
    {"NL", Region::Europe},       {"NO", Region::Europe},       {"NP", Region::Asia},
    {"NR", Region::Australia},    {"NU", Region::Australia},    {"NZ", Region::Australia},
    {"OM", Region::MiddleEast},   {"PA", Region::UsEast},       {"PE", Region::SouthAmerica},
    {"PF", Region::Australia},    {"PG", Region::Australia},    {"PH", Region::Asia},
    {"PK", Region::Asia},         {"PL", Region::Europe},       {"PM", Region::UsEast},
    {"PN", Region::Australia},    {"PR", Region::UsEast},       {"PS", Region::MiddleEast},
    {"PT", Region::Europe},       {"PW", Region::Australia},    {"PY", Region::SouthAmerica},
    {"QA", Region::MiddleEast},   {"RE", Region::Africa},       {"RO", Region::Europe},
    {"RS", Region::Europe},       {"RU", Region::Europe},       {"RW", Region::Africa},
    {"SA", Region::MiddleEast},   {"SB", Region::Australia},    {"SC", Region::Africa},
    {"SD", Region::Africa},       {"SE", Region::Europe},       {"SG", Region::Asia},
    {"SH", Region::Africa},       {"SI", Region::Europe},       {"SJ", Region::Europe},
    {"SK", Region::Europe},       {"SL", Region::Africa},       {"SM", Region::Europe},
    {"SN", Region::Africa},       {"SO", Region::Africa},       {"SR", Region::SouthAmerica},
    {"SS", Region::Africa},       {"ST", Region::Africa},       {"SV", Region::UsEast},
    {"SX", Region::UsEast},       {"SY", Region::MiddleEast},   {"SZ", Region::Africa},
    {"TC", Region::UsEast},       {"TD", Region::Africa},       {"TF", Region::Africa},
    {"TG", Region::Africa},       {"TH", Region::Asia},         {"TJ", Region::Asia},
    {"TK", Region::Australia},    {"TL", Region::Asia},         {"TM", Region::Asia},
    {"TN", Region::Africa},       {"TO", Region::Australia},    {"TR", Region::Europe},
    {"TT", Region::UsEast},       {"TV", Region::Australia},    {"TW", Region::Asia},
    {"TZ", Region::Africa},       {"UA", Region::Europe},       {"UG", Region::Africa},
    {"UM", Region::Australia},    {"US", Region::UsEast},       {"UY", Region::SouthAmerica},
    {"UZ", Region::Asia},         {"VA", Region::Europe},       {"VC", Region::UsEast},
    {"VE", Region::SouthAmerica}, {"VG", Region::UsEast},       {"VI", Region::UsEast},
    {"VN", Region::Asia},         {"VU", Region::Australia},    {"WF", Region::Australia},
    {"WS", Region::Australia},    {"XK", Region::Europe},       {"YE", Region::MiddleEast},
    {"YT", Region::Africa},       {"ZA", Region::Africa},       {"ZM", Region::Africa},
    {"ZW", Region::Africa},
};

// Compares each row with the one before it, starting at index 1 because the first row has no
// predecessor. The comparison is strict, so a repeated code fails just as a misplaced one does:
// two "GB" rows would return false, which also guarantees that each code has exactly one region.
constexpr bool sorted_by_code() {
  for (std::size_t i = 1; i < std::size(kCountries); ++i) {
    if (!(kCountries[i - 1].code < kCountries[i].code)) return false;
  }
  return true;
}
// Adding or removing a row stops the build until this number is changed with it, so a row lost or
// gained by accident while editing is noticed. It says nothing about whether the regions are
// right.
static_assert(std::size(kCountries) == 250);
static_assert(sorted_by_code(), "binary search needs the table sorted by code");

}  // namespace

// The span views the static table itself without copying it, so it stays valid for the whole run
// of the program, and its rows come in ascending code order.
std::span<const CountryRegion> countries() {
  return kCountries;
}

// The code must already be in upper case, since nothing here folds case. Lower-case letters sort
// after upper-case ones, so "us" runs past the last row, ZW, and gives nullopt instead of UsEast.
// An empty code also gives nullopt: the search stops at the first row, AD, which does not equal
// it.
std::optional<Region> country_region(std::string_view upper_code) {
  // Finds the first row whose code is not less than the one asked for, in about eight comparisons
  // for 250 rows. The comparator takes the row on the left and the bare code on the right, the
  // order in which lower_bound passes them.
  auto it =
      std::lower_bound(std::begin(kCountries), std::end(kCountries), upper_code,
                       [](const CountryRegion& c, std::string_view code) { return c.code < code; });
  // The search returns a position even when the code is missing, so the row must be compared
  // again. "AQ" stops at AR, which differs, and "ZZ" stops at the end, which must be tested first
  // because there is no row to read there.
  if (it == std::end(kCountries) || it->code != upper_code) return std::nullopt;
  return it->region;
}

}  // namespace qlm_core::region
