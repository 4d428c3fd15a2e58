#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "persist/layout/layout.h"

namespace panels::bottom {

// The bottom panel's tab; the value is the strip position and what the layout keeps.
using Tab = persist::layout::BottomTab;

inline constexpr std::size_t kTabCount = 5;

// The shown tab changed; the workspace saves the layout on it.
struct TabChanged {
  Tab tab = Tab::Players;
  bool operator==(const TabChanged&) const = default;
};

// One tab of the strip: its label and the keystroke shown beside it.
struct TabInfo {
  Tab tab;
  std::string_view label;
  std::string_view keystroke;
};
inline constexpr std::array<TabInfo, kTabCount> kTabs = {{
    {Tab::Players, "Players", "secondary-1"},
    {Tab::Rules, "Rules", "secondary-2"},
    {Tab::Console, "RCON", "secondary-3"},
    {Tab::Chat, "Chat", "secondary-4"},
    {Tab::Log, "Log", "secondary-5"},
}};

// The tab at a strip position; none past the last.
std::optional<Tab> tab_at(std::size_t position);

}  // namespace panels::bottom
