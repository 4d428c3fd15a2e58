#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.h"
#include "persist/files.h"

namespace persist::layout {

inline constexpr const char* kFileName = "layout-native.json";
inline constexpr const char* kLegacyFileName = "layout.json";

// The bottom panel's tab, as the bottom panel's tab event carries it.
enum class BottomTab : std::uint8_t { Players = 0, Rules, Console, Chat, Log };

enum class SourceTab : std::uint8_t { Favorites = 0, Internet, Masters, History };

// Column widths in px by column name, by table name; keys in byte order.
using ColumnMap = std::map<std::string, std::map<std::string, float>>;

// The main window's arrangement kept between runs.
struct Layout {
  ColumnMap columns;
  float top = 0.64f;   // share of "split-main" taken by the top area
  float left = 0.72f;  // share of "split-top" taken by the server list
  BottomTab bottom_tab = BottomTab::Players;
  SourceTab source = SourceTab::Favorites;

  bool operator==(const Layout&) const = default;
};

std::string_view bottom_tab_text(BottomTab tab);
std::string_view source_text(SourceTab source);

// layout-native.json, else the earlier layout.json, else the default. Never fails and
// reports nothing.
Layout load(const std::filesystem::path& config_dir);

IoResult save(const std::filesystem::path& config_dir, const Layout& layout);

std::string serialize(const Layout& layout);

// A layout-native.json text; nothing when it is not a usable version-1 layout.
std::optional<Layout> parse_native(std::string_view text);

// Converts the earlier layout.json (version 3, a tree of split and tab nodes).
std::optional<Layout> from_legacy(std::string_view text);

// Repairs values read from a file: ratios into [0.12, 0.88] (0.5 when not finite), widths
// that are not finite, not positive or above 4000 dropped, empty tables dropped.
void sanitize(Layout& layout);

struct LegacySplit {
  std::vector<const qlm_core::json::Value*> children;
  std::vector<float> ratios;  // sizes divided by their sum
};
std::optional<LegacySplit> legacy_split(const qlm_core::json::Value& node,
                                        std::string_view direction);

struct LegacyTabs {
  std::vector<std::string> names;
  std::string active;
};
std::optional<LegacyTabs> legacy_tabs(const qlm_core::json::Value& node);

std::optional<BottomTab> legacy_tab(std::string_view name);

}  // namespace persist::layout
