#pragma once

#include <optional>
#include <vector>

#include "kit/menu/menu_item.h"

namespace panels::server_table {

class ServerTable;

// The row menu of the table's active list: the several-rows menu while two or more entries
// are selected, else the one-row menu of the focused entry; none when there is no focused
// entry. Every handler holds the table weakly and does nothing once it is gone.
std::optional<std::vector<kit::menu::MenuItem>> row_menu_items(ServerTable& table);

}  // namespace panels::server_table
