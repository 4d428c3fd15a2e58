#pragma once

#include <cstdlib>
#include <string_view>

#include "persist/settings/settings.h"

// The number setting under `key`; a key the table lacks ends the test binary.
inline const persist::settings::NumberSpec& spec_of(std::string_view key) {
  for (const auto& spec : persist::settings::NUMBERS) {
    if (spec.key == key) return spec;
  }
  std::abort();
}
