#pragma once

#include <string>
#include <string_view>

namespace keys {

// How keystrokes are shown: macOS glyphs ("⌘⇧N") or the "Ctrl+Shift+N" words used elsewhere.
enum class LabelStyle { Glyphs, Words };

// The running platform's style: Glyphs on macOS, Words elsewhere.
LabelStyle platform_label_style();

// The display label of a keystroke text ("secondary-shift-n"). Modifiers keep their order;
// unknown parts are shown in upper case. Never fails; "" gives "".
std::string label(std::string_view keystroke);
std::string label(std::string_view keystroke, LabelStyle style);

}  // namespace keys
