#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/list/server_list.h"

namespace dialogs::edit_server {

// One favourite as Save sees it.
struct ServerMeta {
  std::string id;
  std::optional<std::string> alias;
  std::optional<std::string> group;
  std::optional<std::string> notes;
};

// What Save hands to the list: the edited server first, then the other servers of its old
// group when that group is renamed or removed on all of them; `rename` is (old, new trimmed).
struct EditPlan {
  std::vector<model::list::MetaUpdate> updates;
  std::optional<std::pair<std::string, std::string>> rename;
};

// Plans saving the edited server `id` with the texts as typed; with `rename_all` a changed
// group moves every other server of the old group too. Every comparison is exact.
EditPlan plan_edit(std::string_view id, std::string_view alias, std::string_view group,
                   std::string_view notes, bool rename_all, const std::vector<ServerMeta>& metas);

}  // namespace dialogs::edit_server
