#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/keymap.h"

namespace keys {

// The 92 default bindings in table order (the order decides ties, see ui::Keymap).
std::vector<ui::Binding> bindings();

// Installs bindings() as the application's keymap and the key dispatcher; once at start-up.
void install_bindings();

// The keystroke text with every "secondary" replaced by "cmd".
std::string platform_keystroke(std::string_view keystroke);

}  // namespace keys
