#pragma once

#include <string>
#include <vector>

#include "model/server/entry.h"
#include "state/servers/server_list_state.h"

namespace state::servers {

// add_entries as one update of a list (the favourites, for the master and predecessor
// imports); gives the ids added.
inline std::vector<std::string> add_entries_update(ServerListState& list,
                                                   std::vector<model::server::Entry> entries) {
  return list.add_entries(std::move(entries));
}

}  // namespace state::servers
