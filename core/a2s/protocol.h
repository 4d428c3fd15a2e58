#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/a2s/client_error.h"
#include "core/result.h"

// The Valve server query messages as pure functions over bytes: requests are built here and
// whole (reassembled) replies are read here; sockets live elsewhere.
namespace qlm_core::a2s {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// The value a player or rules request carries before the server handed out a challenge.
inline constexpr std::uint32_t kNoChallenge = 0xFFFFFFFFu;

// Reply headers, after the four 0xFF bytes of a single-packet message.
inline constexpr std::uint8_t kChallengeHeader = 0x41;    // 'A'
inline constexpr std::uint8_t kInfoHeader = 0x49;         // 'I'
inline constexpr std::uint8_t kGoldSrcInfoHeader = 0x6D;  // 'm'
inline constexpr std::uint8_t kPlayersHeader = 0x44;      // 'D'
inline constexpr std::uint8_t kRulesHeader = 0x45;        // 'E'

enum class Environment { Linux, Windows, Mac, Other };

// 'l', 'w', 'm' or 'o' in either letter case; anything else is Other.
Environment environment_from_byte(std::uint8_t byte);

// Optional trailer of the Source information reply, announced by its flag byte.
struct ExtraData {
  std::optional<std::uint16_t> port;
  std::optional<std::uint64_t> steam_id;
  std::optional<std::uint16_t> tv_port;
  std::optional<std::string> tv_name;
  std::optional<std::string> keywords;
  std::optional<std::uint64_t> game_id;
};

// Mod block of the older GoldSrc information reply.
struct ModInfo {
  std::string link;
  std::string download_link;
  std::uint32_t version = 0;
  std::uint32_t size = 0;
  std::uint8_t type = 0;
  std::uint8_t dll = 0;
};

// The information answer exactly as the server sent it.
struct InfoReply {
  std::uint8_t protocol = 0;
  std::string name;
  std::string map;
  std::string folder;
  std::string game;
  std::uint16_t app_id = 0;
  std::uint8_t players = 0;
  std::uint8_t max_players = 0;
  std::uint8_t bots = 0;
  std::uint8_t server_type = 0;
  Environment environment = Environment::Other;
  std::uint8_t visibility = 0;
  std::uint8_t vac = 0;
  std::string version;  // empty for the older GoldSrc reply
  std::optional<ExtraData> extra;
  std::optional<ModInfo> mod;
  bool goldsrc_reply = false;  // came as the older 'm' reply
};

struct RawPlayer {
  std::uint8_t index = 0;
  std::string name;
  std::int32_t score = 0;
  float duration = 0;  // seconds on the server
};

using RuleList = std::vector<std::pair<std::string, std::string>>;

struct Challenge {
  std::uint32_t value = 0;
};

template <typename T>
using Reply = std::variant<Challenge, T>;

template <typename T>
using ParseResult = Result<T, ClientError>;

enum class ReplyKind { Challenge, Info, Players, Rules, Unknown };

// The kind of a whole single-packet message by its header; Unknown for anything else.
ReplyKind reply_kind(ByteSpan message);

Bytes info_request(std::optional<std::uint32_t> challenge);
Bytes player_request(std::uint32_t challenge);
Bytes rules_request(std::uint32_t challenge);

// Each takes a whole message (starting with the four 0xFF bytes) and gives either a
// challenge to answer or the reply. Texts are decoded as UTF-8 with U+FFFD for bad bytes.
ParseResult<Reply<InfoReply>> parse_info_reply(ByteSpan message);
ParseResult<Reply<std::vector<RawPlayer>>> parse_player_reply(ByteSpan message);
ParseResult<Reply<RuleList>> parse_rules_reply(ByteSpan message);

// Bytes to text, each invalid UTF-8 sequence replaced with U+FFFD.
std::string lossy_utf8(ByteSpan bytes);

}  // namespace qlm_core::a2s
