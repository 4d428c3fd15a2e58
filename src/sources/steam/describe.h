#pragma once

#include <string>

#include "core/steam/error.h"

namespace sources::steam {

// The text shown for a failed Steam request. The no-key text names where a pasted key is
// kept: the keychain, or memory when the key lives in this process only.
std::string describe(const qlm_core::steam::SteamError& error, bool key_in_memory = false);

}  // namespace sources::steam
