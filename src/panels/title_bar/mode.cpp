/*
 * Decides who provides the window buttons: an environment variable, compared exactly, turns on the
 * application's own, and the build platform tells whether the system places its buttons in the
 * row.
 */
#include "panels/title_bar/mode.h"

#include <cstdlib>

namespace panels::title_bar {

bool own_buttons_from(std::optional<std::string_view> value) {
  return value && *value == "windows";
}

bool read_own_buttons_mode() {
  const char* value = std::getenv("QLM_TITLE_BAR");
  return own_buttons_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

bool own_buttons_mode() {
  static const bool on = read_own_buttons_mode();
  return on;
}

bool system_buttons_in_row() {
#if defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

}  // namespace panels::title_bar
