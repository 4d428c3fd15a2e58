#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace qlm_core::a2s {

// The engine family of a server; it picks the dialect spoken to it.
enum class Engine { Source, GoldSrc };

// The information of one server from its A2S information reply.
struct ServerInfo {
  std::string name;
  std::string map;
  std::string game;
  std::string folder;
  std::string version;                  // empty for the older GoldSrc reply
  const char* environment = "unknown";  // "linux", "windows", "mac" or "unknown"
  std::uint32_t app_id = 0;
  bool password = false;
  bool vac = false;
  std::uint8_t players = 0;
  std::uint8_t max_players = 0;
  std::uint8_t bots = 0;

  bool operator==(const ServerInfo&) const = default;
};

// The information of a server and the ping of the exchange in milliseconds.
struct InfoAnswer {
  ServerInfo info;
  double ping_ms = 0;
};

// One information query as the application keeps it: the answer, or the error's display text.
using InfoResult = Result<InfoAnswer, std::string>;

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

struct Player {
  std::string name;
  Duration duration;
  std::int32_t score = 0;
  bool operator==(const Player&) const = default;
};

struct Details {
  ServerInfo info;
  std::vector<Player> players;
  // False when the server answered the information but not the player query: a server can
  // turn A2S_PLAYER off and still be online.
  bool players_answered = true;
  std::optional<std::map<std::string, std::string>> rules;  // sorted by name in byte order
};

}  // namespace qlm_core::a2s
