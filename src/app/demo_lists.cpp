/*
 * Builds one server list from generated demo rows and tracks which source tab counts as active.
 * Changing the tab only notifies observers; the list stays the same.
 */
#include "app/demo_lists.h"

#include "demo/demo.h"

namespace app {

DemoLists::DemoLists(std::uint32_t demo_rows,
                     std::shared_ptr<const model::list::CountryLookup> lookup, QObject* parent)
    : ui::Entity(parent), lookup_(std::move(lookup)) {
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  for (auto& row : demo::make_servers(demo_rows)) {
    // The three vectors are filled in step, so one index means the same row in each.
    entries.push_back(std::move(row.entry));
    live.push_back(std::move(row.live));
    countries.emplace_back(std::move(row.country));
  }
  list_ = model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                              std::move(countries), false,
                                              model::list::SortKey::Index, *lookup_);
}

void DemoLists::set_active(persist::layout::SourceTab source) {
  if (source == active_) return;
  active_ = source;
  notify();
}

}  // namespace app
