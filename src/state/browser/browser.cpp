/*
 * Holds the server lists of the four sources, knows which one is shown and lays the shared filters
 * over them. The setters of saved filters go through commit, which saves, passes a new game or
 * region on and refilters the shown list; the others get the current filters when set_active shows
 * them. A list's changed signal comes back to on_list_notify, which redraws only for the shown
 * list. A reload that has to wait is remembered in internet_stale_ or history_stale.
 */
#include "state/browser/browser.h"

#include <cstdlib>

#include "core/runtime/blocking.h"
#include "model/text/text.h"
#include "persist/servers/servers.h"
#include "services/spawn.h"
#include "sources/list_source.h"
#include "sources/masters/masters_source.h"
#include "sources/recent/recent_source.h"
#include "sources/steam/steam_key.h"
#include "sources/steam/steam_source.h"
#include "state/browser/list_fetch.h"
#include "state/browser/locator.h"
#include "state/masters/masters_state.h"
#include "state/settings/settings.h"
#include "ui/global.h"

namespace state::browser {

namespace {

using servers::ServerListState;

// Only the first text is lowered, so the second must already be in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return model::text::ascii_lower(a) == b;
}

using Prepared = servers::PreparedFavorites;

// Takes its arguments by value and moves them into the job, because the caller's references may be
// gone by the time the pool runs it. The runtime is a plain pointer and must still exist when the
// coroutine starts.
asio::awaitable<Prepared> read_favorites(qlm_core::runtime::Runtime* runtime,
                                         std::filesystem::path config_dir, std::uint32_t demo_rows,
                                         std::shared_ptr<const model::list::CountryLookup> lookup) {
  auto job = [config_dir = std::move(config_dir), demo_rows, lookup = std::move(lookup)] {
    return servers::prepare_favorites(config_dir, demo_rows, *lookup);
  };
  co_return co_await qlm_core::runtime::blocking(runtime->blocking_pool(), std::move(job));
}

// The favourites list: a small servers.json is read at once, a large one (or one with many
// demo rows) on the blocking pool, so the first frame never waits for it.
std::unique_ptr<ServerListState> open_favorites(const servers::Env& env,
                                                const std::filesystem::path& config_dir,
                                                std::uint32_t demo_rows) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(config_dir / persist::servers::kFileName, ec);
  // On an error, such as a missing file, file_size returns the largest possible value. Without the
  // ec test that would count as a large file; with it the file is treated as small.
  const bool large_file = !ec && size > servers::kInlineFavoritesBytes;
  // Without a runtime there is no pool to read on, so even a large file is read here.
  if (!env.runtime || (!large_file && demo_rows <= servers::kInlineDemoRows)) {
    return ServerListState::favorites(env, config_dir, demo_rows);
  }
  auto list = ServerListState::favorites_pending(env);
  // Stays valid when the unique_ptr is moved into its slot, since the list object itself does not
  // move.
  ServerListState* target = list.get();
  // Without a result (the runtime went away) the list stays unloaded and never writes.
  services::spawn_on<Prepared>(
      *env.runtime, target,
      read_favorites(env.runtime, config_dir, demo_rows, target->env().lookup),
      [target](std::optional<Prepared> prepared) {
        if (prepared) target->install(std::move(*prepared));
      });
  return list;
}

}  // namespace

std::optional<SourceTab> source_from_text(std::string_view text) {
  // Trimming and case folding make " Internet " match "internet"; part of a word does not match.
  const auto word = model::text::trim(text);
  const std::pair<const char*, SourceTab> names[] = {{"favorites", SourceTab::Favorites},
                                                     {"internet", SourceTab::Internet},
                                                     {"masters", SourceTab::Masters},
                                                     {"history", SourceTab::History}};
  for (const auto& [name, tab] : names) {
    if (ascii_iequals(word, name)) return tab;
  }
  return std::nullopt;
}

std::optional<std::string> row_name(const ServerListState& list, std::size_t index) {
  const auto& model = list.list();
  // The live rows and the entries are read with the same index but checked separately, so an index
  // past either end is harmless. An empty live name falls through to the report, whose name is
  // returned even when it is empty.
  if (index < model.live().size()) {
    if (const auto* info = model.live()[index].info(); info && !info->name.empty()) {
      return info->name;
    }
  }
  if (index < model.entries().size() && model.entries()[index].report) {
    return model.entries()[index].report->name;
  }
  return std::nullopt;
}

void set_menu_filter_1(model::list::ListFilter& filter, bool on) {
  filter.hide_full = on;
}
void set_menu_filter_2(model::list::ListFilter& filter, bool on) {
  filter.hide_empty = on;
}
void set_menu_filter_3(model::list::ListFilter& filter, bool on) {
  filter.hide_passworded = on;
}
void set_menu_filter_4(model::list::ListFilter& filter, bool on) {
  filter.secure_only = on;
}

