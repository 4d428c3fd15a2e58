/*
 * Turns a list filter into the short phrases that the no-match state joins after "On:" or "Also
 * on:". Every criterion is tested on its own, so several can appear together, and a filter with
 * none set gives an empty vector.
 */
#include "panels/list_empty/active_filters.h"

#include <fmt/format.h>

#include <array>

#include "sources/steam/games.h"

namespace panels::list_empty {

std::string region_name(std::uint8_t code) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "US East",   "US West",     "South America", "Europe",   "Asia",
      "Australia", "Middle East", "Africa",        "Worldwide"};
  // The size check comes first because operator[] does not test its index: code 8 is the last
  // name, code 9 falls through.
  if (code < kNames.size()) return std::string(kNames[code]);
  // The code is promoted to int, so 12 gives the text "12" and not a control character.
  return std::to_string(code);
}

std::vector<std::string> active_filters(const model::list::ListFilter& filter) {
  using model::list::GroupFilter;
  std::vector<std::string> texts;
  if (filter.hide_offline) texts.emplace_back("Hide Offline");
  if (filter.group.kind == GroupFilter::Kind::Ungrouped) texts.emplace_back("No group");
  if (filter.group.kind == GroupFilter::Kind::Named) {
    texts.push_back(fmt::format("Group {}", filter.group.name));
  }
  if (filter.app_id) {
    texts.push_back(fmt::format("Game {}", sources::steam::game_name(*filter.app_id)));
  }
  if (filter.region) texts.push_back(fmt::format("Region {}", region_name(*filter.region)));
  if (filter.country) {
    std::string code = *filter.country;
    for (char& c : code) {
      // Only ASCII a to z is shifted, independent of the locale: "de" becomes "DE", other bytes
      // stay.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    texts.push_back(fmt::format("Country {}", code));
  }
  if (!filter.map.empty()) texts.push_back(fmt::format("Map \u201c{}\u201d", filter.map));
  if (filter.max_ping) texts.push_back(fmt::format("Ping under {} ms", *filter.max_ping));
  if (filter.hide_full) texts.emplace_back("Not full");
  if (filter.hide_empty) texts.emplace_back("Not empty");
  if (filter.hide_passworded) texts.emplace_back("No password");
  if (filter.secure_only) texts.emplace_back("VAC only");
  return texts;
}

}  // namespace panels::list_empty
