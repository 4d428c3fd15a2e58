#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/list/server_list.h"
#include "persist/layout/layout.h"
#include "ui/entity.h"

namespace services::game_icons {
class GameIcons;
}

namespace panels::server_table {

// The list operations the row menu runs. The list browser owns them; the workspace connects
// them. An operation left unset makes its menu item do nothing.
struct ListOps {
  // Adds these servers to the favourites (the browser skips the ones already there).
  std::function<void(std::vector<model::server::Entry>)> add_to_favorites;
  // add_to_favorites with the selected servers of the active list.
  std::function<void()> add_selection_to_favorites;
  // Starts the Steam listing check for these addresses.
  std::function<void(std::vector<std::string>)> check_listing;
  std::function<void()> check_selection_listing;
  // Sets the group of the selected favourites; the empty name means no group.
  std::function<void(const std::string& group)> move_selection_to_group;
  // Sets alias, group and notes of saved favourites, saves and notifies.
  std::function<void(std::vector<model::list::MetaUpdate>)> update_metas;
  // Whether the favourites hold this address (any letter case, either engine); unset: none.
  std::function<bool(const std::string& address)> is_favorite;
};

// How the table reaches the active list of the browser.
struct ListAccess {
  ui::Entity* owner = nullptr;  // notifies when lists or the active source change
  // Tells the active list's entity that the table changed its selection or focus row, so
  // what follows the list (the viewed-server tracking) sees it; unset: `owner` is notified.
  std::function<void()> selection_changed;
  std::function<model::list::ServerList*()> active_list;
  std::function<bool()> favorites;  // the active list is the favourites
  std::function<bool()> masters;    // the active list shows the Master column
  // The active source; without it the source follows `favorites` and `masters`, and any
  // other list counts as the history.
  std::function<persist::layout::SourceTab()> source;
  std::function<void(const std::string& address)> record_connect;
  // Subscribes `receiver` to the browser's events; the table brings its focused row into
  // view on each of them.
  std::function<void(QObject* receiver, std::function<void()> callback)> on_browser_event;
  std::function<void(bool descending, model::list::SortKey key)> set_sort;
  // Makes the view shown in place of the rows while the active list has none (null: the
  // kit's); `focus_table` gives the keyboard focus back to the table while it exists.
  std::function<QWidget*(QWidget* parent, std::function<void()> focus_table)> empty_view;
  ListOps ops;
  // Game icons and the VAC badge; without it the built-in shield and no game icons.
  std::shared_ptr<services::game_icons::GameIcons> game_icons;
};

}  // namespace panels::server_table
