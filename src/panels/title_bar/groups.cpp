/*
 * Translates between positions in the group select and the browser's group filter. The options are
 * the group names framed by two fixed entries, so names[i] sits at position i + 1; both directions
 * rely on this, and callers must pass the same names the options were built from.
 */
#include "panels/title_bar/groups.h"

#include <algorithm>

#include "state/browser/browser.h"

namespace panels::title_bar {

using model::list::GroupFilter;

QStringList group_options(const std::vector<std::string>& names) {
  QStringList options;
  options.reserve(static_cast<qsizetype>(names.size() + 2));
  options << QString::fromLatin1(kAllGroups);
  for (const auto& name : names) options << QString::fromStdString(name);
  options << QString::fromLatin1(kNoGroup);
  return options;
}

GroupFilter filter_for_position(std::size_t position, std::size_t option_count,
                                const std::vector<std::string>& names) {
  if (position == 0) return GroupFilter::any();
  // With two names there are four options: position 3 is ungrouped, 1 and 2 are names[0] and
  // names[1], and a position beyond the end falls through to any().
  if (option_count > 0 && position == option_count - 1) return GroupFilter::ungrouped();
  if (position - 1 < names.size()) return GroupFilter::named(names[position - 1]);
  return GroupFilter::any();
}

std::optional<std::size_t> position_for_filter(const GroupFilter& filter,
                                               const std::vector<std::string>& names) {
  switch (filter.kind) {
    case GroupFilter::Kind::Any:
      return 0;
    case GroupFilter::Kind::Ungrouped:
      return names.size() + 1;
    case GroupFilter::Kind::Named:
      break;
  }
  // Should a name occur twice, the first position wins.
  const auto it = std::find(names.begin(), names.end(), filter.name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin()) + 1;
}

void set_group_filter(state::browser::Browser& browser, GroupFilter filter) {
  browser.group_filter = std::move(filter);
  browser.apply_filter();
}

void clear_group_filter(state::browser::Browser& browser) {
  set_group_filter(browser, GroupFilter::any());
}

}  // namespace panels::title_bar
