#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/region/region.h"

namespace state::browser {

inline constexpr std::string_view kPrefsFile = "browser-native.json";
inline constexpr std::uint32_t kDefaultSteamGame = 10;

// The filter preferences shared by all lists, kept in browser-native.json. When both a
// country and a region are set, the country lies in the region.
struct Shared {
  std::optional<std::uint32_t> game;
  std::uint32_t steamGame = kDefaultSteamGame;
  std::optional<std::string> country;              // lower-case ISO code
  std::optional<qlm_core::region::Region> region;  // never World
  std::string map;                                 // trimmed, lower case
  std::optional<std::uint32_t> maxPing;

  bool operator==(const Shared&) const = default;
};

// The preferences of the folder; anything missing, unreadable or damaged gives the
// defaults, silently, and the file stays as it is.
Shared load_prefs(const std::filesystem::path& config_dir);
// The preferences from a file's text; none when the text is not a valid record.
std::optional<Shared> parse_prefs(std::string_view text);
// The file text: pretty-printed, keys in a fixed order, no "region" key without a region.
std::string prefs_text(const Shared& shared);
// Writes the file; a failure is printed as "[browser] could not save ...", not returned.
void save_prefs(const std::filesystem::path& config_dir, const Shared& shared);

}  // namespace state::browser
