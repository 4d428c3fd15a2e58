#pragma once

#include <Qt>
#include <string>
#include <string_view>

#include "core/result.h"

class QKeyEvent;

namespace ui {

// One keystroke: modifiers and a key. Written as parts joined by "-", modifiers first:
// "cmd-shift-n", "ctrl-cmd-space", "shift-f10", "?". Modifier words: "cmd" and "secondary"
// are Qt::ControlModifier (Command on macOS, Ctrl elsewhere), "ctrl" is Qt::MetaModifier
// (Control on macOS), "alt" and "shift". Keys: a single character, "f1".."f35", "up",
// "down", "left", "right", "pageup", "pagedown", "home", "end", "enter", "tab", "space",
// "escape", "delete", "backspace".
struct Keystroke {
  Qt::KeyboardModifiers modifiers;
  int key = 0;  // a Qt::Key

  static qlm_core::Result<Keystroke> parse(std::string_view text);

  // Whether a key press is this keystroke. Shift+Tab (Qt's Backtab) is "shift-tab", keypad
  // Enter is "enter", and a symbol bound without "shift" ("?") matches however the layout
  // produces it.
  bool matches(const QKeyEvent& event) const;

  bool operator==(const Keystroke&) const = default;
};

}  // namespace ui
