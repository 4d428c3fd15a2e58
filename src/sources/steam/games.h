#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/steam/servers.h"
#include "model/server/entry.h"

namespace sources::steam {

struct Game {
  std::uint32_t app_id;
  std::string_view name;
};

// The known Steam games, in the order the game menu offers them.
inline constexpr std::array<Game, 16> GAMES = {{
    {10, "Counter-Strike 1.6"},
    {80, "Counter-Strike: Condition Zero"},
    {70, "Half-Life"},
    {50, "Half-Life: Opposing Force"},
    {30, "Day of Defeat"},
    {20, "Team Fortress Classic"},
    {40, "Deathmatch Classic"},
    {225840, "Sven Co-op"},
    {240, "Counter-Strike: Source"},
    {730, "Counter-Strike 2"},
    {440, "Team Fortress 2"},
    {300, "Day of Defeat: Source"},
    {320, "Half-Life 2: Deathmatch"},
    {4000, "Garry's Mod"},
    {550, "Left 4 Dead 2"},
    {252490, "Rust"},
}};

// The display name of an app id; "App {}" for one not in GAMES.
std::string game_name(std::uint32_t app_id);

// QLM_STEAM_LIMIT: a trimmed decimal number clamped to 1..10000; none when absent or not a
// number.
std::optional<std::uint32_t> limit_from_env();
// The same rule applied to a text.
std::optional<std::uint32_t> parse_limit(std::string_view text);

// A listed server as a list entry; none when its address does not read.
std::optional<model::server::Entry> to_entry(const qlm_core::steam::SteamServer& server);

}  // namespace sources::steam
