#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/menu/menu_item.h"

namespace panels::title_bar {

// Finds the display text of the keystroke of the shortcut row with exactly this description.
using ShortcutLookup = std::function<std::optional<std::string>(std::string_view description)>;

// The shortcut text shown for a row description; none when the lookup finds no row.
std::optional<QString> shortcut_text(const ShortcutLookup& lookup, std::string_view description);

// Dispatches a named action to the window.
using Dispatch = std::function<void(std::string_view action)>;

// The nine entries of the title bar menu: the ways to add servers, the imports, the master
// servers, the Steam list and the update check. Every item only dispatches its action.
std::vector<kit::menu::MenuItem> title_menu_items(const Dispatch& dispatch,
                                                  const ShortcutLookup& lookup);

}  // namespace panels::title_bar
