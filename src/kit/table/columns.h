#pragma once

#include <array>

#include "kit/table/column.h"

namespace kit::table {

// The server list, shown for every source but the master servers' list.
inline constexpr std::array<Column, 10> SERVER_COLUMNS{{
    {ColumnWidth::Fixed(40), "#", "Number", ColumnKind::Number, 0},
    {ColumnWidth::Fixed(16), "", "VAC", ColumnKind::Icon, kNoSort},
    {ColumnWidth::Fixed(18), "", "Game", ColumnKind::Icon, kNoSort},
    {ColumnWidth::Fixed(18), "", "Country", ColumnKind::Icon, kNoSort},
    {ColumnWidth::Fixed(12), "", "Password", ColumnKind::Icon, kNoSort},
    {ColumnWidth::Flex(), "Server", "Server", ColumnKind::Text, 1},
    {ColumnWidth::Fixed(132), "Map", "Map", ColumnKind::Text, 2},
    {ColumnWidth::Fixed(78), "Players", "Players", ColumnKind::Text, 3},
    {ColumnWidth::Fixed(72), "Ping", "Ping", ColumnKind::Text, 4},
    {ColumnWidth::Fixed(64), "Group", "Group", ColumnKind::Text, 5},
}};

// The server list with the Master column, shown for the master servers' list.
inline constexpr std::array<Column, 11> SERVER_MASTER_COLUMNS{{
    SERVER_COLUMNS[0],
    SERVER_COLUMNS[1],
    SERVER_COLUMNS[2],
    SERVER_COLUMNS[3],
    SERVER_COLUMNS[4],
    SERVER_COLUMNS[5],
    SERVER_COLUMNS[6],
    SERVER_COLUMNS[7],
    SERVER_COLUMNS[8],
    SERVER_COLUMNS[9],
    {ColumnWidth::Fixed(96), "Master", "Master", ColumnKind::Text, 6},
}};

// The players of the selected server.
inline constexpr std::array<Column, 6> PLAYER_COLUMNS{{
    {ColumnWidth::Fixed(28), "#", "Number", ColumnKind::Number, 0},
    {ColumnWidth::Flex(), "Player Name", "Player Name", ColumnKind::Text, 1},
    {ColumnWidth::Fixed(56), "Score", "Score", ColumnKind::Number, 2},
    {ColumnWidth::Fixed(72), "Time", "Time", ColumnKind::Number, 3},
    {ColumnWidth::Fixed(36), "ID", "User ID", ColumnKind::Number, kNoSort},
    {ColumnWidth::Fixed(150), "Steam ID", "Steam ID", ColumnKind::Text, kNoSort},
}};

// The rules of the selected server.
inline constexpr std::array<Column, 2> RULE_COLUMNS{{
    {ColumnWidth::Fixed(190), "Rule", "Rule", ColumnKind::Text, 0},
    {ColumnWidth::Flex(), "Value", "Value", ColumnKind::Text, 1},
}};

}  // namespace kit::table
