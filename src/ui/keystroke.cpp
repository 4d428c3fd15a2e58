/*
 * Parses written keystrokes into Qt modifiers and a key code, and compares them with key events.
 * parse splits the text at dashes and reads the last part as the key, the others as modifiers.
 * matches first brings the event into the form parse stores, so both must agree on the codes for
 * Enter and Tab.
 */
#include "ui/keystroke.h"

#include <QKeyEvent>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace ui {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 14> kNamedKeys{{
    {"up", Qt::Key_Up},
    {"down", Qt::Key_Down},
    {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
    {"pageup", Qt::Key_PageUp},
    {"pagedown", Qt::Key_PageDown},
    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},
    {"enter", Qt::Key_Return},
    {"tab", Qt::Key_Tab},
    {"space", Qt::Key_Space},
    {"escape", Qt::Key_Escape},
    {"delete", Qt::Key_Delete},
    {"backspace", Qt::Key_Backspace},
}};

std::optional<Qt::KeyboardModifier> modifier_of(std::string_view part) {
  if (part == "cmd" || part == "secondary") return Qt::ControlModifier;
  if (part == "ctrl") return Qt::MetaModifier;
  if (part == "alt") return Qt::AltModifier;
  if (part == "shift") return Qt::ShiftModifier;
  return std::nullopt;
}

std::optional<int> key_of(std::string_view part) {
  for (const auto& [name, key] : kNamedKeys) {
    if (part == name) return key;
  }
  // The length test leaves "f" to be the letter key. The number must fill the rest of the part:
  // "f10" gives Key_F1 + 9, while "f1x" and "f36" are refused.
  if (part.size() >= 2 && part[0] == 'f') {
    int n = 0;
    auto [end, ec] = std::from_chars(part.data() + 1, part.data() + part.size(), n);
    if (ec == std::errc() && end == part.data() + part.size() && n >= 1 && n <= 35) {
      return Qt::Key_F1 + (n - 1);
    }
  }
  if (part.size() == 1) {
    const auto c = static_cast<unsigned char>(part[0]);
    // "n" and "N" give the same key, and neither adds Shift.
    if (c > 0x20 && c < 0x7f) return std::toupper(c);  // Qt's key codes are upper-case ASCII
  }
  return std::nullopt;
}

// Symbols such as "?" are typed with Shift on most layouts; a binding that does not name
// Shift must not care.
bool is_symbol(int key) {
  return key > 0x20 && key < 0x7f && !std::isalnum(key);
}

}  // namespace

qlm_core::Result<Keystroke> Keystroke::parse(std::string_view text) {
  Keystroke out;
  std::string_view rest = text;
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    auto dash = rest.find('-');
    // A lone "-" as the key ("cmd--") keeps its dash.
    if (dash == 0 && rest.size() == 1) {
      parts.push_back(rest);
      break;
    }
    if (dash == std::string_view::npos) {
      parts.push_back(rest);
      break;
    }
    // Empty parts are dropped. "cmd--" yields "cmd" and leaves "-", which the test above keeps as
    // the key; "cmd-" leaves "cmd" as the last part, which then fails as an unknown key.
    if (dash > 0) parts.push_back(rest.substr(0, dash));
    rest.remove_prefix(dash + 1);
  }
  if (parts.empty()) {
    return qlm_core::Error::invalid_input("empty keystroke");
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier_of(parts[i]);
    if (!m) {
      return qlm_core::Error::invalid_input("unknown modifier \"" + std::string(parts[i]) +
                                            "\" in keystroke \"" + std::string(text) + "\"");
    }
    // Modifiers are flags, so their order does not matter and a repeated one changes nothing.
    out.modifiers |= *m;
  }
  auto key = key_of(parts.back());
  if (!key) {
    return qlm_core::Error::invalid_input("unknown key \"" + std::string(parts.back()) +
                                          "\" in keystroke \"" + std::string(text) + "\"");
  }
  out.key = *key;
  return out;
}

bool Keystroke::matches(const QKeyEvent& event) const {
  int k = event.key();
  // Masking removes flags such as the keypad's, which would otherwise defeat the exact comparison
  // at the end.
  Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                    Qt::AltModifier | Qt::MetaModifier);
  if (k == Qt::Key_Backtab) {
    k = Qt::Key_Tab;
    mods |= Qt::ShiftModifier;
  } else if (k == Qt::Key_Enter) {
    k = Qt::Key_Return;
  }
  // Bound as "?", the key matches with or without Shift; bound as "shift-?", it needs Shift.
  // Letters are not symbols, so "n" does not match Shift+N.
  if (is_symbol(key) && !(modifiers & Qt::ShiftModifier)) mods &= ~Qt::ShiftModifier;
  return k == key && mods == modifiers;
}

}  // namespace ui
