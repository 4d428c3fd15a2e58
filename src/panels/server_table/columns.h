#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "kit/table/column_widths.h"
#include "kit/table/columns.h"

namespace panels::server_table {

// The ten columns of every list but the masters list, and the eleven with Master.
inline constexpr const auto& COLUMNS = kit::table::SERVER_COLUMNS;
inline constexpr const auto& MASTER_COLUMNS = kit::table::SERVER_MASTER_COLUMNS;

inline constexpr std::size_t kColumnCount = COLUMNS.size();
inline constexpr std::size_t kMasterColumnCount = MASTER_COLUMNS.size();

// Column positions, shared by both tables.
enum Col : std::size_t {
  kNumber = 0,
  kVac,
  kGame,
  kCountry,
  kPassword,
  kServer,
  kMap,
  kPlayers,
  kPing,
  kGroup,
  kMaster,
};

// The least widths the server table keeps above the kit's own, so that the server's name
// and the short columns stay readable in a narrow table.
inline constexpr std::pair<Col, float> kLeastWidths[] = {
    {kServer, 120}, {kMap, 60}, {kPlayers, 56}, {kPing, 48}, {kGroup, 40}, {kMaster, 48}};

// The widths in use of one of the two column sets.
inline kit::table::ColumnWidths column_widths(std::span<const kit::table::Column> columns) {
  kit::table::ColumnWidths widths(columns);
  for (const auto& [column, px] : kLeastWidths) {
    if (column < widths.minimums.size()) {
      widths.minimums[column] = std::max(widths.minimums[column], px);
    }
  }
  return widths;
}

}  // namespace panels::server_table
