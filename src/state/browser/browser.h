#pragma once

#include <QMetaObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/list/filter.h"
#include "persist/layout/layout.h"
#include "state/browser/prefs.h"
#include "state/servers/server_list_state.h"
#include "ui/entity.h"

namespace services::geoip {
class Geo;
}
namespace sources {
class ListSource;
namespace recent {
struct SharedRecent;
}
namespace steam {
class SteamSource;
}
}  // namespace sources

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

// Setters of one switch of a filter for the source strip's menu: "Not full", "Not empty",
// "No password" and "VAC secured".
void set_menu_filter_1(model::list::ListFilter& filter, bool on);
void set_menu_filter_2(model::list::ListFilter& filter, bool on);
void set_menu_filter_3(model::list::ListFilter& filter, bool on);
void set_menu_filter_4(model::list::ListFilter& filter, bool on);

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

  servers::ServerListState& list(SourceTab source);
  servers::ServerListState& active_list();
  SourceTab active() const { return active_; }
  void set_active(SourceTab source);
  void refresh();
  void refetch_internet();
  bool has_list(SourceTab source) const;

  model::list::ListFilter filter_for(const servers::ServerListState& list) const;
  void apply_filter();
  void set_query(std::string_view text);
  void set_region(std::optional<qlm_core::region::Region> region);
  void set_country(std::optional<std::string> country);
  void set_map(std::string_view map);
  void set_game(std::optional<std::uint32_t> app_id);
  void set_steam_game(std::uint32_t app_id);
  void set_max_ping(std::optional<std::uint32_t> ms);
  void set_hide_offline(bool hide);
  void set_master_filter(std::optional<std::string> master_id);
  void reset_filters();

  const Shared& shared() const { return shared_; }
  const std::string& query() const { return query_; }
  model::list::GroupFilter group_filter;
  const std::optional<std::string>& master_filter() const { return master_filter_; }
  const std::shared_ptr<sources::recent::SharedRecent>& recent() const { return recent_; }
  // The Internet list's source, with the run's Steam Web API key holder.
  const std::shared_ptr<sources::steam::SteamSource>& steam() const { return steam_; }
  bool internet_stale() const { return internet_stale_; }
  bool history_stale = false;

  // The list's filter and the favourites' saved hide-offline switch, then a notification.
  static void update_filter(servers::ServerListState& list, model::list::ListFilter filter);
  static void reload_list(servers::ServerListState& list);

 private:
  void on_list_notify(SourceTab source);
  template <typename F>
  void commit(F change);
  ListSlot* slot(SourceTab source);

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
};

}  // namespace state::browser
