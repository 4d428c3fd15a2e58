#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The reply of a "status" command as data: pure text in, record out, nothing ever fails.
// Three player tables are understood: GoldSrc ("#", "name", "userid", "uniqueid", ...),
// Source ("#", "userid", "name", "uniqueid", ...) and name-last ("id", "time", ... "name").
// Free of Qt so tools and the details state can use it.
namespace state::rcon::status {

enum class StatusLayout : std::uint8_t { GoldSrc, Source, NameLast };

struct StatusPlayer {
  std::optional<std::int64_t> user_id;
  std::optional<std::int64_t> frags;  // GoldSrc only
  std::optional<std::int64_t> ping;
  std::optional<std::int64_t> loss;
  std::string name;
  std::string unique_id;                // as printed: a Steam ID, "BOT", "STEAM_ID_LAN", ...
  std::optional<std::string> steam_id;  // unique_id when it has a Steam ID form
  std::optional<std::string> time;      // "05:23", "1:02:33"
  std::optional<std::string> address;   // "ip:port" as printed
  bool bot = false;

  bool operator==(const StatusPlayer&) const = default;
};

struct StatusResult {
  std::vector<StatusPlayer> players;
  std::optional<std::string> hostname;
  std::optional<std::string> map;
  std::optional<StatusLayout> layout;  // the table form in force at the end

  bool operator==(const StatusResult&) const = default;
};

// Shared read-only once built.
using SharedStatus = std::shared_ptr<const StatusResult>;

// The whole reply of one "status" command; lines end with LF, a CR before it is allowed.
StatusResult parse_status(std::string_view text);

// A text Steam ID with this prefix ("STEAM_" or "VALVE_"): prefix, then X:Y:Z with X 0-5,
// Y 0 or 1 and Z of 1 to 10 digits.
bool is_steam_id(std::string_view text, std::string_view prefix);

// The steps of the parser, open for tests.
std::optional<StatusPlayer> parse_goldsrc_row(std::string_view line);
std::optional<StatusPlayer> parse_source_row(std::string_view line);
std::optional<StatusPlayer> parse_name_last_row(std::string_view line);
void finish_row(StatusPlayer& row);
std::optional<std::int64_t> parse_number(std::optional<std::string_view> word);
bool is_duration(std::string_view word);
bool is_ip_port(std::string_view text);
// Leading white space (at least one character), a word, and the rest trimmed on both sides.
std::optional<std::pair<std::string_view, std::string_view>> split_word(std::string_view text);

}  // namespace state::rcon::status
