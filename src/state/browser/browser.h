#pragma once

#include <QMetaObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/list/filter.h"
#include "persist/layout/layout.h"
#include "services/stream.h"
#include "state/browser/listing_state.h"
#include "state/browser/prefs.h"
#include "state/servers/server_list_state.h"
#include "ui/entity.h"
#include "ui/events.h"

namespace services::geoip {
class Geo;
}
namespace sources {
class ListSource;
namespace recent {
struct SharedRecent;
}
namespace masters {
struct Book;
}
namespace steam {
class SteamKey;
class SteamSource;
}  // namespace steam
}  // namespace sources
namespace state::masters {
class MastersState;
}

namespace state::browser {

using persist::layout::SourceTab;

inline constexpr const char* kInternetEmpty = "No servers from Steam.";
inline constexpr const char* kMastersEmpty = "The enabled master servers list no servers.";
inline constexpr const char* kHistoryEmpty = "Servers you connect to or look at show up here.";

// The source QLM_SOURCE names ("favorites", "internet", "masters", "history", trimmed, any
// ASCII case); none for any other text.
std::optional<SourceTab> source_from_text(std::string_view text);

// The name under which row `index` of a list is recorded in the History: the server's own
// name (latest or last kept answer) when not empty, else what its source reported.
std::optional<std::string> row_name(const servers::ServerListState& list, std::size_t index);

// Setters of one switch of a filter, used by the source strip's menu: "Not full", "Not empty",
// "No password" and "VAC secured".
void set_menu_filter_1(model::list::ListFilter& filter, bool on);
void set_menu_filter_2(model::list::ListFilter& filter, bool on);
void set_menu_filter_3(model::list::ListFilter& filter, bool on);
void set_menu_filter_4(model::list::ListFilter& filter, bool on);

// Emitted by select_address every time; the server table scrolls the selection into view.
struct BrowserEvent {};

// The outcome of the last Steam Web API key save or removal.
struct KeyMessage {
  std::string text;
  bool error = false;
  bool operator==(const KeyMessage&) const = default;
};

inline constexpr std::chrono::milliseconds kNoticeLifetime{8000};

// One created list and the browser's observation of it.
struct ListSlot {
  std::unique_ptr<servers::ServerListState> list;
  SourceTab source;
  QMetaObject::Connection subscription;
};

// The list browser: which list is shown, one list per source made on first use, and the
// filters that apply across lists.
class Browser : public ui::Entity {
  Q_OBJECT
 public:
  // `env` is handed to every list; `default_source` is the layout's saved tab.
  Browser(servers::Env env, std::shared_ptr<services::geoip::Geo> geo,
          std::filesystem::path config_dir, std::uint32_t demo_rows, SourceTab default_source);
  ~Browser() override;

  // The list of a source, made (and observed) on first use.
  servers::ServerListState& list(SourceTab source);
  // The shown list: the slot of `active`, else the favourites.
  servers::ServerListState& active_list();
  SourceTab active() const { return active_; }
  // Shows a source's list: its filter, a first fetch or an owed reload, viewed tracking.
  void set_active(SourceTab source);
  // Reloads the shown list (invalidate and forced fetch, or a query round for favourites).
  void refresh();
  // The Steam search changed: refetch the Internet list now or when it is next shown.
  void refetch_internet();
  // Whether the list of a source exists yet.
  bool has_list(SourceTab source) const;

  // The filter the browser's filters give for a list; its five switches are the list's.
  model::list::ListFilter filter_for(const servers::ServerListState& list) const;
  // Applies filter_for of the shown list to it.
  void apply_filter();
  // The free-text query, trimmed and lower-cased; not saved.
  void set_query(std::string_view text);
  // The region filter (World = none); a country outside it is cleared. Saved.
  void set_region(std::optional<qlm_core::region::Region> region);
  // The country filter, lower-cased; a region it lies outside is cleared. Saved.
  void set_country(std::optional<std::string> country);
  // The map filter of the Internet and Masters lists, trimmed and lower-cased. Saved.
  void set_map(std::string_view map);
  // The game filter; an app id also becomes the Steam search's game. Saved.
  void set_game(std::optional<std::uint32_t> app_id);
  // The Steam search's game (a set game filter follows it); refetches the Internet list.
  void set_steam_game(std::uint32_t app_id);
  // The maximum ping of the Internet and Masters lists. Saved.
  void set_max_ping(std::optional<std::uint32_t> ms);
  // The shown list's hide-offline switch (kept in servers.json for the favourites).
  void set_hide_offline(bool hide);
  // The Masters list's master filter (a master id), or none.
  void set_master_filter(std::optional<std::string> master_id);
  // Clears the query, group and saved filters (not the Steam game or master filter) and
  // the shown list's five switches.
  void reset_filters();

  // The saved filter preferences (browser-native.json).
  const Shared& shared() const { return shared_; }
  // The free-text query as applied.
  const std::string& query() const { return query_; }
  // The title bar's group selector; apply_filter() after changing it.
  model::list::GroupFilter group_filter;
  // The master filter, or none.
  const std::optional<std::string>& master_filter() const { return master_filter_; }
  // The recently viewed servers, shared with the History list's source; lock to read.
  const std::shared_ptr<sources::recent::SharedRecent>& recent() const { return recent_; }
  // The Internet list's source, with the run's Steam Web API key holder.
  const std::shared_ptr<sources::steam::SteamSource>& steam() const { return steam_; }
  // The Internet list fetches again when it is next shown and idle.
  bool internet_stale() const { return internet_stale_; }
  // The History list reloads when it is next shown.
  bool history_stale = false;

