#pragma once

#include <optional>
#include <string_view>

namespace panels::title_bar {

// Whether a QLM_TITLE_BAR value turns on the own window buttons: only exactly "windows".
bool own_buttons_from(std::optional<std::string_view> value);

// QLM_TITLE_BAR as it is now (not cached).
bool read_own_buttons_mode();

// The process-wide own-buttons mode, read once on first use.
bool own_buttons_mode();

// Whether the system draws its window buttons inside the title row (macOS, where the window's
// own title bar is transparent); elsewhere the row keeps no room for them.
bool system_buttons_in_row();

}  // namespace panels::title_bar
