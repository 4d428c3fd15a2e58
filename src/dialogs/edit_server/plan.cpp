/*
 * Works out the metadata updates of one save without touching the list: the edited server's update
 * first, then one for each other member when its old group is renamed.
 */
#include "dialogs/edit_server/plan.h"

#include "model/text/text.h"

namespace dialogs::edit_server {

EditPlan plan_edit(std::string_view id, std::string_view alias, std::string_view group,
                   std::string_view notes, bool rename_all, const std::vector<ServerMeta>& metas) {
  std::optional<std::string> old;
  for (const auto& meta : metas) {
    if (meta.id == id) {
      old = meta.group;
      break;
    }
  }
  const std::string next(model::text::trim(group));
  EditPlan plan;
  plan.updates.push_back(
      {std::string(id), std::string(alias), std::string(group), std::string(notes)});
  // The new name is compared trimmed: "EU " typed over "EU" is no change, so no other server
  // moves.
  if (old && rename_all && *old != next) {
    for (const auto& meta : metas) {
      if (meta.id == id || meta.group != old) continue;
      plan.updates.push_back({meta.id, meta.alias.value_or(""), next, meta.notes.value_or("")});
    }
    plan.rename = std::pair{*old, next};
  }
  return plan;
}

}  // namespace dialogs::edit_server