  // Masters: the state the browser owns, and the Book its Masters list is built on.
  masters::MastersState& masters() { return *masters_; }
  const std::shared_ptr<sources::masters::Book>& masters_book() const { return masters_book_; }
  // The enabled masters changed: drop a master filter that no longer holds, fetch again.
  void on_masters_event();
  // True when no directory or custom master is switched on.
  bool masters_empty() const;

  // The notice: shown until kNoticeLifetime after the latest set_notice.
  const std::optional<std::string>& notice() const { return notice_; }
  void set_notice(std::string text);
  // Tests shorten the notice's lifetime.
  void set_notice_lifetime(std::chrono::milliseconds lifetime) { notice_lifetime_ = lifetime; }

  // Adds entries (demo rows dropped) to the favourites; notices "Added {} · {} already in
  // favorites"; gives the number added.
  std::size_t add_to_favorites(std::vector<model::server::Entry> entries);
  // add_to_favorites of selected_entries(), only when the shown list has a source.
  std::size_t add_selection_to_favorites();
  // Copies of the shown list's selected rows (else its focus row), without demo rows.
  std::vector<model::server::Entry> selected_entries() const;
  // Favourites only: sets the group of the selected rows; notices "Moved {} to {}".
  void move_selection_to_group(std::string_view group);
  // Selects the shown list's first row with this exact address; always emits BrowserEvent.
  void select_address(std::string_view address);
  // Rows of the shown list per region code 0 to 7, filters not applied.
  std::array<std::uint32_t, 8> region_counts() const;
  // (country code, rows) of the shown list within the region filter; most rows first.
  std::vector<std::pair<std::string, std::uint32_t>> countries() const;
  // Every list but the Internet list, favourites first: the lists that may hold RCON rows.
  std::vector<servers::ServerListState*> administrable_lists() const;
  // Records a connect to the History with the engine and name of the first list holding it.
  void record_connect(std::string_view address);
  // Empties the History (and recent.json) and reloads the History list if there is one.
  void clear_history();
  // Starts or drops the viewed timer for the shown list's focus row.
  void track_viewed();
  // Records a view or a connect, then reloads the History list now or when next shown.
  void record_recent(bool viewed, std::string_view address, qlm_core::a2s::Engine engine,
                     std::optional<std::string> name);
  // BrowserEvent, after select_address.
  ui::Events<BrowserEvent>& events() { return events_; }

  // Steam Web API key: saved or removed in the background; busy and message for the views.
  // Saves a pasted key unless busy; the message names where the key is kept.
  void save_steam_key(std::string text);
  // Removes the key unless busy; the last message stays until the result replaces it.
  void remove_steam_key();
  // A save or removal runs.
  bool key_busy() const { return key_busy_; }
  // The outcome of the last save or removal.
  const std::optional<KeyMessage>& key_message() const { return key_message_; }
  // The run's key holder (the Steam source's too): status(), kept_in_memory().
  const std::shared_ptr<sources::steam::SteamKey>& steam_key() const { return steam_key_; }

  // Steam listing check of these addresses; ignored while one runs or for no addresses.
  void check_listing(std::vector<std::string> addresses);
  // check_listing of every favourite that is not a demo row, in list order.
  void check_listing_favorites();
  // check_listing of selected_entries().
  void check_selection_listing();
  // The running or last check: results, total, running, finished_at.
  const ListingState& listing() const { return listing_; }
  // The collector's batch: results stored, the view told.
  void apply_listing(std::vector<sources::steam::ListingResult> batch);
  // The collector's end: finished now, not running.
  void finish_listing();

  // The list's filter and the favourites' saved hide-offline switch, then a notification.
  static void update_filter(servers::ServerListState& list, model::list::ListFilter filter);
  // Invalidates and force-fetches a list with a source; a query round for the favourites.
  static void reload_list(servers::ServerListState& list);

 private:
  void on_list_notify(SourceTab source);
  template <typename F>
  void commit(F change);
  ListSlot* slot(SourceTab source);
  const ListSlot* slot(SourceTab source) const;
  void view_step(SourceTab source, const std::string& key);

  servers::Env env_;
  std::shared_ptr<services::geoip::Geo> geo_;
  std::filesystem::path config_dir_;
  std::vector<ListSlot> lists_;
  SourceTab active_ = SourceTab::Favorites;
  std::string query_;
  Shared shared_;
  std::optional<std::string> master_filter_;
  std::shared_ptr<sources::steam::SteamSource> steam_;
  std::shared_ptr<sources::recent::SharedRecent> recent_;
  bool internet_stale_ = false;
  std::shared_ptr<sources::steam::SteamKey> steam_key_;
  std::unique_ptr<masters::MastersState> masters_;
  std::shared_ptr<sources::masters::Book> masters_book_;
  ui::Events<BrowserEvent> events_;

  std::optional<std::string> notice_;
  QTimer notice_timer_;
  std::chrono::milliseconds notice_lifetime_ = kNoticeLifetime;

  // Viewed tracking: the last (source, focus id) seen, and the pending view.
  std::optional<std::pair<SourceTab, std::optional<std::string>>> viewed_;
  QTimer viewed_timer_;
  std::pair<SourceTab, std::string> viewed_pending_;

  bool key_busy_ = false;
  std::optional<KeyMessage> key_message_;
  ListingState listing_;
  // The listing check's results; stopping with the browser drops their receiver, which
  // stops the check before its next request.
  services::Streams listing_results_{this, env_.runtime, env_.keep_alive};
};

// Turns the shown list's hide-offline switch on (the import from the predecessor).
void set_hide_offline_update(Browser& browser);

}  // namespace state::browser
