#pragma once

#include <array>
#include <cstdint>

namespace panels::server_table {

enum class ColumnKind : std::uint8_t { Number, Icon, Text };

// One column of the server table; `fill` takes the width left by the fixed columns.
struct Column {
  const char* name;
  const char* header;
  float width;
  ColumnKind kind;
  std::uint8_t sort_key;  // model::list::SortKey, 255 when not sortable
  bool fill = false;
};

inline constexpr std::uint8_t kNotSortable = 255;

inline constexpr std::array<Column, 11> MASTER_COLUMNS = {{
    {"Number", "#", 40, ColumnKind::Number, 0},
    {"VAC", "", 16, ColumnKind::Icon, kNotSortable},
    {"Game", "", 18, ColumnKind::Icon, kNotSortable},
    {"Country", "", 18, ColumnKind::Icon, kNotSortable},
    {"Password", "", 12, ColumnKind::Icon, kNotSortable},
    {"Server", "Server", 0, ColumnKind::Text, 1, true},
    {"Map", "Map", 132, ColumnKind::Text, 2},
    {"Players", "Players", 78, ColumnKind::Text, 3},
    {"Ping", "Ping", 72, ColumnKind::Text, 4},
    {"Group", "Group", 64, ColumnKind::Text, 5},
    {"Master", "Master", 96, ColumnKind::Text, 6},
}};

// The ten-column table is the eleven-column one without Master.
inline constexpr std::size_t kColumnCount = 10;
inline constexpr std::size_t kMasterColumnCount = 11;

}  // namespace panels::server_table
