/*
 * Turns a Steam error into one line for the user, with advice on what to do for the key and
 * rate-limit cases.
 */
#include "sources/steam/describe.h"

#include <fmt/format.h>

namespace sources::steam {

using qlm_core::steam::SteamError;

std::string describe(const SteamError& error, bool key_in_memory) {
  // Only the no-key text depends on key_in_memory, since it tells where a pasted key will be kept.
  // Kinds without advice of their own fall to the default and show the error's text.
  switch (error.kind()) {
    case SteamError::Kind::NoKey:
      return key_in_memory ? "Steam: no Web API key yet. Paste yours in the key field; it is "
                             "kept in memory until the app quits."
                           : "Steam: no Web API key yet. Paste yours in the key field; it is "
                             "kept in the OS keychain only.";
    case SteamError::Kind::Rejected:
      return fmt::format(
          "Steam rejected the Web API key (HTTP {}). Check it, or paste another one in the key "
          "field.",
          error.number());
    case SteamError::Kind::RateLimited:
      return "Steam rate limit reached (HTTP 429). Wait a minute, then Refresh.";
    default:
      return fmt::format("Steam: {}", error.text());
  }
}

}  // namespace sources::steam
