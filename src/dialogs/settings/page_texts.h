#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/settings/log_port.h"
#include "keys/label.h"
#include "persist/settings/settings.h"

namespace dialogs::settings {

// What the help line says on a page while no row has focus and no status is set.
std::string_view page_intro(std::uint8_t page);

// The Appearance page's texts; the last one is drawn dimmer.
extern const std::array<std::string_view, 3> APPEARANCE_TEXTS;

struct NoteInputs {
  ListenerState listener = ListenerState::Off;
  std::uint16_t listener_port = 0;  // bound port when known, else the configured one
  bool steam_limit_set = false;     // QLM_STEAM_LIMIT overrides the list size in this run
  bool recording_history = true;    // the services hub holds a history recorder
};

// The notes under a page's rows, in order.
std::vector<std::string> page_notes(std::uint8_t page, const NoteInputs& in);

// The help line for a focused number row: its help and its allowed range.
std::string number_help(const persist::settings::NumberSpec& spec);

// The help line for a focused switch. Its text names the Refresh shortcut in macOS glyphs;
// other platforms show their own label of that keystroke.
std::string toggle_help(const persist::settings::ToggleSpec& spec,
                        keys::LabelStyle style = keys::platform_label_style());

// The accessible label of a number field: the row label and its unit name.
std::string field_label(const persist::settings::NumberSpec& spec);

std::string footer_text();

}  // namespace dialogs::settings
