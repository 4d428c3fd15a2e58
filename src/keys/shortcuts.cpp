/*
 * Derives the rows of the shortcut help from the default bindings, so help and keymap share one
 * table, and finds the label for a description by a linear search in table order. The mouse rows
 * are written by hand and are not searched.
 */
#include "keys/shortcuts.h"

#include "keys/defaults.h"
#include "keys/label.h"

namespace keys {

namespace {
// Runs at compile time, where reading past the end of a shorter binding table would stop the
// build.
constexpr std::array<Shortcut, 92> make_shortcuts() {
  std::array<Shortcut, 92> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& b = DEFAULT_BINDINGS[i];
    rows[i] = {b.keystroke, b.section, b.description};
  }
  return rows;
}
}  // namespace

constexpr std::array<Shortcut, 92> SHORTCUTS = make_shortcuts();

constexpr std::array<Shortcut, 5> MOUSE_SHORTCUTS{{
    {"click", "Server list", "Select one server"},
    {"secondary-click", "Server list", "Add or remove a server from the selection"},
    {"shift-click", "Server list", "Select the servers from the last clicked one"},
    {"secondary-shift-click", "Server list", "Add the servers from the last clicked one"},
    {"right-click", "Server list", "Actions for the selection (Add to favorites, Remove\u2026)"},
}};

std::optional<std::string> shortcut_label(std::string_view description) {
  for (const auto& row : SHORTCUTS) {
    if (row.description == description) return label(row.keystroke);
  }
  return std::nullopt;
}

}  // namespace keys
