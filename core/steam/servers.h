#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.h"
#include "core/result.h"
#include "core/steam/error.h"

namespace qlm_core::steam {

// One server of the Web API list; fields are named after the JSON keys they come from.
// A missing text is empty, a missing number 0, a missing flag false.
struct SteamServer {
  std::string addr;  // "ip:port" as Steam sent it
  std::uint16_t gameport = 0;
  std::string steamid;
  std::string name;
  std::uint32_t appid = 0;
  std::string gamedir;
  std::string version;
  std::string product;
  std::int32_t region = 0;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
  std::uint32_t bots = 0;
  std::string map;
  bool secure = false;
  bool dedicated = false;
  std::string os;
  std::string gametype;

  bool operator==(const SteamServer&) const = default;
};

// One element of the answer's "servers" array: a server, or nothing when the element does
// not fit (wrong kind of value, a field of the wrong type, a key given twice).
using MaybeServer = std::optional<SteamServer>;

// Reads one element; has_duplicate_key marks an object in which a key came twice.
MaybeServer read_server(const json::Value& element, bool has_duplicate_key = false);

// The servers of an answer body, in reply order, at most limit of them: unreadable
// elements and addresses that are not a literal socket address with a non-zero port are
// skipped, texts are cut to 256 characters. Unexpected with "invalid JSON (...)" or the
// missing-response text when the body is not such an answer.
Result<std::vector<SteamServer>, SteamError> parse_servers(std::string_view body,
                                                           std::uint32_t limit);

}  // namespace qlm_core::steam
