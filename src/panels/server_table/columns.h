#pragma once

#include <cstddef>
#include <span>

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

}  // namespace panels::server_table