// The order matters: the favourites slot goes in first because list() and active_list() fall back
// to the front of lists_. The preferences are loaded before the Steam source and the masters
// state, which take their game and region from them.
Browser::Browser(servers::Env env, std::shared_ptr<services::geoip::Geo> geo,
                 std::filesystem::path config_dir, std::uint32_t demo_rows,
                 SourceTab default_source)
    : env_(std::move(env)), geo_(std::move(geo)), config_dir_(std::move(config_dir)) {
  auto favorites = open_favorites(env_, config_dir_, demo_rows);
  Locator::attach(*favorites, geo_);
  ListSlot first{std::move(favorites), SourceTab::Favorites, {}};
  first.subscription = connect(first.list.get(), &ServerListState::changed, this,
                               [this] { on_list_notify(SourceTab::Favorites); });
  lists_.push_back(std::move(first));
  shared_ = load_prefs(config_dir_);
  steam_key_ = sources::steam::SteamKey::from_environment();
  steam_ = std::make_shared<sources::steam::SteamSource>(
      steam_key_,
      sources::steam::query_from_settings(state::settings::current_settings(), shared_.steamGame));
  if (auto settings = ui::Global<state::settings::SettingsGlobal>::handle()) {
    connect(settings.get(), &state::settings::SettingsGlobal::changed, this,
            [this] { steam_->apply_settings(state::settings::current_settings()); });
  }
  recent_ = std::make_shared<sources::recent::SharedRecent>();
  recent_->recent = sources::recent::Recent::load(config_dir_);
  masters_ = std::make_unique<masters::MastersState>(
      config_dir_, masters::MastersEnv{env_.runtime, env_.keep_alive, env_.wall_seconds});
  // Set before the subscription below, so an event this may raise does not reach on_masters_event
  // during construction.
  masters_->set_region(shared_.region);
  masters_->events().subscribe(this, [this](const masters::MastersEvent&) { on_masters_event(); });
  masters_book_ = masters_->book();
  notice_timer_.setSingleShot(true);
  connect(&notice_timer_, &QTimer::timeout, this, [this] {
    notice_.reset();
    notify();
  });
  viewed_timer_.setSingleShot(true);
  connect(&viewed_timer_, &QTimer::timeout, this,
          [this] { view_step(viewed_pending_.first, viewed_pending_.second); });
  SourceTab initial = default_source;
  if (const char* value = std::getenv("QLM_SOURCE")) {
    // An unknown QLM_SOURCE leaves the layout's saved tab in place.
    if (auto tab = source_from_text(value)) initial = *tab;
  }
  // Must come last: it may create a list of any source, and list() needs steam_, recent_ and
  // masters_book_ to be set.
  set_active(initial);
}

Browser::~Browser() {
  // Members are destroyed before the QObject base drops its connections. Without this, a signal
  // sent while the lists go away could run on_list_notify on a half-destroyed browser.
  for (auto& s : lists_) disconnect(s.subscription);
}

const ListSlot* Browser::slot(SourceTab source) const {
  for (const auto& s : lists_) {
    if (s.source == source) return &s;
  }
  return nullptr;
}

ListSlot* Browser::slot(SourceTab source) {
  for (auto& s : lists_) {
    if (s.source == source) return &s;
  }
  return nullptr;
}

bool Browser::has_list(SourceTab source) const {
  for (const auto& s : lists_) {
    if (s.source == source) return true;
  }
  return false;
}

// The returned reference survives later additions because each list sits behind a unique_ptr. A
// ListSlot pointer from slot() does not, since push_back may move the slots.
ServerListState& Browser::list(SourceTab source) {
  if (auto* s = slot(source)) return *s->list;
  if (source == SourceTab::Favorites) return *lists_.front().list;
  std::shared_ptr<sources::ListSource> source_object;
  const char* empty_text = kInternetEmpty;
  switch (source) {
    case SourceTab::Internet:
      source_object = steam_;
      break;
    case SourceTab::Masters:
      source_object = std::make_shared<sources::masters::MastersSource>(masters_book_);
      empty_text = kMastersEmpty;
      break;
    case SourceTab::History:
    case SourceTab::Favorites:  // never here: its slot exists from the start
      source_object = std::make_shared<sources::recent::RecentSource>(recent_);
      empty_text = kHistoryEmpty;
      break;
  }
  auto list = ServerListState::remote(source, std::move(source_object), env_, empty_text);
  Locator::attach(*list, geo_);
  if (source == SourceTab::History) {
    list->set_sort(false, model::list::SortKey::Index);
    // A list made just now has nothing old to reload; its first fetch reads the current records.
    history_stale = false;
  }
  ListSlot next{std::move(list), source, {}};
  next.subscription = connect(next.list.get(), &ServerListState::changed, this,
                              [this, source] { on_list_notify(source); });
  lists_.push_back(std::move(next));
  return *lists_.back().list;
}

