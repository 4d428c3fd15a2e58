/*
 * Builds the display text of an error from its kind, adding the number or the detail where the
 * kind carries one.
 */
#include "core/steam/error.h"

#include <fmt/format.h>

namespace qlm_core::steam {

std::string SteamError::text() const {
  switch (kind_) {
    case Kind::NoKey:
      return "no Steam Web API key is set";
    case Kind::InvalidKey:
      return "invalid Steam Web API key: a key is 32 hexadecimal characters";
    case Kind::Rejected:
      // The number is an HTTP status here, but whole seconds for Timeout.
      return fmt::format("Steam rejected the Web API key (HTTP {}); check it at {}", number_,
                         kKeyPage);
    case Kind::RateLimited:
      return "Steam rate limit reached (HTTP 429); wait a minute and try again";
    case Kind::Timeout:
      return fmt::format("Steam did not answer within {} s", number_);
    case Kind::InvalidSearch:
      return "invalid search: " + detail_;
    case Kind::Http:
      return "Steam Web API error: HTTP " + detail_;
    case Kind::Unreachable:
      return "could not reach Steam: " + detail_;
    case Kind::Unexpected:
      return "unexpected Steam response: " + detail_;
    case Kind::Keychain:
      return "keychain error: " + detail_;
    case Kind::Other:
      return detail_;
  }
  // Reached only by a value outside the enum; with no default case, compilers can warn about a
  // kind without a text.
  return {};
}

}  // namespace qlm_core::steam
