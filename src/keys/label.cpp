/*
 * Builds the display text of a keystroke: the text is first mapped to platform names, then split
 * at dashes, and each part is looked up in a fixed table in either the glyph or the word column.
 * The parts are joined in their given order, with "+" between words and nothing between glyphs.
 */
#include "keys/label.h"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "keys/bindings.h"

namespace keys {

namespace {

struct Names {
  std::string_view part, glyph, word;
};

// In words, "cmd" reads Ctrl and "ctrl" reads Meta, so the two must not be swapped to match their
// names.
constexpr std::array<Names, 19> kNames{{
    {"cmd", "\u2318", "Ctrl"},
    {"ctrl", "\u2303", "Meta"},
    {"alt", "\u2325", "Alt"},
    {"shift", "\u21e7", "Shift"},
    {"up", "\u2191", "Up"},
    {"down", "\u2193", "Down"},
    {"left", "\u2190", "Left"},
    {"right", "\u2192", "Right"},
    {"backspace", "\u232b", "Backspace"},
    {"escape", "Esc", "Esc"},
    {"delete", "Del", "Del"},
    {"enter", "Enter", "Enter"},
    {"space", "Space", "Space"},
    {"tab", "Tab", "Tab"},
    {"home", "Home", "Home"},
    {"end", "End", "End"},
    {"pageup", "PgUp", "PgUp"},
    {"pagedown", "PgDn", "PgDn"},
    {"click", "click", "click"},
}};

std::string map_part(std::string_view part, LabelStyle style) {
  for (const auto& n : kNames) {
    if (n.part == part) return std::string(style == LabelStyle::Glyphs ? n.glyph : n.word);
  }
  std::string upper(part);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

LabelStyle platform_label_style() {
#ifdef Q_OS_MACOS
  return LabelStyle::Glyphs;
#elif defined(__APPLE__)
  return LabelStyle::Glyphs;
#else
  return LabelStyle::Words;
#endif
}

std::string label(std::string_view keystroke) {
  return label(keystroke, platform_label_style());
}

std::string label(std::string_view keystroke, LabelStyle style) {
  constexpr std::string_view kRightClick = "right-click";
  const bool right_click = keystroke.size() >= kRightClick.size() &&
                           keystroke.substr(keystroke.size() - kRightClick.size()) == kRightClick;
  const std::string text = platform_keystroke(keystroke);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto dash = text.find('-', start);
    if (dash == std::string::npos) dash = text.size();
    // Empty parts between, before or after dashes are dropped, which is also why an empty text
    // gives an empty label.
    if (dash > start)
      parts.push_back(map_part(std::string_view(text).substr(start, dash - start), style));
    start = dash + 1;
  }
  // "right-click" is one mouse word, not the right arrow and a click.
  if (right_click && parts.size() >= 2) {
    // "secondary-right-click" has by now become Ctrl, Right, click; dropping the last and
    // overwriting Right gives "Ctrl+right-click".
    parts.pop_back();
    parts.back() = "right-click";
  }
  std::string out;
  const std::string_view separator = style == LabelStyle::Glyphs ? "" : "+";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace keys
