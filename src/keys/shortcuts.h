#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace keys {

// A row of the shortcut help: keystroke text, section title, description.
struct Shortcut {
  std::string_view keystroke;
  std::string_view section;
  std::string_view description;
};

// The 92 keyboard rows; row N describes binding N of keys::bindings().
extern const std::array<Shortcut, 92> SHORTCUTS;
// The five mouse rows the help shows after the keyboard rows (no binding behind them).
extern const std::array<Shortcut, 5> MOUSE_SHORTCUTS;

// The label (keys::label) of the first keyboard row with exactly this description, or none.
// "Refresh all servers" gives the label of "secondary-r", never "F5".
std::optional<std::string> shortcut_label(std::string_view description);

}  // namespace keys
