#pragma once

#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/list/filter.h"

namespace state::browser {
class Browser;
}

namespace panels::title_bar {

inline constexpr const char* kAllGroups = "All Groups";
inline constexpr const char* kNoGroup = "No group";

// "All Groups", the names in order, "No group".
QStringList group_options(const std::vector<std::string>& names);

// The group filter a chosen select position stands for: 0 all groups, the last position no
// group, the others the named group at position minus 1.
model::list::GroupFilter filter_for_position(std::size_t position, std::size_t option_count,
                                             const std::vector<std::string>& names);

// The select position showing `filter` among `names`; none when its named group is gone.
std::optional<std::size_t> position_for_filter(const model::list::GroupFilter& filter,
                                               const std::vector<std::string>& names);

// Stores the group filter in the browser and re-applies the browser's filters to the active
// list, without comparing with the previous value. The edit-server dialog uses it too.
void set_group_filter(state::browser::Browser& browser, model::list::GroupFilter filter);
// set_group_filter with all groups.
void clear_group_filter(state::browser::Browser& browser);

}  // namespace panels::title_bar
