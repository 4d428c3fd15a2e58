/*
 * Turns the table of default bindings into parsed ui bindings and makes them the application's
 * keymap. Each keystroke text goes through platform_keystroke before parsing, while action and
 * predicate are passed on as they stand. The keymap is set before the dispatcher is installed.
 */
#include "keys/bindings.h"

#include <cstdio>
#include <cstdlib>

#include "keys/actions.h"
#include "keys/defaults.h"
#include "ui/dispatcher.h"

namespace keys {

std::vector<ui::Binding> bindings() {
  register_actions();
  std::vector<ui::Binding> out;
  out.reserve(DEFAULT_BINDINGS.size());
  for (const auto& row : DEFAULT_BINDINGS) {
    auto binding = ui::Binding::parse(platform_keystroke(row.keystroke), row.action, row.predicate);
    if (!binding) {
      // The table is fixed; a row that does not parse is a programming error.
      std::fprintf(stderr, "bad default binding: %s\n", binding.error().text().c_str());
      std::abort();
    }
    out.push_back(std::move(binding).value());
  }
  return out;
}

void install_bindings() {
  ui::Keymap::instance().set(bindings());
  ui::Dispatcher::install();
}

std::string platform_keystroke(std::string_view keystroke) {
  constexpr std::string_view kSecondary = "secondary";
  std::string out;
  out.reserve(keystroke.size());
  std::size_t pos = 0;
  while (pos < keystroke.size()) {
    // Near the end of the text substr gives a shorter piece, so the comparison just fails.
    // "secondary-r" becomes "cmd-r".
    if (keystroke.substr(pos, kSecondary.size()) == kSecondary) {
      out += "cmd";
      pos += kSecondary.size();
    } else {
      out += keystroke[pos++];
    }
  }
  return out;
}

}  // namespace keys
