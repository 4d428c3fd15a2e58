/*
 * Keeps one list of servers in step with its file, its query rounds and its sorted, filtered view.
 * A favourites list starts as an empty pending list and becomes usable when install() swaps in
 * what prepare_favorites read; a remote list has a source instead and no saved state, so its saves
 * do nothing. Edits change the list, write the file and then either start a round for the new rows
 * or park their ids in pending_ids_ until the current round or fetch is over. The fetching_ and
 * running_ flags decide between the two, so their order against refresh() and start_round()
 * matters.
 */
#include "state/servers/server_list_state.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/runtime/blocking.h"
#include "model/server/address.h"
#include "persist/files.h"
#include "services/history/recorder.h"
#include "services/services.h"
#include "services/spawn.h"
#include "sources/list_source.h"
#include "state/settings/foreground.h"
#include "state/settings/settings.h"
#include "ui/events.h"
#include "ui/global.h"

namespace state::servers {

namespace {

// Used to compare addresses without regard to case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which a plain char above 127 can have.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text of nothing but white space counts as no text, so a blank alias or group is stored as absent
// rather than as an empty string.
std::optional<std::string> trimmed_or_none(std::string_view text) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Guarantees a lookup object, since the rest of the class dereferences env_.lookup without a
// check.
std::shared_ptr<const model::list::CountryLookup> lookup_or_default(
    std::shared_ptr<const model::list::CountryLookup> lookup) {
  if (lookup) return lookup;
  return std::make_shared<model::list::CountryLookup>();
}

}  // namespace

Env Env::of(std::shared_ptr<services::Services> hub,
            std::shared_ptr<const model::list::CountryLookup> lookup) {
  Env env;
  // The runtime pointer and the recorder are taken before the hub is moved. keep_alive then holds
  // the hub, so the raw runtime pointer stays valid as long as the Env does.
  env.runtime = &hub->runtime();
  env.recorder = hub->recorder();
  env.keep_alive = std::move(hub);
  env.lookup = std::move(lookup);
  return env;
}

// An injected clock takes over when one is set. The system time is held at zero or above because
// callers convert it to an unsigned number.
std::int64_t Env::wall_now() const {
  if (wall_seconds) return wall_seconds();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

ServerListState::ServerListState(Env env, persist::layout::SourceTab tab, std::string empty_text)
    : env_(std::move(env)),
      empty_text_(std::move(empty_text)),
      source_tab_(tab),
      last_auto_refresh_(Clock::now()) {
  env_.lookup = lookup_or_default(std::move(env_.lookup));
  // All three timers fire once per start. auto_refresh() arms its timer again through
  // schedule_refresh(), while the gather and view timers are restarted by their own step whenever
  // work is left over.
  refresh_timer_.setSingleShot(true);
  connect(&refresh_timer_, &QTimer::timeout, this, [this] { auto_refresh(); });
  gather_timer_.setSingleShot(true);
  connect(&gather_timer_, &QTimer::timeout, this, [this] { gather_slice(); });
  view_timer_.setSingleShot(true);
  connect(&view_timer_, &QTimer::timeout, this, [this] {
    if (advance_view()) notify();
  });
}

ServerListState::~ServerListState() {
  // The round's workers stop at their next answer, not when they next find the stream gone.
  if (cancel_) cancel_->store(true, std::memory_order_relaxed);
  // A change still waiting for the write under way is written now.
  if (background_owed_) save();
}

// Does the file reading and list building without touching a ServerListState, and returns
// everything install() needs. The entries, live and countries vectors are parallel: index i is the
// same server in all three, so they must grow together.
PreparedFavorites prepare_favorites(std::filesystem::path config_dir, std::uint32_t demo_rows,
                                    const model::list::CountryLookup& lookup) {
  persist::servers::Loaded loaded = persist::servers::load(config_dir);

  // Without a saved sort the list opens by players, highest first.
  model::list::SortKey key = model::list::SortKey::Players;
  bool descending = true;
  if (loaded.flags.sort) {
    key = loaded.flags.sort->key;
    descending = loaded.flags.sort->descending;
  }

  PreparedFavorites out;
  // The writer is built from the loaded data before the message and the entries are moved out of
  // it; in the other order it would see them emptied.
  out.writer.emplace(config_dir, loaded);
  out.config_dir = std::move(config_dir);
  out.flags = loaded.flags;
  out.message = std::move(loaded.message);

  std::vector<model::server::Entry> entries = std::move(loaded.entries);
  // Counted before the demo rows are appended, so the first round targets just the servers from
  // the file. With 3 saved servers and 1000 demo rows the list has 1003 rows and the round 3
  // targets.
  const std::size_t file_count = entries.size();
  out.first_round.reserve(file_count);
  for (const auto& entry : entries) {
    out.first_round.push_back({entry.id, entry.address, entry.engine});
  }
  std::vector<model::server::Live> live(file_count);
  std::vector<std::optional<std::string>> countries(file_count);
  // Demo rows go straight into the list's storage: 100,000 of them held twice would double
  // the start-up memory and time.
  entries.reserve(file_count + demo_rows);
  live.reserve(file_count + demo_rows);
  countries.reserve(file_count + demo_rows);
  demo::append_rows(demo_rows, entries, live, countries);
  out.list = model::list::ServerList::from_parts(std::move(entries), std::move(live),
                                                 std::move(countries), descending, key, lookup);
  model::list::ListFilter filter;
  filter.hide_offline = loaded.flags.hide_offline;
  out.list.set_filter(std::move(filter));
  return out;
}

// The pending list and its installation in one blocking call, for a caller that can wait for the
// file.
std::unique_ptr<ServerListState> ServerListState::favorites(Env env,
                                                            std::filesystem::path config_dir,
                                                            std::uint32_t demo_rows) {
  auto state = favorites_pending(std::move(env));
  state->install(prepare_favorites(std::move(config_dir), demo_rows, *state->env_.lookup));
  return state;
}

std::unique_ptr<ServerListState> ServerListState::favorites_pending(Env env) {
  std::unique_ptr<ServerListState> state(
      new ServerListState(std::move(env), persist::layout::SourceTab::Favorites, kFavoritesEmpty));
  state->list_ =
      model::list::ServerList({}, true, model::list::SortKey::Players, *state->env_.lookup);
  // Shown as a list being fetched ("Loading the Favorites list…") until the file is in.
  state->fetching_ = true;
  return state;
}

// Takes effect once; a second call returns at once. The early rows must be copied out before list_
// is replaced, and saved_ must be set before they are added back, or they would not be written.
void ServerListState::install(PreparedFavorites prepared) {
  if (loaded_) return;
  // Servers added while the file was read were not written: they join the file's list.
  std::vector<model::server::Entry> early;
  for (const auto& entry : list_.entries()) {
    if (!entry.demo) early.push_back(entry);
  }
  saved_.emplace(
      SavedState{std::move(prepared.config_dir), prepared.flags, std::move(*prepared.writer)});
  status_text_ = std::move(prepared.message);
  list_ = std::move(prepared.list);
  // Must be cleared before refresh() below, which returns at once while the flag is set.
  fetching_ = false;

  const char* demo_refresh = std::getenv("QLM_DEMO_REFRESH");
  demo_refresh_ = demo_refresh && std::strcmp(demo_refresh, "1") == 0;
  loaded_ = true;

  if (ui::Global<settings::SettingsGlobal>::has()) {
    ui::observe(&ui::Global<settings::SettingsGlobal>::get(), this, [this] { reschedule(); });
  }
  if (ui::Global<settings::Foreground>::has()) {
    ui::observe(&ui::Global<settings::Foreground>::get(), this, [this] { reschedule(); });
  }

  // Demo rows join a refresh only with their own switch on: that round is gathered here.
  if (demo_refresh_) {
    refresh();
  } else {
    // The parked ids belong to the early rows, which are no longer in the list. add_entries()
    // below puts those rows back and queues or queries them again.
    pending_ids_.clear();
    start_round(std::move(prepared.first_round), {}, {});
  }
  schedule_refresh();
  // Comes after the first round has started, so the early rows normally wait in pending_ids_ and
  // are asked when it ends. If the file held no servers, no round is running and they are asked at
  // once. Addresses the file already has are dropped.
  if (!early.empty()) add_entries(std::move(early));
  notify();
}

std::unique_ptr<ServerListState> ServerListState::remote(
    persist::layout::SourceTab tab, std::shared_ptr<sources::ListSource> source, Env env,
    std::string empty_text) {
  std::unique_ptr<ServerListState> state(
      new ServerListState(std::move(env), tab, std::move(empty_text)));
  // With a source set, start_round() sends the targets through the source's own ping round. saved_
  // stays empty, so save() reports success without writing.
  state->source_ = std::move(source);
  state->list_ =
      model::list::ServerList({}, true, model::list::SortKey::Players, *state->env_.lookup);
  return state;
}

// Returns the new row's id, or an error text with the list unchanged. The id is built from the
// engine and the canonical address, so different spellings that parse to one address count as the
// same server.
qlm_core::Result<std::string, AddServerError> ServerListState::add_server(
    std::string_view address, qlm_core::a2s::Engine engine, std::string_view alias,
    std::string_view group) {
  // The error of an earlier save is no answer to this address.
  save_error_.reset();
  auto parsed = model::server::parse_address(address);
  if (!parsed) return AddServerError{std::string(parsed.error().text)};
  std::string canonical = std::move(parsed).value();
  std::string id = model::server::make_id(engine, canonical);
  if (list_.position_of(id)) return AddServerError{kAlreadyInList};
  // The same address under the other engine would be dropped by add_entries: say so
  // instead of reporting an addition that did not happen.
  const std::string key = lower(canonical);
  for (const auto& entry : list_.entries()) {
    if (!entry.demo && lower(entry.address) == key) return AddServerError{kAlreadyInList};
  }

  model::server::Entry entry;
  entry.id = id;
  entry.address = std::move(canonical);
  entry.engine = engine;
  entry.alias = trimmed_or_none(alias);
  entry.group = trimmed_or_none(group);
  std::vector<model::server::Entry> one;
  one.push_back(std::move(entry));
  // An empty result means either a failed write, whose text is then in save_error_, or a row the
  // list did not take.
  if (add_entries(std::move(one), OnSaveError::Undo).empty()) {
    return AddServerError{save_error_ ? *save_error_ : std::string(kAlreadyInList)};
  }
  return id;
}

// Adds the rows whose address is not yet in the list, saves, and has them queried. Returns the ids
// added, which is empty when all were known or when a failed save was undone. Demo rows do not
// count as known, so a real server may share an address with one.
std::vector<std::string> ServerListState::add_entries(std::vector<model::server::Entry> entries,
                                                      OnSaveError on_error) {
  save_error_.reset();
  std::unordered_set<std::string> known;
  for (const auto& entry : list_.entries()) {
    if (!entry.demo) known.insert(lower(entry.address));
  }
  // Filtered in place: the entries are large, and a second list of them would be written
  // to fresh memory.
  if (!known.empty()) {
    std::erase_if(entries, [&known](const model::server::Entry& entry) {
      return known.contains(lower(entry.address));
    });
  }
  for (auto& entry : entries) {
    // A favourite keeps nothing of the list it came from.
    entry.demo = false;
    entry.report.reset();
    entry.origins.clear();
  }
  std::vector<std::string> added = list_.add(std::move(entries), *env_.lookup);
  if (added.empty()) return added;
  // Without Undo a failed save leaves the rows in the list and the error in status_text_, and they
  // are still queried.
  if (!save() && on_error == OnSaveError::Undo) {
    // New rows have nothing to lose; after this the list equals the file again.
    list_.remove_many(added, *env_.lookup);
    return {};
  }
  if (!running_ && !fetching_ && pending_ids_.empty()) {
    // Nothing else waits to be asked: the new rows are the round, in list order as
    // query_rows would gather them, without first collecting their ids.
    std::vector<services::query::Target> targets;
    targets.reserve(added.size());
    for (const auto& id : added) {
      const auto& entry = list_.entries()[*list_.position_of(id)];
      targets.push_back({entry.id, entry.address, entry.engine});
    }
    start_round(std::move(targets), {}, {});
  } else {
    // During a round or fetch the ids just wait, and finish_round() picks them up. If nothing is
    // running but older ids are parked, old and new go out together in one round.
    pending_ids_.insert(added.begin(), added.end());
    if (!running_ && !fetching_) query_rows();
  }
  notify();
  return added;
}

// Returns how many rows went, or 0 when no id matched or, with Undo, when the write failed. Unlike
// add_entries(), Undo here means writing first and touching the list only after that succeeds.
std::size_t ServerListState::remove_many(std::span<const std::string> ids, OnSaveError on_error) {
  save_error_.reset();
  if (on_error == OnSaveError::Undo && saved_) {
    // Write the file without these servers first: a removal undone would lose their rows'
    // answers and places.
    std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    std::vector<model::server::Entry> staying;
    for (const auto& entry : list_.entries()) {
      if (!entry.demo && !wanted.contains(entry.id)) staying.push_back(entry);
    }
    auto written = saved_->writer.save(staying, saved_->flags);
    if (!written) {
      save_error_ = persist::servers::save_error_text(written.error());
      status_text_ = save_error_;
      return 0;
    }
  }
  auto removed = list_.remove_many(ids, *env_.lookup);
  if (removed.empty()) return 0;
  save();
  notify();
  return removed.size();
}

std::size_t ServerListState::update_metas(std::span<const model::list::MetaUpdate> updates,
                                          OnSaveError on_error) {
  save_error_.reset();
  // Holds the present alias, group and notes of the rows about to change, so that a failed save
  // can be rolled back by applying them as a second update. Unknown ids are skipped, and an absent
  // field is recorded as an empty string.
  std::vector<model::list::MetaUpdate> before;
  if (on_error == OnSaveError::Undo) {
    for (const auto& u : updates) {
      const auto at = list_.position_of(u.id);
      if (!at) continue;
      const auto& e = list_.entries()[*at];
      before.push_back({e.id, e.alias.value_or(""), e.group.value_or(""), e.notes.value_or("")});
    }
  }
  const std::size_t found = list_.update_metas(updates, *env_.lookup);
  if (found == 0) return 0;
  if (!save() && on_error == OnSaveError::Undo) {
    list_.update_metas(before, *env_.lookup);
    notify();
    return 0;
  }
  notify();
  return found;
}

// Writes the list and flags on the calling thread. True means the file is up to date or there is
// no file to keep; false leaves the reason in both status_text_ and save_error_.
bool ServerListState::save() {
  if (!saved_) return true;
  // A background write still under way holds older text. Waiting for it keeps that text from
  // landing on top of what is written here.
  if (background_write_.valid()) background_write_.wait();
  auto written = saved_->writer.save(list_.kept_entries(), saved_->flags);
  if (!written) {
    // The list in memory keeps the change; the next save tries again.
    status_text_ = persist::servers::save_error_text(written.error());
    save_error_ = status_text_;
    return false;
  }
  save_error_.reset();
  // Clears only a message about saving; another one, such as the message from loading the file,
  // stays on show.
  if (status_text_ && status_text_->starts_with("Could not save")) status_text_.reset();
  return true;
}

void ServerListState::set_sort(bool descending, model::list::SortKey key) {
  // The request just records the wanted order. advance_view() below does the sorting in slices, so
  // a long list may still show its old order when this returns.
  list_.request_sort(key, descending);
  if (saved_) {
    saved_->flags.sort = persist::servers::Sort{key, descending};
  }
  save_in_background();
  advance_view();
  // The header shows the new order at once, the rows once they have it.
  notify();
}

void ServerListState::save_in_background() {
  if (!saved_) return;
  // The background path writes the file directly and not through the writer, so a backup the
  // writer still has to make sends the change through save() instead.
  if (!env_.runtime || saved_->writer.backup_pending()) {
    save();
    return;
  }
  // One write at a time, and the UI thread never waits for the disk: a change made while
  // one is under way is written once it ends.
  if (background_write_.valid() &&
      background_write_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    background_owed_ = true;
    return;
  }
  background_owed_ = false;
  // Serialized here, so the worker gets finished text and never reads the list while it changes.
  // If the writer already holds the same text, no write is started.
  std::string text = persist::servers::serialize(list_.kept_entries(), saved_->flags);
  if (saved_->writer.holds(text)) return;
  // The promise is fulfilled inside the job, not in the completion callback. save() can therefore
  // block on the future without waiting for a callback that its own thread might have to run.
  auto done = std::make_shared<std::promise<void>>();
  background_write_ = done->get_future().share();
  auto write = [path = saved_->config_dir / persist::servers::kFileName, text, done] {
    auto written = persist::write_atomic(path, text);
    done->set_value();
    return written ? std::optional<std::string>()
                   : std::optional<std::string>(persist::servers::save_error_text(written.error()));
  };
  services::spawn_on<std::optional<std::string>>(
      *env_.runtime, this,
      qlm_core::runtime::blocking(env_.runtime->blocking_pool(), std::move(write)),
      [this, text = std::move(text)](std::optional<std::optional<std::string>> failed) {
        if (!saved_) return;
        // The outer optional tells whether the job gave a result, the inner one whether that
        // result is an error text. An outer value with nothing inside is a success, and the writer
        // is then told what the file now contains.
        if (failed && *failed) {
          status_text_ = *failed;
          save_error_ = status_text_;
          notify();
        } else if (failed) {
          saved_->writer.written(text);
        }
        // The list is serialized again at this point, so any number of changes made during one
        // write cost one more: three sort clicks while the disk is busy lead to a single second
        // write.
        if (background_owed_) save_in_background();
      });
}

void ServerListState::set_filter(model::list::ListFilter filter) {
  list_.request_filter(std::move(filter));
  advance_view();
}

// Works on the pending sort or filter for at most about one view slice. True means the view is
// complete; false means a zero-delay timer will continue after the event loop has had a turn, and
// that timer sends the notification at the end.
bool ServerListState::advance_view() {
  if (!list_.view_pending()) return true;
  if (list_.step_view(Clock::now() + env_.view_slice)) return true;
  if (!view_timer_.isActive()) view_timer_.start(0);
  return false;
}

void ServerListState::set_saved_hide_offline(bool hide) {
  if (!saved_) return;
  saved_->flags.hide_offline = hide;
  save();
}

// True just the first time for a list with a file, so the caller can make its offer once. The flag
// is set before the save and stays set in memory even if the write fails.
bool ServerListState::mark_qt_import_offered() {
  if (!saved_ || saved_->flags.qt_import_offered) return false;
  saved_->flags.qt_import_offered = true;
  save();
  notify();
  return true;
}

bool ServerListState::mark_qt_history_offered() {
  if (!saved_ || saved_->flags.qt_history_offered) return false;
  saved_->flags.qt_history_offered = true;
  save();
  notify();
  return true;
}

// Starts a round for the parked ids. Walking the list rather than the set gives the targets in
// list order and drops ids whose rows have been removed meanwhile; if none are left, start_round()
// returns without starting anything.
void ServerListState::query_rows() {
  if (pending_ids_.empty()) return;
  auto ids = std::move(pending_ids_);
  // A moved-from set is valid but its contents are unspecified, so it is cleared explicitly before
  // new ids are parked in it.
  pending_ids_.clear();
  std::vector<services::query::Target> targets;
  targets.reserve(ids.size());
  for (const auto& entry : list_.entries()) {
    if (entry.demo || !ids.contains(entry.id)) continue;
    targets.push_back({entry.id, entry.address, entry.engine});
  }
  start_round(std::move(targets), {}, {});
}

}  // namespace state::servers
