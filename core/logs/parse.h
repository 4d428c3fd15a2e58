#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qlm_core::logs::parse {

// The time at the head of a log line, as written there (no time zone).
struct Timestamp {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool operator==(const Timestamp&) const = default;
};

// A player block: "name<user id><steam id><team>".
struct Player {
  std::string name;
  std::int32_t user_id = 0;
  std::string steam_id;
  std::string team;
  bool operator==(const Player&) const = default;
};

struct Chat {
  Player player;
  std::string text;
  bool team = false;
  bool dead = false;
  bool operator==(const Chat&) const = default;
};

struct Connected {
  Player player;
  std::optional<std::string> address;
  bool operator==(const Connected&) const = default;
};

struct Entered {
  Player player;
  bool operator==(const Entered&) const = default;
};

struct Disconnected {
  Player player;
  std::optional<std::string> reason;
  bool operator==(const Disconnected&) const = default;
};

struct Kill {
  Player killer;
  Player victim;
  std::string weapon;
  bool operator==(const Kill&) const = default;
};

struct Map {
  std::string name;
  bool started = false;
  bool operator==(const Map&) const = default;
};

using Event = std::variant<Chat, Connected, Entered, Disconnected, Kill, Map>;

struct ParsedLine {
  std::optional<Timestamp> time;
  std::string text;
  std::optional<Event> event;
};

// The time stamp at the head of a line and the rest after its separator; no time stamp and
// the whole line when none is valid.
std::pair<std::optional<Timestamp>, std::string_view> split_timestamp(std::string_view line);

// The event of a line's text after its time stamp, if it is one of the six understood.
std::optional<Event> parse_event(std::string_view text);

// A player block without its surrounding quotes, read from its end.
std::optional<Player> parse_player(std::string_view block);

// split_timestamp, then the rest as text, then parse_event on the rest.
ParsedLine parse_line(std::string_view line);

}  // namespace qlm_core::logs::parse