ServerListState& Browser::active_list() {
  if (auto* s = slot(active_)) return *s->list;
  return *lists_.front().list;
}

void Browser::update_filter(ServerListState& list, model::list::ListFilter filter) {
  // Read before the filter is moved away in the next line.
  const bool hide = filter.hide_offline;
  list.set_filter(std::move(filter));
  // Only a list with saved state keeps this switch on disk, and it is written only when it
  // differs.
  if (list.saved_state() && list.saved_state()->flags.hide_offline != hide) {
    list.set_saved_hide_offline(hide);
  }
  list.notify();
}

void Browser::reload_list(ServerListState& list) {
  if (list.source()) {
    list.source()->invalidate();
    ListFetch::of(list).fetch(true);
  } else {
    list.refresh();
  }
}

void Browser::set_active(SourceTab source) {
  // Set before anything can notify, so on_list_notify already compares with the new source.
  active_ = source;
  auto& target = list(source);
  auto filter = filter_for(target);
  bool reload = false;
  if (source == SourceTab::Internet && internet_stale_) {
    // While a fetch runs the mark stays set, and on_list_notify starts the reload when that fetch
    // has ended.
    if (!target.fetching()) {
      reload = true;
      internet_stale_ = false;
    }
  } else if (source == SourceTab::History) {
    reload = std::exchange(history_stale, false);
  }
  update_filter(target, std::move(filter));
  // A loaded list is reloaded only if a reload is owed. One that never loaded gets its first fetch
  // instead, unless one is already running.
  if (reload && target.loaded()) {
    reload_list(target);
  } else if (!target.loaded() && !target.fetching()) {
    ListFetch::of(target).fetch(true);
  }
  track_viewed();
  notify();
}

void Browser::refresh() {
  reload_list(active_list());
}

void Browser::refetch_internet() {
  auto* internet = slot(SourceTab::Internet);
  // With no Internet list yet nothing is owed, because its first fetch will take the new query.
  if (!internet) return;
  auto& list = *internet->list;
  if (active_ == SourceTab::Internet) {
    if (list.fetching()) {
      // The running fetch copied the old query, so its answer will be out of date and a second
      // fetch has to follow.
      internet_stale_ = true;
    } else {
      internet_stale_ = false;
      reload_list(list);
    }
  } else if (list.fetching() || list.loaded()) {
    internet_stale_ = true;
  }
}

void Browser::on_list_notify(SourceTab source) {
  if (source == SourceTab::Internet && internet_stale_ && active_ == SourceTab::Internet) {
    auto& internet = list(SourceTab::Internet);
    if (!internet.fetching()) {
      // Cleared before the reload: if that notifies again, this method is re-entered and must not
      // start another one.
      internet_stale_ = false;
      reload_list(internet);
    }
  }
  if (source == active_) {
    track_viewed();
    notify();
  }
}

void Browser::on_masters_event() {
  if (master_filter_) {
    const auto& file = masters_->file();
    bool stays = false;
    // A filter id names either a custom master, which has its own enabled flag, or one looked up
    // in the set of enabled masters.
    if (const auto* custom = file.custom_by_id(*master_filter_)) {
      stays = custom->enabled;
    } else {
      stays = file.enabled_masters.contains(*master_filter_);
    }
    if (!stays) {
      master_filter_.reset();
      // Runs after the reset above, since filter_for reads master_filter_.
      if (auto* m = slot(SourceTab::Masters)) update_filter(*m->list, filter_for(*m->list));
    }
  }
  // With a master switched on this creates the Masters list even if it was never shown. With none
  // on, only an existing list is fetched, so that it follows the change.
  if (!masters_empty() || has_list(SourceTab::Masters)) {
    ListFetch::of(list(SourceTab::Masters)).fetch(false);
  }
  notify();
}

bool Browser::masters_empty() const {
  for (const auto& row : masters::rows(*masters_)) {
    if (row.enabled) return false;
  }
  return true;
}

model::list::ListFilter Browser::filter_for(const ServerListState& list) const {
  const SourceTab tab = list.source_tab();
  const bool remote_list = tab == SourceTab::Internet || tab == SourceTab::Masters;
  model::list::ListFilter filter;
  // The five switches belong to each list, so they are carried over from its present filter; all
  // else comes from the browser.
  const auto& current = list.list().filter();
  filter.text = query_;
  if (remote_list) filter.map = shared_.map;
  filter.country = shared_.country;
  if (tab == SourceTab::Masters) filter.master = master_filter_;
  filter.group = group_filter;
  // The Internet list is already requested for one app id, so the game filter is left off there.
  if (tab != SourceTab::Internet) filter.app_id = shared_.game;
  if (remote_list) filter.max_ping = shared_.maxPing;
  if (shared_.region) filter.region = static_cast<model::list::RegionCode>(shared_.region->value());
  filter.hide_offline = current.hide_offline;
  filter.hide_full = current.hide_full;
  filter.hide_empty = current.hide_empty;
  filter.hide_passworded = current.hide_passworded;
  filter.secure_only = current.secure_only;
  return filter;
}

