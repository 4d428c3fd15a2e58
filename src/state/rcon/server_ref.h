#pragma once

#include <optional>
#include <string>

#include "core/a2s/types.h"

namespace state::browser {
class Browser;
}

namespace state::rcon {

// The server an RCON action is for; a small value, copied freely.
struct ServerRef {
  std::string id;       // the row id: engine name, ":", address; the session key
  std::string address;  // "host:port"
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;
  bool demo = false;  // a synthetic demo row: never reaches a socket

  // The selected row of the browser's active list, if any.
  static std::optional<ServerRef> selected(browser::Browser& browser);

  bool operator==(const ServerRef&) const = default;
};

}  // namespace state::rcon
