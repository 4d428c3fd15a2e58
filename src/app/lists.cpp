/*
 * Serves the main window one server list from a source fixed at construction: a favourites state
 * object when there is a hub, else a static list of demo rows. The methods that read or change the
 * list test favorites_ to pick the side, and the refresh calls do nothing without it. Observers
 * hear of changes through this entity's own signal, forwarded from the favourites or raised here.
 */
#include "app/lists.h"

#include "demo/demo.h"
#include "services/services.h"
#include "state/servers/server_list_state.h"

namespace app {

// lookup must not be null: the demo path and lookup() dereference it.
Lists::Lists(std::shared_ptr<services::Services> hub, const std::filesystem::path& config_dir,
             std::uint32_t demo_rows, std::shared_ptr<const model::list::CountryLookup> lookup,
             QObject* parent)
    : ui::Entity(parent), lookup_(std::move(lookup)) {
  if (hub) {
    favorites_ = state::servers::ServerListState::favorites(
        state::servers::Env::of(std::move(hub), lookup_), config_dir, demo_rows);
    connect(favorites_.get(), &ui::Entity::changed, this, &ui::Entity::notify);
    return;
  }
  // Parallel vectors: index i in all three describes the same demo row.
  std::vector<model::server::Entry> entries;
  std::vector<model::server::Live> live;
  std::vector<std::optional<std::string>> countries;
  for (auto& row : demo::make_servers(demo_rows)) {
    entries.push_back(std::move(row.entry));
    live.push_back(std::move(row.live));
    countries.emplace_back(std::move(row.country));
  }
  static_list_ = model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                                     std::move(countries), false,
                                                     model::list::SortKey::Index, *lookup_);
}

Lists::~Lists() = default;

model::list::ServerList& Lists::active_list() {
  return favorites_ ? favorites_->list() : static_list_;
}

const model::list::ServerList& Lists::active_list() const {
  return favorites_ ? favorites_->list() : static_list_;
}

// Records the tab and notifies, but active_list() returns the same list for every source. Setting
// the current tab again notifies nobody.
void Lists::set_active(persist::layout::SourceTab source) {
  if (source == active_) return;
  active_ = source;
  notify();
}

bool Lists::round_running() const { return favorites_ && favorites_->running(); }

std::optional<std::chrono::system_clock::time_point> Lists::last_refresh() const {
  return favorites_ ? favorites_->last_round_end() : std::nullopt;
}

std::optional<std::string> Lists::status_text() const {
  return favorites_ ? favorites_->status_text() : std::nullopt;
}

void Lists::set_demo_refresh(bool on) {
  if (favorites_) favorites_->set_demo_refresh(on);
}

void Lists::refresh() {
  if (favorites_) favorites_->refresh();
}

void Lists::set_sort(bool descending, model::list::SortKey key) {
  if (favorites_) {
    favorites_->set_sort(descending, key);
    return;
  }
  // The view is rebuilt after both sort fields are set and before observers are told, so they read
  // the new order.
  static_list_.sort_key = key;
  static_list_.descending = descending;
  static_list_.refresh_view();
  notify();
}

}  // namespace app