void Browser::apply_filter() {
  auto& list = active_list();
  update_filter(list, filter_for(list));
}

// Runs the change on shared_ and compares with a copy taken before, so setting a value it already
// has saves nothing and notifies no one.
template <typename F>
void Browser::commit(F change) {
  const Shared before = shared_;
  change(shared_);
  if (shared_ == before) return;
  save_prefs(config_dir_, shared_);
  if (shared_.steamGame != before.steamGame) {
    // Must precede the refetch, because a fetch copies the query at the moment it is called.
    steam_->set_app_id(shared_.steamGame);
    refetch_internet();
  }
  if (shared_.region != before.region) masters_->set_region(shared_.region);
  apply_filter();
  notify();
}

void Browser::set_query(std::string_view text) {
  std::string next = model::text::lower(model::text::trim(text));
  // The normalised texts are compared: after " Dust " the query is "dust", and a later "DUST"
  // changes nothing.
  if (next == query_) return;
  query_ = std::move(next);
  apply_filter();
}

namespace {

bool country_in(const std::string& country, qlm_core::region::Region region) {
  return qlm_core::region::Region::of_location(country) == region;
}

}  // namespace

void Browser::set_region(std::optional<qlm_core::region::Region> region) {
  // World is stored as no region, so filter_for sets none and the country is not tested against
  // it.
  if (region == qlm_core::region::Region::World) region.reset();
  commit([&](Shared& s) {
    s.region = region;
    // The filter set last wins: a new region drops a country outside it, and set_country drops the
    // region in the reverse case.
    if (s.region && s.country && !country_in(*s.country, *s.region)) s.country.reset();
  });
}

void Browser::set_country(std::optional<std::string> country) {
  commit([&](Shared& s) {
    s.country = country ? std::optional(model::text::lower(*country)) : std::nullopt;
    if (s.region && s.country && !country_in(*s.country, *s.region)) s.region.reset();
  });
}

void Browser::set_map(std::string_view map) {
  commit([&](Shared& s) { s.map = model::text::lower(model::text::trim(map)); });
}

void Browser::set_game(std::optional<std::uint32_t> app_id) {
  commit([&](Shared& s) {
    s.game = app_id;
    // Clearing the game filter keeps the Steam game, so the Internet list is not fetched again.
    if (app_id) s.steamGame = *app_id;
  });
}

void Browser::set_steam_game(std::uint32_t app_id) {
  commit([&](Shared& s) {
    s.steamGame = app_id;
    // With a Steam game of 10 and no game filter, setting 20 changes only the Steam game; with a
    // filter set, both become 20.
    if (s.game) s.game = app_id;
  });
}

void Browser::set_max_ping(std::optional<std::uint32_t> ms) {
  commit([&](Shared& s) { s.maxPing = ms; });
}

void Browser::set_hide_offline(bool hide) {
  auto& list = active_list();
  auto filter = filter_for(list);
  // Overwrites the value filter_for carried over from the list. The switch is not part of Shared,
  // so commit is not involved.
  filter.hide_offline = hide;
  update_filter(list, std::move(filter));
}

void Browser::set_master_filter(std::optional<std::string> master_id) {
  if (master_id == master_filter_) return;
  master_filter_ = std::move(master_id);
  // Updates the Masters list even while another is shown, which apply_filter would not do.
  if (auto* masters = slot(SourceTab::Masters)) {
    update_filter(*masters->list, filter_for(*masters->list));
  }
  notify();
}

void Browser::reset_filters() {
  // The query and the group are cleared before commit, whose apply_filter then already uses the
  // empty values.
  query_.clear();
  group_filter = model::list::GroupFilter::any();
  commit([](Shared& s) {
    s.game.reset();
    s.country.reset();
    s.region.reset();
    s.map.clear();
    s.maxPing.reset();
  });
  auto& list = active_list();
  // Needed after commit as well: commit returns early when no saved filter was set, and filter_for
  // would carry the list's old switches over.
  auto filter = filter_for(list);
  filter.hide_offline = filter.hide_full = filter.hide_empty = filter.hide_passworded =
      filter.secure_only = false;
  update_filter(list, std::move(filter));
  notify();
}

}  // namespace state::browser
