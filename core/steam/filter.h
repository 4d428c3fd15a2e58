#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/steam/error.h"

namespace qlm_core::steam {

// A search of the Steam server list. Absent parts and cleared flags add nothing.
struct ServerFilter {
  std::optional<std::uint32_t> app_id;
  std::optional<std::string> game_dir;
  std::optional<std::string> map;
  std::optional<std::string> name;       // a pattern; wrapped in "*" when it holds none
  std::optional<std::string> game_addr;  // "1.2.3.4" or "1.2.3.4:27015"
  bool not_empty = false;
  bool not_full = false;
  bool no_password = false;
  bool secure = false;
  bool only_empty = false;
  bool dedicated = false;
  // A master-query region code (0 to 7, or 255 for all); applied to the answer, never sent.
  std::optional<std::uint8_t> region;

  // The Web API filter text ("\appid\730\empty\1"), or InvalidSearch naming the first rule
  // that fails.
  Result<std::string, SteamError> build() const;
};

// A game address in the standard IPv4 form, with its port when one is given.
Result<std::string, SteamError> parse_game_addr(std::string_view text);

}  // namespace qlm_core::steam
